// Lines by name, as the settings give them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host_line_open.h"
#include "platform/host_line_telnet.h"
#include "platform/settings.h"
#include "tests/platform/host_line_support.h"

namespace {

// Opens the name with default options and hands back the error text. The check that no line came
// is non-fatal, so a name that opens by mistake is reported here and again where the caller
// compares the text.
std::string error_for(const std::string& name) {
    std::string error;
    auto line = platform::open_host_line(name, {}, &error);
    EXPECT_FALSE(line) << name;
    return error;
}

TEST(OpenHostLine, SaysWhyALineCannotBeOpened) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Real pipe ends give the direction cases descriptors that are open. Case 999 relies on the
    // process having no descriptor with that number.
    const std::string r = std::to_string(p[0]), w = std::to_string(p[1]);
    const struct {
        std::string name, error;
    } cases[] = {
        {"", "no line named"},
        {"/dev/ttyNOSUCH", "cannot open /dev/ttyNOSUCH: No such file or directory"},
        {"/dev/null", "/dev/null is not a terminal"},
        {"fd:", "fd:: give fd:N or fd:N,M with descriptor numbers"},
        {"fd:x", "fd:x: give fd:N or fd:N,M with descriptor numbers"},
        {"fd:-1", "fd:-1: give fd:N or fd:N,M with descriptor numbers"},
        {"fd:3,", "fd:3,: give fd:N or fd:N,M with descriptor numbers"},
        {"fd:999", "fd:999: descriptor 999 is not open"},
        {"fd:" + r + ",999", "fd:" + r + ",999: descriptor 999 is not open"},
        {"fd:" + r, "fd:" + r + ": a pipe carries one way; give both ends as fd:IN,OUT"},
        {"fd:" + w + "," + r, "fd:" + w + "," + r + ": descriptor " + w + " cannot be read"},
        {"fd:" + r + "," + r, "fd:" + r + "," + r + ": a pipe carries one way; give both ends as fd:IN,OUT"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_for(c.name), c.error) << c.name;
    close(p[0]);
    close(p[1]);
}

TEST(OpenHostLine, ADevicePathASocketAndAPipePair) {
    hltest::Pty pty;
    ASSERT_TRUE(pty.ok());
    std::string error;
    auto tty = platform::open_host_line(pty.slave, {}, &error);
    ASSERT_TRUE(tty) << error;
    EXPECT_EQ(tty->name(), pty.slave);

    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto sock = platform::open_host_line("fd:" + std::to_string(sv[0]), {}, &error);
    ASSERT_TRUE(sock) << error;
    // The line works on the very descriptor it was named, not on a duplicate.
    EXPECT_EQ(sock->in_fd(), sv[0]);
    ASSERT_EQ(write(sv[1], "s", 1), 1);
    EXPECT_EQ(hltest::receive_exactly(*sock, 1), "s");

    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(pipe(b), 0);
    // Two pipes make one two-way line: it reads a[0] and writes b[1], so what it transmits comes
    // out at b[0].
    const std::string name = "fd:" + std::to_string(a[0]) + "," + std::to_string(b[1]);
    auto pipes = platform::open_host_line(name, {}, &error);
    ASSERT_TRUE(pipes) << error;
    EXPECT_EQ(pipes->name(), name);
    const std::uint8_t x = 'x';
    EXPECT_EQ(pipes->transmit(&x, 1), 1u);
    EXPECT_EQ(hltest::read_exactly(b[0], 1), "x");

    // The lines go first, so their destructors run while the descriptors they were given are still
    // open.
    tty.reset();
    sock.reset();
    pipes.reset();
    for (int fd : {sv[0], sv[1], a[0], a[1], b[0], b[1]}) close(fd);
}

// Telnet is the line's property, for standard I/O as for fd:N.
TEST(OpenHostLine, TelnetOnStandardIo) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    // The literal is in two pieces because a hex escape takes every hex digit after it, and the A
    // would join \xf1. FF F1 is a telnet command (IAC NOP), so the first two data bytes are A and
    // CR.
    const std::string typed = "\xff\xf1" "A\r\n";
    ASSERT_EQ(write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // The child can replace descriptors 0 and 1 without disturbing the test runner's own. It
    // reports through its exit code, one number per failing step, since its standard output is the
    // line. _exit also keeps output buffered before the fork from being flushed into that pipe.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::string error;
        auto line = platform::open_host_line("stdio", {.telnet = true}, &error);
        if (!line || line->name() != "stdio") _exit(10);
        if (hltest::receive_exactly(*line, 2) != "A\r") _exit(11);
        const std::uint8_t ff = 0xff;
        if (line->transmit(&ff, 1) != 1) _exit(12);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // A fresh protocol object yields the opening offers the child's line must have sent, so the
    // bytes need not be spelled out here.
    platform::TelnetProtocol offers;
    const std::string greeting = offers.start();
    // This process still holds out[1], so the pipe never reaches end of file. Non-blocking reads
    // let drain stop once it is empty, and the child has already exited, so all it wrote is there.
    // The data byte FF arrives doubled, as telnet escapes it.
    hltest::set_nonblocking(out[0]);
    EXPECT_EQ(hltest::drain(out[0]), greeting + "\xff\xff");
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

TEST(OpenHostLine, TheTelnetSettingIsOnOrNot) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"ON", true}, {"on", true}, {"On", true}, {"OFF", false},
                 {"1", false}, {"ON ", false}};
    // The variable changes between calls in one process, so telnet_line must look at it anew each
    // time. Only the word ON counts, in either case: "1" and "ON " with its trailing blank leave
    // telnet off.
    for (const auto& c : cases) {
        if (c.value)
            setenv("LTLTELNET", c.value, 1);
        else
            unsetenv("LTLTELNET");
        EXPECT_EQ(platform::telnet_line(), c.on) << (c.value ? c.value : "(unset)");
    }
    unsetenv("LTLTELNET");
}

