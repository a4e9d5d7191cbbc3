// The caller's cursor and editing keys decoded at the line's edge: what the
// terminals of today send for each, whole and split over reads, and an ESC
// alone, which stays ESC once the wait for its rest is over.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "platform/clock.h"
#include "platform/host_line_fd.h"
#include "platform/host_line_keys.h"
#include "platform/host_line_open.h"
#include "tests/platform/host_line_support.h"

namespace {

struct Case {
    const char* what;
    std::string typed;
    std::string kit_gets;
};

const Case cases[] = {
    // Cursor keys, normal and application mode (xterm, PuTTY, the Linux console, VT100).
    {"up", "\x1b[A", ""},
    {"down", "\x1b[B", ""},
    {"right", "\x1b[C", ""},
    {"left", "\x1b[D", "\b"},
    {"up, application", "\x1bOA", ""},
    {"left, application", "\x1bOD", "\b"},
    // Modifiers (xterm, PuTTY): Ctrl-Left is still a Left.
    {"ctrl-left", "\x1b[1;5D", "\b"},
    {"shift-up", "\x1b[1;2A", ""},
    {"ctrl-right", "\x1b[1;5C", ""},
    {"ctrl-left, old xterm", "\x1bO5D", "\b"},
    {"shift-left, rxvt", "\x1b[d", "\b"},
    {"ctrl-left, rxvt", "\x1bOd", "\b"},
    // The editing keys (VT220, PuTTY, the Linux console, xterm, SyncTERM).
    {"home, vt220", "\x1b[1~", ""},
    {"insert", "\x1b[2~", ""},
    {"delete", "\x1b[3~", "\b"},
    {"end, vt220", "\x1b[4~", ""},
    {"pgup", "\x1b[5~", ""},
    {"pgdn", "\x1b[6~", ""},
    {"home, xterm", "\x1b[H", ""},
    {"end, xterm", "\x1b[F", ""},
    {"home, application", "\x1bOH", ""},
    {"end, application", "\x1bOF", ""},
    {"ctrl-delete", "\x1b[3;5~", "\b"},
    {"shift-delete, rxvt", "\x1b[3$", "\b"},
    {"ctrl-delete, rxvt", "\x1b[3^", "\b"},
    {"insert, syncterm", "\x1b[@", ""},
    {"end, syncterm", "\x1b[K", ""},
    {"pgup, syncterm", "\x1b[V", ""},
    {"pgdn, syncterm", "\x1b[U", ""},
    {"home, rxvt", "\x1b[7~", ""},
    // Function keys.
    {"f1, vt100", "\x1bOP", ""},
    {"f4, vt100", "\x1bOS", ""},
    {"f5, syncterm", "\x1bOt", ""},
    {"f1, putty", "\x1b[11~", ""},
    {"f5, xterm", "\x1b[15~", ""},
    {"f12, xterm", "\x1b[24~", ""},
    {"shift-f5, xterm", "\x1b[15;2~", ""},
    {"ctrl-f1, old xterm", "\x1bO5P", ""},
    {"f1, linux console", "\x1b[[A", ""},
    {"f5, linux console", "\x1b[[E", ""},
    {"shift-tab", "\x1b[Z", ""},
    // Reports a terminal sends by itself.
    {"focus in", "\x1b[I", ""},
    {"sgr mouse", "\x1b[<0;10;5M", ""},
    {"x10 mouse", "\x1b[M !!", ""},
    {"bracketed paste", "\x1b[200~paris\x1b[201~", "paris"},
    // The application keypad's Enter.
    {"keypad enter", "\x1bOM", "\r"},
    // Between text; two in a row.
    {"plain text", "plain text 123\r", "plain text 123\r"},
    {"left in a word", "pa\x1b[Dx", "pa\bx"},
    {"two keys", "\x1b[A\x1b[3~", "\b"},
    // What is no key sequence goes up as it came.
    {"esc and a letter", "\x1bx", "\x1bx"},
    {"esc esc", "\x1b\x1b[A", "\x1b"},
    {"broken by enter", "\x1b[1\r", "\x1b[1\r"},
    {"broken by a high byte", "\x1bO\x82", "\x1bO\x82"},
    {"far too long", "\x1b[" + std::string(60, '1') + "D" + "ok", "ok"},
};

// Every sequence, whole and cut into two reads at each place: the
// decoder keeps its state between them and needs no flush for a complete one.
TEST(KeySequences, EachTerminalsKeysWholeAndSplitAnywhere) {
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.typed.size(); ++cut) {
            platform::KeySequenceDecoder d;
            std::string out;
            for (std::size_t i = 0; i < cut; ++i) d.feed(static_cast<std::uint8_t>(c.typed[i]), out);
            const std::string first = out;
            for (std::size_t i = cut; i < c.typed.size(); ++i) d.feed(static_cast<std::uint8_t>(c.typed[i]), out);
            EXPECT_EQ(out, c.kit_gets) << c.what << ", cut at " << cut;
            EXPECT_FALSE(d.pending()) << c.what;
            EXPECT_EQ(c.kit_gets.compare(0, first.size(), first), 0) << c.what << ": nothing taken back";
        }
    }
}

