// Telnet on a line: the protocol step on its own, then the wrapper over a
// line that takes a few bytes at a time, then a scripted client on a socket.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <random>

#include "platform/host_line_fd.h"
#include "platform/host_line_keys.h"
#include "platform/host_line_telnet.h"
#include "tests/platform/host_line_support.h"

namespace {

using namespace platform::telnet;

// The brace form builds the string from a list of characters, so a zero byte is kept. That matters
// for the binary option, whose telnet number is 0: a C string would end there.
std::string cmd(std::uint8_t verb, std::uint8_t opt) {
    return std::string{static_cast<char>(iac), static_cast<char>(verb), static_cast<char>(opt)};
}

// Takes ints so that values above 127 can be listed without a cast each, and pushes them one at a
// time so that zeros count: {'a', 0, 'b'} gives three bytes.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int c : list) s.push_back(static_cast<char>(c));
    return s;
}

// The 1 after the option is telnet's SEND, the door's question; the 0 in ttype_is below marks the
// client's IS answer.
const std::string ttype_send = bytes({iac, sb, opt_ttype, 1, iac, se});

std::string ttype_is(const std::string& name) {
    return bytes({iac, sb, opt_ttype, 0}) + name + bytes({iac, se});
}

// The expected wire form of data: each 0xFF doubled, so FF 41 becomes FF FF 41. The cast is needed
// because a signed char holding 0xFF is -1 and would never equal iac.
std::string escaped(const std::string& data) {
    std::string out;
    for (char c : data) {
        out.push_back(c);
        if (static_cast<std::uint8_t>(c) == iac) out.push_back(c);
    }
    return out;
}

struct Decoded {
    std::string data, replies;
};

// Runs `in` through the protocol and gathers the data and the replies over all calls. With
// `bytewise` each call gets one byte, so a command is cut at every place it can be, and p has to
// carry its state from call to call. No error flags are passed in or out.
Decoded decode(platform::TelnetProtocol& p, const std::string& in, bool bytewise) {
    Decoded d;
    std::vector<std::uint8_t> out(in.size() + 1);
    const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
    for (std::size_t i = 0; i < in.size();) {
        const std::size_t n = bytewise ? 1 : in.size();
        const std::size_t got = p.decode(src + i, nullptr, n, out.data(), nullptr, d.replies);
        d.data.append(reinterpret_cast<char*>(out.data()), got);
        i += n;
    }
    return d;
}

