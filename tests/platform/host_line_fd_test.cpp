// Inherited lines: a socket, a pipe pair, standard I/O. Carrier is the other
// end; a hang-up is a shutdown or a close; nothing raises SIGPIPE.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>

#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/host_line_fd.h"
#include "platform/wait.h"
#include "tests/platform/host_line_support.h"
#include "tests/support/fake_clock.h"

namespace {

// A helper that returns a value cannot use ASSERT, so a failed open is recorded here and each
// caller has to check the pointer before using it.
std::unique_ptr<platform::HostLine> open_fds(int in, int out, const std::string& name) {
    std::string error;
    auto line = platform::open_fd_line(in, out, false, name, &error);
    EXPECT_TRUE(line) << error;
    return line;
}

// SIGPIPE left as it comes, so a write that raised it would end the test.
class FdLine : public ::testing::Test {
protected:
    void SetUp() override { old_ = signal(SIGPIPE, SIG_DFL); }
    void TearDown() override { signal(SIGPIPE, old_); }
    // An unblocked SIGPIPE would end the test at once. This finds the other case, a signal blocked
    // during the write and left waiting.
    static bool sigpipe_pending() {
        sigset_t s;
        sigpending(&s);
        return sigismember(&s, SIGPIPE) == 1;
    }
    sighandler_t old_ = SIG_DFL;
};

// Owns both ends. A test that closes one early sets it to -1, or the destructor would close the
// same number again, by then perhaps another file. Lines are declared after the pair and so are
// destroyed before it.
struct SocketPair {
    int door = -1, caller = -1;
    SocketPair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) door = sv[0], caller = sv[1];
        // Only the caller's end is made non-blocking here. The door's end stays as an inherited
        // descriptor would come.
        hltest::set_nonblocking(caller);
    }
    ~SocketPair() {
        if (door >= 0) close(door);
        if (caller >= 0) close(caller);
    }
};

struct PipePair {
    int caller_write = -1, door_read = -1;   // caller -> door
    int door_write = -1, caller_read = -1;   // door -> caller
    PipePair() {
        int a[2], b[2];
        // pipe puts the read end in [0] and the write end in [1]. If either call fails the fields
        // stay -1.
        if (pipe(a) != 0 || pipe(b) != 0) return;
        door_read = a[0], caller_write = a[1], caller_read = b[0], door_write = b[1];
        hltest::set_nonblocking(caller_write);
        hltest::set_nonblocking(caller_read);
    }
    ~PipePair() {
        for (int fd : {caller_write, door_read, door_write, caller_read})
            if (fd >= 0) close(fd);
    }
};

TEST_F(FdLine, SocketCarriesBulkBothWaysInFewCalls) {
    SocketPair s;
    auto line = open_fds(s.door, s.door, "fd:" + std::to_string(s.door));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->name(), "fd:" + std::to_string(s.door));
    EXPECT_FALSE(line->has_modem_lines());
    EXPECT_EQ(line->in_fd(), s.door);
    EXPECT_EQ(line->out_fd(), s.door);
    const std::string out = hltest::random_bytes(1 << 20, 3), in = hltest::random_bytes(1 << 20, 4);
    const auto r = hltest::pump(*line, s.caller, s.caller, out, in);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing a megabyte of random
    // bytes.
    EXPECT_TRUE(r.at_peer == out);
    EXPECT_TRUE(r.at_line == in);
    EXPECT_FALSE(r.line_errors);
    // 1 MiB / 256 is 4096, so each call has to move more than 256 bytes on average. A line working
    // byte by byte would fail here.
    EXPECT_LT(r.transmits, static_cast<int>(out.size() / 256));
    EXPECT_LT(r.receives, static_cast<int>(in.size() / 256));
}