// A board's listening port on the loopback: its number, and the socket.
struct Listener {
    int fd = -1;
    int port = 0;
    // Port 0 in the zeroed address lets the system pick a free one, which getsockname reads back.
    // On failure port stays 0, which the user of a Listener can test.
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~Listener() { close(fd); }
};

TEST(OpenHostLine, ATcpLineConnectsToTheBoardsPort) {
    Listener board;
    ASSERT_NE(board.port, 0);
    std::string error;
    const std::string name = "tcp:127.0.0.1:" + std::to_string(board.port);
    auto line = platform::open_host_line(name, {}, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(line->name(), name);
    // One thread can play both ends: the system completes the connection in the listen queue,
    // before accept is called.
    const int caller = accept(board.fd, nullptr, nullptr);
    ASSERT_GE(caller, 0);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ASSERT_EQ(getsockopt(line->out_fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
    EXPECT_NE(nodelay, 0) << "keys and prompts go out at once";
    const std::uint8_t first[] = {'a', 'b'}, second[] = {'c'};
    // The count covers both pieces, 2 + 1 = 3, and they arrive joined in order.
    EXPECT_EQ(line->transmit_two(first, 2, second, 1), 3u);
    line->push();  // as before every wait
    EXPECT_EQ(hltest::read_exactly(caller, 3), "abc");
    ASSERT_EQ(write(caller, "k", 1), 1);
    EXPECT_EQ(hltest::receive_exactly(*line, 1), "k");
    EXPECT_TRUE(line->modem_status().dcd);
    close(caller);
    // The number is noted before the line goes. No descriptor is opened in between, so F_GETFD
    // failing means this socket was closed, not that the number was reused.
    const int fd = line->in_fd();
    line.reset();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the line's own socket is closed with it";
}

TEST(OpenHostLine, ATcpLineNamesItsFault) {
    Listener closed;
    const std::string gone = std::to_string(closed.port);
    close(closed.fd);
    // Closing the listener leaves a port number that refuses connections. With -1 here the
    // destructor cannot close a descriptor that has since been given the same number.
    closed.fd = -1;
    const std::string form = ": give tcp:HOST:PORT with a port from 1 to 65535";
    // Ports 0 and 65536 sit just outside the range on either side. A sign or trailing letter
    // spoils the number, and an IPv6 address needs its brackets.
    for (const std::string name : {"tcp:", "tcp:127.0.0.1", "tcp:127.0.0.1:", "tcp::23", "tcp:127.0.0.1:0",
                                   "tcp:127.0.0.1:65536", "tcp:127.0.0.1:+23", "tcp:127.0.0.1:23x",
                                   "tcp:a b:23", "tcp:host;rm:23", "tcp:::1:23", "tcp:[::1]23", "tcp:[]:23"})
        EXPECT_EQ(error_for(name), name + form);
    EXPECT_EQ(error_for("tcp:127.0.0.1:" + gone), "tcp:127.0.0.1:" + gone + ": cannot connect: Connection refused");
    // Only the start is compared, as the reason depends on whether the machine has IPv6 loopback.
    EXPECT_EQ(error_for("tcp:[::1]:" + gone).rfind("tcp:[::1]:" + gone + ": ", 0), 0u);
}

}  // namespace