// After the door's own offers; each case whole and byte by byte.
TEST(TelnetProtocol, CommandsAreConsumedAndAnsweredOnce) {
    struct Case {
        const char* what;
        std::string in, data, replies;
    };
    // For an option the door offered, an answer is due when the client changes its mind, not when
    // it agrees: DO ECHO is silent, a DONT after it gets WONT, and the next DO gets WILL.
    const Case cases[] = {
        {"plain text", "hello", "hello", ""},
        {"IAC in the middle of data", "ab" + bytes({iac, nop}) + "cd" + bytes({iac, 249}) + "e", "abcde", ""},
        {"IAC IAC is a data 0xFF", bytes({'a', iac, iac, 'b'}), bytes({'a', 255, 'b'}), ""},
        {"answers to our offers need no answer",
         cmd(do_, opt_echo) + cmd(do_, opt_sga) + cmd(do_, opt_binary) + cmd(will, opt_binary) + cmd(will, opt_sga),
         "", ""},
        {"the same answer twice", cmd(do_, opt_echo) + cmd(do_, opt_echo) + "x", "x", ""},
        {"options we do not do are refused",
         "1" + cmd(will, 31) + "2" + cmd(do_, 5) + cmd(will, opt_echo) + cmd(do_, opt_ttype) + "3", "123",
         cmd(dont, 31) + cmd(wont, 5) + cmd(dont, opt_echo) + cmd(wont, opt_ttype)},
        {"a refusal of our echo, and a change of mind",
         cmd(do_, opt_echo) + cmd(dont, opt_echo) + cmd(do_, opt_echo), "", cmd(wont, opt_echo) + cmd(will, opt_echo)},
        {"the terminal type is asked for once", cmd(will, opt_ttype) + cmd(will, opt_ttype), "", ttype_send},
        {"a subnegotiation is consumed", "a" + ttype_is("XTERM") + "b", "ab", ""},
        {"IAC IAC inside a subnegotiation",
         bytes({'a', iac, sb, 99, 1, iac, iac, 2, iac, se, 'b'}), "ab", ""},
        {"a subnegotiation that never ends with SE", bytes({iac, sb, 99, 1, 2}) + cmd(will, 31) + "z", "z",
         cmd(dont, 31)},
        {"CR NUL and CR LF are CR", bytes({'a', 13, 0, 'b', 13, 10, 'c'}), "a\rb\rc", ""},
        {"CR CR, CR x and LF stay", bytes({13, 13, 0, 13, 'x', 10}), bytes({13, 13, 13, 'x', 10}), ""},
        {"CR, a command, then NUL", bytes({13, iac, nop, 0, 'y'}), "\ry", ""},
        {"a data NUL elsewhere stays", bytes({'a', 0, 'b'}), bytes({'a', 0, 'b'}), ""},
    };
    for (const Case& c : cases) {
        for (bool bytewise : {false, true}) {
            // A new protocol for each run, since options settled by one case would change the
            // replies of the next.
            platform::TelnetProtocol p;
            // The returned offers are dropped here, so d.replies holds just what the input brought
            // about. The call itself is still needed: a DO ECHO is expected to pass as the answer
            // to an offer already made.
            p.start();
            const Decoded d = decode(p, c.in, bytewise);
            EXPECT_EQ(d.data, c.data) << c.what << (bytewise ? " (byte by byte)" : "");
            EXPECT_EQ(d.replies, c.replies) << c.what << (bytewise ? " (byte by byte)" : "");
        }
    }
}

TEST(TelnetProtocol, OffersBinarySuppressGoAheadAndEchoAndAsksForTheTerminal) {
    platform::TelnetProtocol p;
    // The order counts as well as the content: the TelnetLine tests compare this greeting byte for
    // byte with what arrives on the wire.
    EXPECT_EQ(p.start(), cmd(will, opt_binary) + cmd(will, opt_sga) + cmd(will, opt_echo) + cmd(do_, opt_binary) +
                             cmd(do_, opt_sga) + cmd(do_, opt_ttype));
    // The two directions of an option are kept apart. DO and DONT answer the door's WILL and
    // settle ours_on; WILL and WONT answer its DO and settle peers_on.
    decode(p, cmd(do_, opt_echo) + cmd(dont, opt_binary) + cmd(wont, opt_sga), false);
    EXPECT_TRUE(p.ours_on(opt_echo));
    EXPECT_FALSE(p.ours_on(opt_binary));
    EXPECT_FALSE(p.peers_on(opt_sga));
}

TEST(TelnetProtocol, RemembersTheFirstTerminalTypeOnly) {
    platform::TelnetProtocol p;
    p.start();
    EXPECT_EQ(p.terminal_type(), "");
    // Fed byte by byte, so the name has to be collected over many calls; the VT100 that follows
    // must not replace it.
    decode(p, cmd(will, opt_ttype) + ttype_is("ANSI-BBS") + ttype_is("VT100"), true);
    EXPECT_EQ(p.terminal_type(), "ANSI-BBS");

    platform::TelnetProtocol q;
    q.start();
    // The oversized name leaves the type empty and does not count as the first one, so the 60
    // characters sent next are still accepted, up to 40 of them.
    decode(q, ttype_is(std::string(300, 'X')), false);
    EXPECT_EQ(q.terminal_type(), "");  // beyond any subnegotiation's room: ignored
    decode(q, ttype_is(std::string(60, 'Y')), false);  // longer than a type may be: cut
    EXPECT_EQ(q.terminal_type(), std::string(40, 'Y'));
}