TEST_F(FdLine, ASocketClosedByTheCallerIsCarrierLostWithoutSigpipe) {
    SocketPair s;
    auto line = open_fds(s.door, s.door, "fd:4");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->modem_status().dcd);
    close(s.caller);
    s.caller = -1;
    // The close is noticed by asking for the status alone, with no read or write before it. After
    // that the line takes no bytes and gives -1 as its input descriptor.
    EXPECT_FALSE(line->modem_status().dcd);
    const std::uint8_t b[3] = {'a', 'b', 'c'};
    EXPECT_EQ(line->transmit(b, 3), 0u);
    EXPECT_EQ(line->in_fd(), -1);
    EXPECT_FALSE(sigpipe_pending());
}

TEST_F(FdLine, WritingIntoAClosedSocketLosesCarrierWithoutSigpipe) {
    SocketPair s;
    auto line = open_fds(s.door, s.door, "fd:4");
    ASSERT_TRUE(line);
    close(s.caller);
    s.caller = -1;
    // Straight to a write, before anything looked at the carrier.
    const std::uint8_t b[3] = {'a', 'b', 'c'};
    EXPECT_EQ(line->transmit(b, 3), 0u);
    EXPECT_FALSE(line->modem_status().dcd);
    EXPECT_FALSE(sigpipe_pending());
}

