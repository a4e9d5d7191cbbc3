// A UTF-8 caller on a real socket: the door's CP437 goes out as UTF-8, the
// caller's UTF-8 keys come back as CP437, and a telnet client's terminal
// type chooses between the two.
#include <gtest/gtest.h>

#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/host_line_fd.h"
#include "platform/host_line_open.h"
#include "platform/host_line_telnet.h"
#include "platform/host_line_utf8.h"
#include "platform/wait.h"
#include "shared/cp437.h"
#include "tests/platform/host_line_support.h"
#include "tests/support/fake_clock.h"

namespace {

using namespace platform::telnet;

struct SocketLine {
    int sv[2] = {-1, -1};
    int client = -1;
    std::unique_ptr<platform::HostLine> line;

    // The client end writes `early` before the door opens its side.
    explicit SocketLine(platform::HostLineOptions options, const std::string& early = "", int sndbuf = 0) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
        client = sv[1];
        hltest::set_nonblocking(client);
        if (sndbuf > 0) setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
        if (!early.empty() && write(client, early.data(), early.size()) != static_cast<ssize_t>(early.size()))
            return;
        std::string error;
        line = platform::open_host_line("fd:" + std::to_string(sv[0]), options, &error);
    }
    ~SocketLine() {
        line.reset();
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
    void type(const std::string& s) const { ASSERT_EQ(write(client, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void send(const std::string& s) const {
        EXPECT_EQ(line->transmit(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), s.size());
    }
};

// The UTF-8 wrapper among the wrappers an opened line has; null when none.
platform::Utf8Line* utf8_of(platform::HostLine* line) {
    while (line) {
        if (auto* u = dynamic_cast<platform::Utf8Line*>(line)) return u;
        auto* w = dynamic_cast<platform::LineWrapper*>(line);
        line = w ? &w->inner() : nullptr;
    }
    return nullptr;
}

std::string cmd(std::uint8_t verb, std::uint8_t opt) {
    return std::string{static_cast<char>(iac), static_cast<char>(verb), static_cast<char>(opt)};
}

std::string ttype_is(const std::string& name) {
    return cmd(sb, opt_ttype).substr(0, 2) + std::string{static_cast<char>(opt_ttype), 0} + name +
           std::string{static_cast<char>(iac), static_cast<char>(se)};
}

TEST(Utf8Line, TheDoorsCp437ArrivesAsUnicodeWithControlsAndEscapesIntact) {
    SocketLine s({.charset = platform::Charset::utf8});
    ASSERT_TRUE(s.line);
    // Block letters, a box corner, an accented letter, the sharp s, ANSI colour, CR LF, a bell.
    const std::string door = "\xDB\xDC\xC9\xCD \x82\xE1 \x1B[1;33m!\r\n\a";
    s.send(door);
    const std::string want = "\u2588\u2584\u2554\u2550 \u00E9\u00DF \x1B[1;33m!\r\n\a";
    EXPECT_EQ(hltest::read_exactly(s.client, want.size()), want);
    EXPECT_EQ(hltest::drain(s.client), "");
}

// A ring queue's two runs, in order: translated for a UTF-8 caller, as
// they are for a CP437 one.
TEST(Utf8Line, TwoRunsArriveInOrderForEitherCharacterSet) {
    const std::string first = "\xC9\xCD", second = "\xCD\xBB\r\n";
    const auto* a = reinterpret_cast<const std::uint8_t*>(first.data());
    const auto* b = reinterpret_cast<const std::uint8_t*>(second.data());
    const struct {
        platform::Charset charset;
        std::string want;
    } cases[] = {{platform::Charset::utf8, "\u2554\u2550\u2550\u2557\r\n"},
                 {platform::Charset::cp437, first + second}};
    for (const auto& c : cases) {
        SocketLine s({.charset = c.charset});
        ASSERT_TRUE(s.line);
        EXPECT_EQ(s.line->transmit_two(a, first.size(), b, second.size()), first.size() + second.size());
        EXPECT_EQ(hltest::read_exactly(s.client, c.want.size()), c.want);
        EXPECT_EQ(hltest::drain(s.client), "");
    }
}

// What every line below a wrapper here has but its transmit: no
// descriptors, no input, no modem lines.
class BelowLine : public platform::HostLine {
public:
    int in_fd() const override { return -1; }
    int out_fd() const override { return -1; }
    std::size_t receive(std::uint8_t*, std::uint8_t*, std::size_t) override { return 0; }
    std::size_t transmit_pending() const override { return 0; }
    platform::ModemStatus modem_status() override { return {}; }
    bool has_modem_lines() const override { return false; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
};

// The line below a UTF-8 caller's wrapper: takes everything, counts the calls.
class CountingLine final : public BelowLine {
public:
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override {
        ++calls;
        wire.append(reinterpret_cast<const char*>(data), n);
        return n;
    }
    std::string name() const override { return "counting"; }

    std::string wire;
    int calls = 0;
};

// A UTF-8 caller's two runs are converted together and handed down at
// once; a clear cut between them is one clear, homed once.
TEST(Utf8Line, AUtf8CallersTwoRunsGoDownInOneHandOver) {
    auto* below = new CountingLine;
    platform::Utf8Line line{std::unique_ptr<platform::HostLine>(below), true};
    const std::string first = "\xC9\x1b[2", second = "J\x1b[H\xBB";
    EXPECT_EQ(line.transmit_two(reinterpret_cast<const std::uint8_t*>(first.data()), first.size(),
                                reinterpret_cast<const std::uint8_t*>(second.data()), second.size()),
              first.size() + second.size());
    EXPECT_EQ(below->calls, 1);
    EXPECT_EQ(below->wire, "\u2554\x1b[2J\x1b[H\u2557");
}

// The line below takes a few bytes a call, none at times.
class DribbleLine final : public BelowLine {
public:
    explicit DribbleLine(unsigned seed) : rng_(seed) {}
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override {
        const std::size_t put = std::min<std::size_t>(n, rng_() % 8);
        wire.append(reinterpret_cast<const char*>(data), put);
        return put;
    }
    std::string name() const override { return "dribble"; }

    std::string wire;

private:
    std::mt19937 rng_;
};

// Whatever the line below takes, a UTF-8 caller gets each character whole
// and in order, clears homed as when it takes everything, and what the
// wrapper says it took has gone down but for the rest of one form, which
// it sends with the next call before it takes that byte: once the driver's
// pieces are all taken, nothing waits in the wrapper.
TEST(Utf8Line, WhatALineThatTakesLittleGetsIsWhatOneThatTakesAllGets) {
    std::mt19937 rng(11);
    const std::string pieces[] = {"\x1b[2J", "\x1b[H", "\x1b[2J\x1b[H", "\x1b[", "J", "\xDB", "\xC9\xCD", "a", "\r\n"};
    for (int round = 0; round < 40; ++round) {
        std::string text;
        while (text.size() < 600) text += pieces[rng() % std::size(pieces)];
        auto* all = new CountingLine;
        platform::Utf8Line roomy{std::unique_ptr<platform::HostLine>(all), true};
        auto* dribble = new DribbleLine(static_cast<unsigned>(round));
        platform::Utf8Line narrow{std::unique_ptr<platform::HostLine>(dribble), true};
        const auto* d = reinterpret_cast<const std::uint8_t*>(text.data());
        for (std::size_t at = 0, narrow_at = 0; at < text.size();) {
            // The driver's pieces: one run, or two as a ring queue's end and
            // start, offered again from what was not taken up to the same end.
            const std::size_t n = std::min<std::size_t>(text.size() - at, 1 + rng() % 40);
            const std::size_t end = at + n;
            const std::size_t wrap = rng() % 2 ? at + n / 2 : at;
            const auto offer = [&](platform::HostLine& line, std::size_t from) {
                return from < wrap ? line.transmit_two(d + from, wrap - from, d + wrap, end - wrap)
                                   : line.transmit(d + from, end - from);
            };
            ASSERT_EQ(offer(roomy, at), n);
            for (int guard = 0; narrow_at < end && guard < 100000; ++guard) narrow_at += offer(narrow, narrow_at);
            ASSERT_EQ(narrow_at, end);
            ASSERT_EQ(narrow.transmit_pending(), 0u) << "round " << round;
            at = end;
        }
        EXPECT_EQ(dribble->wire, all->wire) << "round " << round;
    }
}

// The line below cut a character; before the driver offers that byte
// again, it drops its queue (Ctrl-K) and offers another: the cut one is
// finished on the caller's screen and the new one arrives whole.
class TakesUpTo final : public BelowLine {
public:
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override {
        const std::size_t put = std::min(n, room);
        wire.append(reinterpret_cast<const char*>(data), put);
        room -= put;
        return put;
    }
    std::string name() const override { return "takes up to"; }

    std::string wire;
    std::size_t room = 0;
};

TEST(Utf8Line, AfterTheDriverDropsItsQueueTheNextByteIsNotTakenForTheCutOne) {
    const struct {
        const char* after;
        const char* wire;
    } cases[] = {
        {"a", "\u2554a"},         // another byte: the cut box corner finished, then it
        {"\xC9", "\u2554"},       // the same byte: its tail shows it
        {"\xBBz", "\u2554\u2557z"},
    };
    for (const auto& c : cases) {
        auto* below = new TakesUpTo;
        platform::Utf8Line line{std::unique_ptr<platform::HostLine>(below), true};
        const std::string corner = "\xC9";
        below->room = 1;
        EXPECT_EQ(line.transmit(reinterpret_cast<const std::uint8_t*>(corner.data()), 1), 0u);
        below->room = 100;
        const std::string after = c.after;
        std::size_t taken = 0;
        for (int guard = 0; taken < after.size() && guard < 10; ++guard)
            taken += line.transmit(reinterpret_cast<const std::uint8_t*>(after.data()) + taken, after.size() - taken);
        EXPECT_EQ(taken, after.size()) << c.after;
        EXPECT_EQ(below->wire, c.wire) << c.after;
        EXPECT_EQ(line.transmit_pending(), 0u) << c.after;
    }
}

// A modern terminal clears without homing the cursor, as the BBS terminals
// do: every clear gets its home, also one cut between two sends, unless
// the same send homes it itself (the kit's clear does); CP437 callers get
// the bytes as they are.
TEST(Utf8Line, AClearScreenIsFollowedByAHome) {
    SocketLine s({.charset = platform::Charset::utf8});
    ASSERT_TRUE(s.line);
    s.send("\x1b[2J\x1b[1;31mA\x1b[2J");
    s.send("B\x1b[");
    s.send("2");
    s.send("JC\x1b[2K\x1b[2");
    s.send("x\x1b[2J\x1b[HD\x1b[2");
    s.send("J\x1b[HE\x1b[2J");
    s.send("\x1b[HF");
    const std::string want =
        "\x1b[2J\x1b[H\x1b[1;31mA\x1b[2J\x1b[HB\x1b[2J\x1b[HC\x1b[2K\x1b[2x\x1b[2J\x1b[HD\x1b[2J\x1b[HE"
        "\x1b[2J\x1b[H\x1b[HF";
    EXPECT_EQ(hltest::read_exactly(s.client, want.size()), want);
    EXPECT_EQ(hltest::drain(s.client), "");

    SocketLine cp({.charset = platform::Charset::cp437});
    ASSERT_TRUE(cp.line);
    cp.send("\x1b[2JA");
    EXPECT_EQ(hltest::read_exactly(cp.client, 5), "\x1b[2JA");
}

// A socket that takes a few kilobytes at a time: every character arrives
// whole, in order, whatever the kernel takes per write.
TEST(Utf8Line, AFullSocketNeverSplitsOrLosesACharacter) {
    SocketLine s({.charset = platform::Charset::utf8}, "", 4096);
    ASSERT_TRUE(s.line);
    std::string text = hltest::random_bytes(100000, 7);
    const std::string want = bb::cp437_to_utf8_line(text);
    std::string wire;
    std::size_t taken = 0;
    for (int guard = 0; taken < text.size() && guard < 1000000; ++guard) {
        const std::size_t n = std::min<std::size_t>(3000, text.size() - taken);
        const std::size_t put = s.line->transmit(reinterpret_cast<const std::uint8_t*>(text.data()) + taken, n);
        taken += put;
        if (put == 0) wire += hltest::drain(s.client);
    }
    for (int guard = 0; s.line->transmit_pending() > 0 && guard < 100000; ++guard) {
        s.line->transmit(nullptr, 0);
        wire += hltest::drain(s.client);
    }
    wire += hltest::read_exactly(s.client, want.size() - std::min(want.size(), wire.size()));
    EXPECT_EQ(taken, text.size());
    EXPECT_EQ(wire.size(), want.size());
    EXPECT_TRUE(wire == want);
}

TEST(Utf8Line, TheCallersKeysComeBackAsCp437) {
    struct Case {
        const char* typed;
        std::string want;
    } cases[] = {
        {"caf\xC3\xA9\r", "caf\x82\r"},        // é
        {"\xC3\x89T\xC3\x89", "\x90T\x90"},   // É
        {"\xE2\x82\xAC", "?"},                 // the euro sign: not in CP437
        {"\xFF" "a", "?a"},                    // not UTF-8 at all
        {"\x1B[1;5D", "\b"},                  // an arrow key, decoded above it
    };
    for (const Case& c : cases) {
        SocketLine s({.charset = platform::Charset::utf8});
        ASSERT_TRUE(s.line);
        s.type(c.typed);
        EXPECT_EQ(hltest::receive_exactly(*s.line, c.want.size()), c.want) << c.typed;
    }
}

TEST(Utf8Line, ACharacterCutBetweenReadsWaitsForItsRestAndAnIdleCutOneIsAQuestionMark) {
    SocketLine s({.charset = platform::Charset::utf8});
    ASSERT_TRUE(s.line);
    std::uint8_t data[16], errors[16];
    s.type("\xC3");
    ASSERT_TRUE(hltest::readable(s.line->in_fd()));
    EXPECT_EQ(s.line->receive(data, errors, sizeof data), 0u);
    s.type("\xA9");
    EXPECT_EQ(hltest::receive_exactly(*s.line, 1), "\x82");

    // A lone lead byte and then nothing: it comes up as "?" once the line stays idle.
    s.type("\xC3");
    EXPECT_EQ(hltest::receive_exactly(*s.line, 1), "?");
}

TEST(Utf8Line, TerminalTypesThatWantUtf8) {
    // The guide's table of terminal types (docs/settings.md) in short.
    for (const char* t : {"xterm", "XTERM-256COLOR", "xterm-kitty", "rxvt-unicode-256color", "tmux-256color",
                          "screen", "SCREEN.XTERM-256COLOR", "alacritty", "VT100-UTF8", "linux", "LINUX",
                          "linux-utf-8", "putty", "PUTTY-256COLOR", "konsole", "foot"})
        EXPECT_TRUE(platform::terminal_type_wants_utf8(t)) << t;
    for (const char* t : {"ANSI", "ansi-bbs", "PCANSI", "SYNCTERM", "vt100", "VT102", "VT220", "rxvt", "CTERM",
                          "", "UNKNOWN", "DUMB"})
        EXPECT_FALSE(platform::terminal_type_wants_utf8(t)) << t;
}

// A telnet client that names its terminal before the door asks: the
// automatic choice follows it, and the keys typed meanwhile are kept.
TEST(Utf8Line, AutomaticChoiceOnTelnetFollowsTheTerminalType) {
    struct Case {
        std::string answer;
        bool utf8;
    } cases[] = {
        {cmd(will, opt_ttype) + ttype_is("XTERM-256COLOR"), true},
        {cmd(will, opt_ttype) + ttype_is("ANSI"), false},
        {cmd(will, opt_ttype) + ttype_is("SyncTERM"), false},
        {cmd(wont, opt_ttype), false},
    };
    for (const Case& c : cases) {
        SocketLine s({.telnet = true, .charset = platform::Charset::automatic}, c.answer + "\xC3\xA9");
        ASSERT_TRUE(s.line);
        auto* u = utf8_of(s.line.get());
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->utf8(), c.utf8) << c.answer;
        EXPECT_EQ(hltest::receive_exactly(*s.line, c.utf8 ? 1 : 2), c.utf8 ? "\x82" : "\xC3\xA9");
        hltest::drain(s.client);
        s.send("\xDB");
        EXPECT_EQ(hltest::read_exactly(s.client, c.utf8 ? 3 : 1), c.utf8 ? "\u2588" : "\xDB");
    }
}

TEST(Utf8Line, WithoutTelnetTheAutomaticChoiceIsCp437) {
    SocketLine s({.charset = platform::Charset::automatic});
    ASSERT_TRUE(s.line);
    EXPECT_EQ(utf8_of(s.line.get()), nullptr);
    s.send("\xDB");
    EXPECT_EQ(hltest::read_exactly(s.client, 1), "\xDB");
}

// A caller who stops reading: once the socket is full the line refuses
// more, so that the driver's stall time can end the call, instead of
// converting and keeping everything it is given.
TEST(Utf8Line, ACallerWhoStopsReadingIsRefusedOnceTheSocketIsFull) {
    SocketLine s({.charset = platform::Charset::utf8}, "", 4096);
    ASSERT_TRUE(s.line);
    const std::string piece(3000, '\xDB');
    std::size_t taken = 0;
    while (taken < 2000000) {
        const std::size_t put = s.line->transmit(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
        if (put == 0) break;
        taken += put;
    }
    EXPECT_LT(taken, 100000u) << "the line kept taking output nobody reads";
}

// The rest of a character cut between two reads may come up to 300 ms
// later without the character turning into "?".
TEST(Utf8Line, ACutCharactersRestWithinItsWaitCompletesIt) {
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 0));
    {
        SocketLine s({.charset = platform::Charset::utf8});
        ASSERT_TRUE(s.line);
        std::uint8_t data[16], errors[16];
        s.type("\xC3");
        ASSERT_TRUE(hltest::readable(s.line->in_fd()));
        EXPECT_EQ(s.line->receive(data, errors, sizeof data), 0u);
        bbtest::advance_fake_clock(platform::utf8_cut_wait_ms - 1);
        EXPECT_EQ(s.line->receive(data, errors, sizeof data), 0u) << "given up before its time";
        s.type("\xA9");
        EXPECT_EQ(hltest::receive_exactly(*s.line, 1), "\x82");
    }
    bbtest::use_real_clock();
}

// A client that names its terminal 1.2 s late, within the door's wait of
// 1.5 s (a distant caller), gets the character set of its terminal type.
TEST(Utf8Line, ATerminalTypeNamedLateWithinTheWaitStillChooses) {
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 0));
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const std::int64_t answer_at = platform::monotonic_ms() + 1200;
        const std::string answer = cmd(will, opt_ttype) + ttype_is("XTERM-256COLOR");
        bool answered = false;
        // The client's answer, written when the door's wait reaches its moment.
        const int check = platform::wait_add_check(
            [&] {
                if (!answered && platform::monotonic_ms() >= answer_at) {
                    answered = write(sv[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
                }
                return false;
            },
            [&] { return answered ? std::int64_t{-1} : answer_at; });
        std::string error;
        auto line = platform::open_host_line("fd:" + std::to_string(sv[0]),
                                             {.telnet = true, .charset = platform::Charset::automatic}, &error);
        platform::wait_remove_check(check);
        ASSERT_TRUE(line) << error;
        EXPECT_TRUE(answered);
        auto* u = utf8_of(line.get());
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(u->utf8()) << "the late answer was not waited for";
        line.reset();
        close(sv[0]);
        close(sv[1]);
    }
    bbtest::use_real_clock();
}

// A client that never answers the door's DO TTYPE gets CP437 once the wait
// is over, and the call goes on.
TEST(Utf8Line, AClientThatNeverNamesItsTerminalGetsCp437WhenTheWaitEnds) {
    EXPECT_EXIT(
        {
            alarm(20);   // a wait without end stops here
            bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 0));
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) _exit(3);
            const std::int64_t from = platform::monotonic_ms();
            std::string error;
            auto line = platform::open_host_line("fd:" + std::to_string(sv[0]),
                                                 {.telnet = true, .charset = platform::Charset::automatic}, &error);
            auto* u = line ? utf8_of(line.get()) : nullptr;
            const bool waited = platform::monotonic_ms() - from == platform::terminal_type_wait_ms;
            _exit(u && !u->utf8() && waited ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