// Whatever the caller's client mixes into its data, the data comes out.
TEST(TelnetProtocol, DataSurvivesAnyMixOfCommandsAndReadSizes) {
    // A fixed seed gives the same rounds on each run, so the round number in a failure is enough
    // to find it again.
    std::mt19937 rng(12);
    const std::string commands[] = {cmd(do_, opt_echo), cmd(will, 31), cmd(dont, opt_sga), bytes({iac, nop}),
                                    ttype_is("LINUX"), bytes({iac, sb, 31, 0, 80, 0, 24, iac, se})};
    for (int round = 0; round < 200; ++round) {
        std::string data, wire;
        const int len = static_cast<int>(rng() % 400);
        for (int i = 0; i < len; ++i) {
            std::uint8_t c = static_cast<std::uint8_t>(rng());
            // After a CR the decoder swallows a NUL or LF, so a random 13 followed by 0 or 10
            // would come out one byte shorter than `data`.
            if (c == 13) c = 14;  // CR has its own rule
            data.push_back(static_cast<char>(c));
            // Escaped one byte at a time, so that a command added below falls between whole pairs
            // and never between the two halves of a doubled 0xFF.
            wire += escaped(std::string(1, static_cast<char>(c)));
            if (rng() % 8 == 0) wire += commands[rng() % std::size(commands)];
        }
        platform::TelnetProtocol p;
        p.start();
        std::string got, replies;
        std::vector<std::uint8_t> out(wire.size());
        for (std::size_t i = 0; i < wire.size();) {
            // Reads of 1 to 17 bytes, cut short at the end of the wire. They fall anywhere, also
            // inside a command or a pair, and the lower bound of 1 keeps the loop moving.
            const std::size_t n = std::min<std::size_t>(1 + rng() % 17, wire.size() - i);
            const std::size_t k = p.decode(reinterpret_cast<const std::uint8_t*>(wire.data()) + i, nullptr, n,
                                           out.data(), nullptr, replies);
            got.append(reinterpret_cast<char*>(out.data()), k);
            i += n;
        }
        ASSERT_EQ(got, data) << "round " << round;
    }
}