// A TCP connection the caller's side resets (SO_LINGER 0): ECONNRESET.
TEST_F(FdLine, AResetConnectionIsCarrierLost) {
    const auto [caller, door] = hltest::tcp_pair();
    ASSERT_GE(door, 0);

    auto line = open_fds(door, door, "fd:" + std::to_string(door));
    ASSERT_TRUE(line);
    ASSERT_EQ(write(caller, "hi", 2), 2);
    EXPECT_EQ(hltest::receive_exactly(*line, 2), "hi");
    linger hard{1, 0};
    setsockopt(caller, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(caller);
    ASSERT_TRUE(hltest::readable(door));
    std::uint8_t buf[8], err[8];
    EXPECT_EQ(line->receive(buf, err, sizeof buf), 0u);
    EXPECT_FALSE(line->modem_status().dcd);
    EXPECT_EQ(line->transmit(buf, 1), 0u);
    EXPECT_FALSE(sigpipe_pending());
    line.reset();
    close(door);
}

// A TCP caller's socket sends each write at once while the door has it;
// the board gets its own setting back.
TEST_F(FdLine, ATcpSocketHasNoDelayWhileTheLineIsOpen) {
    const auto [caller, door] = hltest::tcp_pair();
    ASSERT_GE(door, 0);
    auto no_delay = [door] {
        int on = -1;
        socklen_t n = sizeof on;
        EXPECT_EQ(getsockopt(door, IPPROTO_TCP, TCP_NODELAY, &on, &n), 0);
        return on != 0;
    };

    EXPECT_FALSE(no_delay());
    auto line = open_fds(door, door, "fd:" + std::to_string(door));
    ASSERT_TRUE(line);
    EXPECT_TRUE(no_delay());
    line.reset();
    EXPECT_FALSE(no_delay());
    close(door);
    close(caller);
}

// Bytes a socket took that the kernel has not sent yet.
int unsent(int fd) {
    int n = -1;
    return ioctl(fd, SIOCOUTQNSD, &n) == 0 ? n : -1;
}

// A TCP line holds its hand-overs back for the kernel's large segments
// while the door goes on, and lets them go before the door sleeps: right
// before a wait's sleep (a wait that ends at once is no sleep), when the
// door has held them for the driver's push delay, when asked, and when the
// line closes while the board keeps the socket. Counted in the socket, so
// that the kernel's own late send of a held tail cannot pass for a push.
TEST_F(FdLine, ATcpLineHoldsItsHandOversUntilTheDoorSleeps) {
    const auto [caller, door] = hltest::tcp_pair();
    ASSERT_GE(door, 0);
    hltest::set_nonblocking(caller);
    bbtest::use_fake_clock(platform::make_date_time(2025, 1, 1, 12));
    auto line = open_fds(door, door, "fd:" + std::to_string(door));
    ASSERT_TRUE(line);
    const auto send = [&line](const std::string& s) {
        EXPECT_EQ(line->transmit(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), s.size());
    };

    send("Category? ");
    EXPECT_EQ(unsent(door), 10) << "held while the door goes on";
    platform::wait_for_input(0);
    EXPECT_EQ(unsent(door), 10);
    platform::wait_for_input(1000);
    EXPECT_EQ(unsent(door), 0) << "pushed before the wait slept";
    EXPECT_EQ(hltest::read_exactly(caller, 10), "Category? ");

    send("a");
    bbtest::advance_fake_clock(19);
    send("b");
    EXPECT_EQ(unsent(door), 2);
    bbtest::advance_fake_clock(1);
    send("c");
    EXPECT_EQ(unsent(door), 0) << "held for the push delay: out with the next";
    send("d");
    line->push();
    EXPECT_EQ(unsent(door), 0);
    EXPECT_EQ(hltest::read_exactly(caller, 4), "abcd");

    send("e");
    line.reset();
    EXPECT_EQ(unsent(door), 0) << "pushed at close";
    EXPECT_EQ(hltest::read_exactly(caller, 1), "e");
    bbtest::use_real_clock();
    close(door);
    close(caller);
}

TEST_F(FdLine, DtrOffShutsTheSocketDownAndTheCallerSeesTheEnd) {
    SocketPair s;
    auto line = open_fds(s.door, s.door, "fd:4");
    ASSERT_TRUE(line);
    const std::uint8_t b[2] = {'o', 'k'};
    ASSERT_EQ(line->transmit(b, 2), 2u);
    line->set_dtr(false);
    EXPECT_FALSE(line->modem_status().dcd);
    EXPECT_EQ(line->in_fd(), -1);
    // Bytes sent before the hang-up still reach the caller. The request for 100 returns with 2
    // because the stream ends there.
    EXPECT_EQ(hltest::read_exactly(s.caller, 100), "ok");  // then the end of the stream
    char c;
    EXPECT_EQ(read(s.caller, &c, 1), 0);
    EXPECT_EQ(fcntl(s.door, F_GETFD) >= 0, true);  // shut down, not closed
}

TEST_F(FdLine, PipePairCarriesBulkBothWays) {
    PipePair p;
    auto line = open_fds(p.door_read, p.door_write, "fd:IN,OUT");
    ASSERT_TRUE(line);
    const std::string out = hltest::random_bytes(1 << 20, 5), in = hltest::random_bytes(1 << 20, 6);
    const auto r = hltest::pump(*line, p.caller_read, p.caller_write, out, in);
    EXPECT_TRUE(r.at_peer == out);
    EXPECT_TRUE(r.at_line == in);
    EXPECT_LT(r.transmits, static_cast<int>(out.size() / 256));
    EXPECT_LT(r.receives, static_cast<int>(in.size() / 256));
}

// The board's descriptors stay blocking: the line's O_NONBLOCK is its own.
TEST_F(FdLine, TheInheritedDescriptorsKeepTheirFlags) {
    PipePair p;
    hltest::Pty pty;
    ASSERT_TRUE(pty.ok());
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    {
        auto pipes = open_fds(p.door_read, p.door_write, "fd:IN,OUT");
        auto tty = open_fds(slave, slave, "fd:tty");
        ASSERT_TRUE(pipes && tty);
        // O_NONBLOCK belongs to the open file, which is shared with each process that inherited
        // it, so setting it on these descriptors would change them for the board as well.
        for (int fd : {p.door_read, p.door_write, slave}) EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK) << fd;
        // Nothing waits: the line does not block.
        std::uint8_t buf[8], err[8];
        EXPECT_EQ(pipes->receive(buf, err, sizeof buf), 0u);
        EXPECT_EQ(tty->receive(buf, err, sizeof buf), 0u);
    }
    // The lines went with the inner scope, so nothing uses the slave any more.
    close(slave);
}