// A sequence given up (the wait for its rest is over) goes up as it came.
TEST(KeySequences, AFlushGivesUpWhatWasBegunAsTyped) {
    for (const std::string begun : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\x1b[M!"}) {
        platform::KeySequenceDecoder d;
        std::string out;
        for (char ch : begun) d.feed(static_cast<std::uint8_t>(ch), out);
        EXPECT_TRUE(d.pending()) << begun;
        EXPECT_EQ(out, "");
        d.flush(out);
        EXPECT_EQ(out, begun);
        EXPECT_FALSE(d.pending());
        d.feed('a', out);
        EXPECT_EQ(out, begun + "a");
    }
}

struct SocketKeys {
    int sv[2] = {-1, -1};
    std::unique_ptr<platform::HostLine> line;
    SocketKeys() {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        std::string error;
        line = platform::open_host_line("fd:" + std::to_string(sv[0]), {}, &error);
    }
    ~SocketKeys() {
        line.reset();
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
    void type(const std::string& s) const {
        ASSERT_EQ(write(sv[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    std::size_t take(std::string& got) const {
        std::uint8_t data[64], errors[64];
        const std::size_t n = line->receive(data, errors, sizeof data);
        got.append(reinterpret_cast<const char*>(data), n);
        return n;
    }
};

// Over a real socket: a sequence cut between two writes is one key; an ESC
// alone is held, the line says when it gives it up, and then it is an ESC.
TEST(KeyLine, ASplitSequenceIsOneKeyAndALoneEscComesUpOnceItsWaitIsOver) {
    SocketKeys s;
    ASSERT_TRUE(s.line);
    std::string got;
    s.type("ab\x1b[");
    ASSERT_TRUE(hltest::readable(s.line->in_fd()));
    s.take(got);
    EXPECT_EQ(got, "ab");
    EXPECT_FALSE(s.line->input_held());
    EXPECT_GT(s.line->input_due_ms(), 0);
    s.type("3~c");
    ASSERT_TRUE(hltest::readable(s.line->in_fd()));
    s.take(got);
    EXPECT_EQ(got, "ab\bc");
    EXPECT_EQ(s.line->input_due_ms(), -1);

    got.clear();
    s.type("\x1b");
    ASSERT_TRUE(hltest::readable(s.line->in_fd()));
    EXPECT_EQ(s.take(got), 0u);
    const std::int64_t due = s.line->input_due_ms();
    EXPECT_GE(due - platform::monotonic_ms(), 0);
    EXPECT_LE(due - platform::monotonic_ms(), platform::key_sequence_wait_ms);
    // Nothing on the descriptor, yet the line has input for the wait once due.
    while (platform::monotonic_ms() < due) {
        EXPECT_FALSE(s.line->input_held());
        poll(nullptr, 0, static_cast<int>(due - platform::monotonic_ms()));
    }
    EXPECT_TRUE(s.line->input_held());
    EXPECT_FALSE(hltest::readable(s.line->in_fd(), 0));
    s.take(got);
    EXPECT_EQ(got, "\x1b");
    EXPECT_FALSE(s.line->input_held());
    EXPECT_EQ(s.line->input_due_ms(), -1);
}

// Many receives' worth, with sequences cut at the reads' ends: all of it
// in order.
TEST(KeyLine, ALongTypeAheadComesUpInOrderOverSeveralCalls) {
    SocketKeys s;
    ASSERT_TRUE(s.line);
    std::string typed, want;
    for (int i = 0; i < 100; ++i) {
        typed += "x\x1b[A" + std::to_string(i % 10);
        want += "x" + std::to_string(i % 10);
    }
    s.type(typed);
    ASSERT_TRUE(hltest::readable(s.line->in_fd()));
    std::string got;
    while (got.size() < want.size() && s.take(got) > 0) {
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(s.line->input_held());
}

}  // namespace