// A line that takes at most `room` bytes per transmit, like a host that
// has little room left; received bytes are handed in by the test.
class NarrowLine : public platform::HostLine {
public:
    // The string is borrowed and must outlive the line. It also has to exist before a TelnetLine
    // is put on top, because the greeting is written during that construction.
    explicit NarrowLine(std::size_t room, std::string* wire) : room_(room), wire_(wire) {}
    int in_fd() const override { return -1; }
    int out_fd() const override { return -1; }
    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override {
        // With max 0 neither pointer is touched, so a call with null buffers is fine here.
        const std::size_t n = std::min(max, incoming.size());
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(incoming[i]), errors[i] = 0;
        incoming.erase(0, n);
        return n;
    }
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override {
        if (blocked) return 0;
        // The limit is per call and is not used up: with room 2, three calls of 5 bytes take 2
        // each.
        const std::size_t put = std::min(n, room_);
        wire_->append(reinterpret_cast<const char*>(data), put);
        return put;
    }
    std::size_t transmit_two(const std::uint8_t* first, std::size_t n1, const std::uint8_t* second,
                             std::size_t n2) override {
        // Counts the call and leaves the bytes to the base class. This lets a test tell two runs
        // passed down as they are from runs the wrapper escaped and sent itself.
        ++two_runs;
        return HostLine::transmit_two(first, n1, second, n2);
    }
    // Nothing is held at this level, so a pending count seen through a wrapper is the wrapper's
    // own.
    std::size_t transmit_pending() const override { return 0; }
    platform::ModemStatus modem_status() override { return {}; }
    bool has_modem_lines() const override { return false; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    std::string name() const override { return "narrow"; }

    std::string incoming;
    bool blocked = false;
    int two_runs = 0;  // calls of transmit_two that reached this line

private:
    std::size_t room_;
    std::string* wire_;
};

TEST(TelnetLine, APartialWriteNeverSplitsOrLosesAnIacPair) {
    platform::TelnetProtocol offers;
    const std::string greeting = offers.start();
    std::string text;
    // The literal is written in two parts because 'a' is a hex digit and would be read as part of
    // the escape. The 500 pieces make 1000 bytes, 501 of them 0xFF, so 1501 bytes follow the
    // greeting.
    for (int i = 0; i < 500; ++i) text += (i % 3 == 0) ? "\xff\xff" : (i % 3 == 1 ? "\xff" "a" : "bc");
    // With room 1 each doubled 0xFF is cut in the middle by the line below; 4096 is the case where
    // an offer of these 1000 bytes meets little or no cutting.
    for (std::size_t room : {1u, 2u, 3u, 5u, 7u, 4096u}) {
        std::string wire;
        auto* narrow = new NarrowLine(room, &wire);
        platform::TelnetLine line{std::unique_ptr<platform::HostLine>(narrow)};
        std::size_t taken = 0;
        // The guard turns a wrapper that stops taking bytes into a failed check on `taken` instead
        // of a test that hangs.
        for (int guard = 0; taken < text.size() && guard < 100000; ++guard) {
            const std::size_t n = std::min<std::size_t>(3000, text.size() - taken);
            // The result counts the caller's bytes, not those on the wire, so the next offer
            // starts at the first byte not taken, even if half of an escaped pair has gone out.
            const std::size_t put = line.transmit(reinterpret_cast<const std::uint8_t*>(text.data()) + taken, n);
            ASSERT_LE(put, n);
            taken += put;
        }
        // The last half pair goes out with whatever comes next.
        for (int guard = 0; line.transmit_pending() > 0 && guard < 100; ++guard) line.transmit(nullptr, 0), line.receive(nullptr, nullptr, 0);
        EXPECT_EQ(taken, text.size()) << room;
        EXPECT_EQ(wire, greeting + escaped(text)) << "room " << room;
    }
}

// A ring queue's two runs: without an IAC they reach the line below as
// two runs; with one, or with replies still waiting, they are escaped and
// go behind the replies.
TEST(TelnetLine, TwoRunsPassDownWholeUnlessTheyNeedEscapingOrRepliesWait) {
    std::string wire;
    // The wrapper owns the line; this plain pointer is kept to steer and inspect it, and is good
    // only while `line` lives.
    auto* narrow = new NarrowLine(4096, &wire);
    platform::TelnetLine line{std::unique_ptr<platform::HostLine>(narrow)};
    // Drops the greeting sent during construction, so that `wire` starts with the test's own
    // output.
    wire.clear();
    const auto run = [](const char* s) { return reinterpret_cast<const std::uint8_t*>(s); };
    EXPECT_EQ(line.transmit_two(run("ab"), 2, run("cd"), 2), 4u);
    EXPECT_EQ(narrow->two_runs, 1);
    // One 0xFF in the second run is enough to send both by the escaping path: the count below
    // stays at 1, yet 3 bytes are reported taken for the 4 that go out.
    EXPECT_EQ(line.transmit_two(run("e"), 1, run("\xff" "f"), 2), 3u);
    EXPECT_EQ(narrow->two_runs, 1);
    narrow->blocked = true;
    narrow->incoming = cmd(will, 31);
    std::uint8_t data[4], err[4];
    // The command carries no data, hence 0, and its DONT reply cannot leave while the line is
    // blocked. That sets up the waiting reply for the next send.
    EXPECT_EQ(line.receive(data, err, sizeof data), 0u);
    narrow->blocked = false;
    // Neither run has an IAC, so it is the waiting reply alone that keeps them from going down as
    // two runs.
    EXPECT_EQ(line.transmit_two(run("g"), 1, run("h"), 1), 2u);
    EXPECT_EQ(narrow->two_runs, 1);
    EXPECT_EQ(wire, "abcde" + bytes({0xff, 0xff}) + "f" + cmd(dont, 31) + "gh");
}

// A wrapper that leaves the output alone (the caller's keys, here outermost
// as an opened line has it) hands two runs down as two runs.
TEST(TelnetLine, TwoRunsPassThroughTheKeyWrapperAboveIt) {
    std::string wire;
    auto* narrow = new NarrowLine(4096, &wire);
    platform::KeyLine line{std::make_unique<platform::TelnetLine>(std::unique_ptr<platform::HostLine>(narrow))};
    wire.clear();
    const auto run = [](const char* s) { return reinterpret_cast<const std::uint8_t*>(s); };
    EXPECT_EQ(line.transmit_two(run("ab"), 2, run("cd"), 2), 4u);
    // The counter sits at the bottom of the stack, so a 1 here shows that both wrappers above it
    // passed the two runs on.
    EXPECT_EQ(narrow->two_runs, 1);
    EXPECT_EQ(wire, "abcd");
}

TEST(TelnetLine, RepliesWaitForRoomAndGoOutBeforeData) {
    std::string wire;
    auto* narrow = new NarrowLine(4096, &wire);
    platform::TelnetLine line{std::unique_ptr<platform::HostLine>(narrow)};
    wire.clear();
    narrow->blocked = true;
    narrow->incoming = cmd(will, 31) + "k";
    std::uint8_t data[16], err[16];
    // The key typed behind the command comes up at once, although the reply to that command is
    // stuck.
    EXPECT_EQ(line.receive(data, err, sizeof data), 1u);
    EXPECT_EQ(data[0], 'k');
    EXPECT_EQ(line.transmit_pending(), 3u);
    const std::uint8_t out[] = {0xff, 'z'};
    EXPECT_EQ(line.transmit(out, 2), 0u);  // no room: nothing taken
    narrow->blocked = false;
    // Two bytes are reported taken while six go out: three of the held DONT, then the doubled 0xFF
    // and the 'z'.
    EXPECT_EQ(line.transmit(out, 2), 2u);
    EXPECT_EQ(wire, cmd(dont, 31) + bytes({0xff, 0xff, 'z'}));
}

// A reply held by a full line goes out once there is room, at the next
// receive, even while the door sends nothing: a client may wait for it.
TEST(TelnetLine, AHeldReplyGoesOutAtTheNextReceiveOnceThereIsRoom) {
    std::string wire;
    auto* narrow = new NarrowLine(4096, &wire);
    platform::TelnetLine line{std::unique_ptr<platform::HostLine>(narrow)};
    wire.clear();
    narrow->blocked = true;
    narrow->incoming = cmd(will, 31);
    std::uint8_t data[16], err[16];
    EXPECT_EQ(line.receive(data, err, sizeof data), 0u);
    EXPECT_EQ(wire, "");
    narrow->blocked = false;
    // There is no new input, so this 0 is expected; the call matters because it is what sends the
    // held reply.
    EXPECT_EQ(line.receive(data, err, sizeof data), 0u);
    EXPECT_EQ(wire, cmd(dont, 31));
}

// A scripted client on a socketpair: negotiates, types with commands mixed
// in, sends its terminal type, and reads the door's 0xFF doubled.
TEST(TelnetLine, ScriptedClientOnASocket) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int client = sv[1];
    // Without this, a read on the client's side would block once the socket is empty.
    hltest::set_nonblocking(client);
    std::string error;
    auto plain = platform::open_fd_line(sv[0], sv[0], false, "fd:" + std::to_string(sv[0]), &error);
    ASSERT_TRUE(plain) << error;
    auto line_owner = std::make_unique<platform::TelnetLine>(std::move(plain));
    platform::TelnetLine& line = *line_owner;