// One line of each kind the door inherits, with the caller's end of each.
struct EveryKind {
    SocketPair s;
    PipePair p;
    hltest::Pty pty;
    int slave = -1;
    // Holds plain numbers and owns none of them: the pairs, the pty and the slave field do the
    // closing.
    struct Line {
        const char* what;
        int in, out, peer;
    };
    std::vector<Line> lines;
    EveryKind() {
        if (pty.ok()) slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
        lines = {{"socket", s.door, s.door, s.caller},
                 {"pipe pair", p.door_read, p.door_write, p.caller_read},
                 {"pty", slave, slave, pty.master}};
    }
    ~EveryKind() {
        if (slave >= 0) close(slave);
    }
    bool ok() const { return slave >= 0; }
};

// A caller who stops reading fills the host's buffer: from then on the
// line takes nothing, and never blocks, whatever the line is.
TEST_F(FdLine, AFullLineTakesNothingAndNeverBlocks) {
    EveryKind kinds;
    ASSERT_TRUE(kinds.ok());
    const std::string block(3000, 'x');
    for (const auto& l : kinds.lines) {
        auto line = open_fds(l.in, l.out, l.what);
        ASSERT_TRUE(line) << l.what;
        // put starts at 1 only to enter the loop, which ends at the first transmit that takes
        // nothing. The cap of 100000 blocks, 300 MB, turns a line that never fills into a failure
        // instead of an endless run.
        std::size_t total = 0, put = 1;
        for (int i = 0; i < 100000 && put > 0; ++i) {
            put = line->transmit(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
            total += put;
        }
        EXPECT_EQ(put, 0u) << l.what;
        EXPECT_GT(total, 0u) << l.what;
        EXPECT_TRUE(line->modem_status().dcd) << l.what;  // full is not gone
    }
}

// A ring queue's end and start go out in order, the second only behind
// the whole first; a full line takes none of them.
TEST_F(FdLine, TwoRunsArriveInOrderAndAFullLineTakesNone) {
    EveryKind kinds;
    ASSERT_TRUE(kinds.ok());
    const std::string end = "END OF THE RING|", start(3000, 's');
    const auto* a = reinterpret_cast<const std::uint8_t*>(end.data());
    const auto* b = reinterpret_cast<const std::uint8_t*>(start.data());
    for (const auto& l : kinds.lines) {
        auto line = open_fds(l.in, l.out, l.what);
        ASSERT_TRUE(line) << l.what;
        // On an empty line both runs fit, 16 + 3000 bytes, and the result counts the two together.
        ASSERT_EQ(line->transmit_two(a, end.size(), b, start.size()), end.size() + start.size()) << l.what;
        // An empty second run is allowed: the 3 bytes of the first go out alone.
        EXPECT_EQ(line->transmit_two(a, 3, b, 0), 3u) << l.what;
        // Reading everything back checks the order and also empties the buffer, so the loop below
        // fills it from the start.
        const std::string got = hltest::read_exactly(l.peer, end.size() + start.size() + 3);
        EXPECT_TRUE(got == end + start + end.substr(0, 3)) << l.what;
        std::size_t put = 1;
        for (int i = 0; i < 100000 && put > 0; ++i) put = line->transmit_two(a, end.size(), b, start.size());
        EXPECT_EQ(put, 0u) << l.what;
        EXPECT_TRUE(line->modem_status().dcd) << l.what;
    }
}

TEST_F(FdLine, TheEndOfInputIsCarrierLost) {
    PipePair p;
    auto line = open_fds(p.door_read, p.door_write, "fd:IN,OUT");
    ASSERT_TRUE(line);
    // A byte still in the pipe is delivered before the end of input counts as lost carrier.
    ASSERT_EQ(write(p.caller_write, "x", 1), 1);
    EXPECT_EQ(hltest::receive_exactly(*line, 1), "x");
    close(p.caller_write);
    p.caller_write = -1;
    std::uint8_t buf[8], err[8];
    EXPECT_EQ(line->receive(buf, err, sizeof buf), 0u);
    EXPECT_FALSE(line->modem_status().dcd);
    EXPECT_EQ(line->in_fd(), -1);
}

TEST_F(FdLine, AReaderGoneIsCarrierLostWithoutSigpipe) {
    PipePair p;
    auto line = open_fds(p.door_read, p.door_write, "fd:IN,OUT");
    ASSERT_TRUE(line);
    // Only the pipe towards the caller loses its reader, and the other one stays open. A failed
    // write alone must be enough to lose the carrier.
    close(p.caller_read);
    p.caller_read = -1;
    const std::uint8_t b[4] = {'l', 'o', 's', 't'};
    EXPECT_EQ(line->transmit(b, 4), 0u);
    EXPECT_FALSE(line->modem_status().dcd);
    EXPECT_FALSE(sigpipe_pending());
}

TEST_F(FdLine, DtrOffClosesAPipePair) {
    PipePair p;
    auto line = open_fds(p.door_read, p.door_write, "fd:IN,OUT");
    ASSERT_TRUE(line);
    line->set_dtr(false);
    // Unlike a socket, a pipe has no shutdown, so the hang-up closes both descriptors. The fields
    // are cleared to keep PipePair from closing those numbers again.
    p.door_read = p.door_write = -1;  // closed by the hang-up
    EXPECT_FALSE(line->modem_status().dcd);
    char c;
    ASSERT_TRUE(hltest::readable(p.caller_read));
    EXPECT_EQ(read(p.caller_read, &c, 1), 0);
    // The default action would end the test before write could return EPIPE. TearDown puts the old
    // handler back.
    signal(SIGPIPE, SIG_IGN);  // the test's own write into the closed pipe
    EXPECT_EQ(write(p.caller_write, "k", 1), -1);
    EXPECT_EQ(errno, EPIPE);
}

// Standard I/O in a child of its own, so the test's descriptors stay put:
// the child runs body with fds 0 and 1 set and exits with its result.
pid_t spawn_with_stdio(int in, int out, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(in, 0);
        dup2(out, 1);
        // _exit ends the child without running the test framework's own exit work a second time.
        // The body has returned by then, so its line is already destroyed.
        _exit(body());
    }
    return pid;
}

// A child killed by a signal gives 128 plus its number, as shells report it, which cannot pass for
// success or for one of the bodies' codes.
int exit_code(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StdioLine, OnAPtyItIsARawTtyGivenBackAtClose) {
    hltest::Pty pty;
    ASSERT_TRUE(pty.ok());
    const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Each step returns a code of its own, so the exit status tells the parent which one failed.
    const pid_t child = spawn_with_stdio(slave, slave, [] {
        std::string error;
        auto line = platform::open_fd_line(0, 1, true, "stdio", &error);
        if (!line) return 10;
        if (line->has_modem_lines() || !line->modem_status().dcd) return 11;
        const std::uint8_t raw[] = {'r', '\n'};
        if (line->transmit(raw, 2) != 2) return 12;
        if (hltest::receive_exactly(*line, 1) != "k") return 13;
        // Destroying the line has to restore the terminal settings, which the write below makes
        // visible.
        line.reset();
        // Cooked again: the terminal's own LF -> CR LF.
        if (write(1, "c\n", 2) != 2) return 14;
        return 0;
    });
    // Raw: LF goes out alone, and the key is not echoed.
    EXPECT_EQ(hltest::read_exactly(pty.master, 2), "r\n");
    ASSERT_EQ(write(pty.master, "k", 1), 1);
    EXPECT_EQ(exit_code(child), 0);
    // Just the cooked line is left. An echoed k would appear in front of it.
    EXPECT_EQ(hltest::drain(pty.master), "c\r\n");
    close(slave);
}