    platform::TelnetProtocol offers;
    const std::string greeting = offers.start();
    EXPECT_EQ(hltest::read_exactly(client, greeting.size()), greeting);

    const std::string answer = cmd(do_, opt_binary) + cmd(do_, opt_sga) + cmd(do_, opt_echo) +
                               cmd(will, opt_binary) + cmd(will, opt_sga) + cmd(will, opt_ttype) +
                               cmd(will, 31) + "SC" + bytes({iac, nop}) + "ORE" + bytes({13, 0});
    ASSERT_EQ(write(client, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
    // The line has to be read before the client looks for replies, since they arise while the
    // input is decoded. The NOP vanishes and CR NUL becomes CR, which leaves six bytes.
    EXPECT_EQ(hltest::receive_exactly(line, 6), "SCORE\r");
    // Nine bytes: six that ask for the terminal type, then three that refuse option 31, in the
    // order the client's commands came.
    EXPECT_EQ(hltest::read_exactly(client, 9), ttype_send + cmd(dont, 31));
    EXPECT_TRUE(line.protocol().ours_on(opt_echo));
    EXPECT_TRUE(line.protocol().peers_on(opt_binary));

    const std::string more = ttype_is("ANSI") + bytes({'1', iac, iac, 13, 10});
    ASSERT_EQ(write(client, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    // The doubled 0xFF counts as one byte and CR LF as one, so three come up after the terminal
    // type is consumed.
    EXPECT_EQ(hltest::receive_exactly(line, 3), bytes({'1', 255, 13}));
    EXPECT_EQ(line.terminal_type(), "ANSI");

    const std::uint8_t block[] = {0xdb, 0xff, 0xdb};  // CP437 blocks and a 255
    EXPECT_EQ(line.transmit(block, 3), 3u);
    EXPECT_EQ(hltest::read_exactly(client, 4), bytes({0xdb, 0xff, 0xff, 0xdb}));
    EXPECT_EQ(hltest::drain(client), "");  // nothing more: no reply loops

    close(client);
    // The client's closed end shows as a lost carrier, though a socket has no modem lines of its
    // own.
    EXPECT_FALSE(line.modem_status().dcd);
    // The line goes before the descriptor it was opened on, so it never works with a closed or
    // reused number.
    line_owner.reset();
    close(sv[0]);
}

// The real kernel's partial writes: a socket buffer filled with 255s.
TEST(TelnetLine, AFullSocketNeverSplitsAnIacPair) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const int small = 4096;
    // A small send buffer fills quickly, so the kernel takes part of a write or none of it many
    // times over.
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    hltest::set_nonblocking(sv[1]);
    std::string error;
    auto plain = platform::open_fd_line(sv[0], sv[0], false, "fd:s", &error);
    ASSERT_TRUE(plain) << error;
    auto line_owner = std::make_unique<platform::TelnetLine>(std::move(plain));
    platform::TelnetLine& line = *line_owner;
    platform::TelnetProtocol offers;
    const std::string greeting = offers.start();

    std::string text = hltest::random_bytes(200000, 9);
    // Puts a 0xFF at every third place, so that cuts by the kernel have many chances to fall
    // inside a doubled pair.
    for (std::size_t i = 0; i < text.size(); i += 3) text[i] = '\xff';
    std::string wire;
    std::size_t taken = 0;
    for (int guard = 0; taken < text.size() && guard < 1000000; ++guard) {
        const std::size_t n = std::min<std::size_t>(3000, text.size() - taken);
        const std::size_t put = line.transmit(reinterpret_cast<const std::uint8_t*>(text.data()) + taken, n);
        taken += put;
        // The client reads only when nothing was taken, which keeps the buffer full or nearly so
        // for most of the transfer.
        if (put == 0) wire += hltest::drain(sv[1]);
    }
    for (int guard = 0; line.transmit_pending() > 0 && guard < 1000; ++guard) {
        // An empty transmit offers no data but gives the wrapper a chance to send what it holds;
        // the drain after it makes room for the next try.
        line.transmit(nullptr, 0);
        wire += hltest::drain(sv[1]);
    }
    wire += hltest::drain(sv[1]);
    EXPECT_EQ(taken, text.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of over 200000 bytes
    // each.
    EXPECT_TRUE(wire == greeting + escaped(text));
    line_owner.reset();
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