TEST(StdioLine, OnPipesTheEndOfStdinIsCarrierLost) {
    PipePair p;
    ASSERT_EQ(write(p.caller_write, "q", 1), 1);
    // Closed before the fork, so the child inherits no copy of the write end. With one still open,
    // the end of stdin would never come.
    close(p.caller_write);  // the caller hangs up after one key
    p.caller_write = -1;
    const pid_t child = spawn_with_stdio(p.door_read, p.door_write, [] {
        std::string error;
        auto line = platform::open_fd_line(0, 1, true, "stdio", &error);
        if (!line) return 10;
        const std::uint8_t hi[] = {'h', 'i'};
        if (line->transmit(hi, 2) != 2) return 11;
        if (hltest::receive_exactly(*line, 1) != "q") return 12;
        std::uint8_t buf[8], err[8];
        if (line->receive(buf, err, sizeof buf) != 0 || line->modem_status().dcd) return 13;
        line->set_dtr(false);  // standard I/O becomes /dev/null, not a hole
        // With 0 or 1 left closed, the next file opened would get that number and receive whatever
        // is written to standard output.
        if (fcntl(0, F_GETFD) < 0 || fcntl(1, F_GETFD) < 0) return 14;
        return 0;
    });
    EXPECT_EQ(exit_code(child), 0);
    EXPECT_EQ(hltest::drain(p.caller_read), "hi");
}

// A hang-up of standard I/O on pipes: the caller reads the end at once,
// though the door goes on (its descriptors 0 and 1 now /dev/null).
TEST(StdioLine, OnPipesAHangUpGivesTheCallerTheEndWhileTheDoorGoesOn) {
    PipePair p;
    int sync[2];
    ASSERT_EQ(pipe(sync), 0);
    const pid_t child = spawn_with_stdio(p.door_read, p.door_write, [&] {
        close(sync[0]);
        std::string error;
        auto line = platform::open_fd_line(0, 1, true, "stdio", &error);
        if (!line) return 10;
        for (int fd : {p.door_read, p.door_write, p.caller_read, p.caller_write}) close(fd);
        line->set_dtr(false);
        if (write(sync[1], "h", 1) != 1) return 11;
        // Alive until the test has looked.
        char c;
        while (read(0, &c, 1) > 0) {
        }
        pollfd none{-1, 0, 0};
        poll(&none, 0, 3000);
        return 0;
    });
    close(sync[1]);
    for (int* fd : {&p.door_read, &p.door_write}) {
        close(*fd);
        *fd = -1;
    }
    char c;
    ASSERT_EQ(read(sync[0], &c, 1), 1);
    close(sync[0]);
    ASSERT_TRUE(hltest::readable(p.caller_read, 2000)) << "the caller's read still waits";
    EXPECT_EQ(read(p.caller_read, &c, 1), 0) << "not the end of the door's output";
    kill(child, SIGTERM);
    exit_code(child);
}

// A descriptor the line cannot have a private copy of (a device): the
// flag the line needs is set on the board's own and taken off at close.
TEST_F(FdLine, ABoardsDescriptorGetsItsFlagsBackAtClose) {
    const int dev = open("/dev/null", O_RDWR);
    ASSERT_GE(dev, 0);
    const int before = fcntl(dev, F_GETFL);
    ASSERT_FALSE(before & O_NONBLOCK);
    {
        auto line = open_fds(dev, dev, "fd:null");
        ASSERT_TRUE(line);
    }
    EXPECT_EQ(fcntl(dev, F_GETFL), before);
    close(dev);
}

// A caller who types a key and hangs up: the line has lost carrier at
// once, the key still unread.
TEST_F(FdLine, AHangUpRightAfterAKeyIsCarrierLostAtOnce) {
    PipePair p;
    auto line = open_fds(p.door_read, p.door_write, "fd:IN,OUT");
    ASSERT_TRUE(line);
    ASSERT_EQ(write(p.caller_write, "k", 1), 1);
    close(p.caller_write);
    p.caller_write = -1;
    EXPECT_FALSE(line->modem_status().dcd);
}

}  // namespace
