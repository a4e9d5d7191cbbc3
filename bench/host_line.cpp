// 1 MB to the caller through a host line, in the 3000-byte pieces the kit's
// transmit queue hands over, against plain blocking write() of the same
// pieces into the same kind of line in the same run. A thread on the far
// end reads everything. "ratio" is write time / line time (1.0: no cost).
//   pty:    a tty line on a pty slave, the reader on the master
//   telnet: telnet over a socket, CP437 text with an occasional 255
//   utf8:   a UTF-8 caller on a socket, against writing the UTF-8 the
//           caller receives
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/host_line_fd.h"
#include "platform/host_line_telnet.h"
#include "platform/host_line_utf8.h"
#include "shared/cp437.h"

namespace {

constexpr std::size_t total = 1 << 20;
constexpr std::size_t piece = 3000;

std::string text() {
    std::string s;
    const std::string line = "\x1b[1;36mQuestion: \x1b[1;37mWhich river flows through Cairo? \xdb\xdb\xb0\r\n";
    while (s.size() < total) s += line;
    s.resize(total);
    for (std::size_t i = 500; i < s.size(); i += 4000) s[i] = '\xff';
    return s;
}

// Reads fd until `want` bytes came.
void drain_thread(int fd, std::size_t want) {
    char buf[65536];
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) got += static_cast<std::size_t>(n);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
}

void through_line(platform::HostLine& line, const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = std::min(piece, s.size() - at);
        const std::size_t put = line.transmit(reinterpret_cast<const std::uint8_t*>(s.data()) + at, n);
        at += put;
        if (put == 0) {
            pollfd p{line.out_fd(), POLLOUT, 0};
            poll(&p, 1, 1000);
        }
    }
    while (line.transmit_pending() > 0) {
        pollfd p{line.out_fd(), POLLOUT, 0};
        poll(&p, 1, 10);
        line.transmit(nullptr, 0);
    }
}

void plain_writes(int fd, const std::string& s) {
    for (std::size_t at = 0; at < s.size();) {
        const ssize_t n = write(fd, s.data() + at, std::min(piece, s.size() - at));
        if (n > 0) at += static_cast<std::size_t>(n);
    }
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Every iteration: `plain` written with write() into plain_fd and read on
// plain_far, then s through the line and its `line_bytes` read on line_far.
void time_against_writes(benchmark::State& state, platform::HostLine& line, const std::string& s, int plain_fd,
                         int plain_far, const std::string& plain, int line_far, std::size_t line_bytes) {
    double line_s = 0, write_s = 0;
    for (auto _ : state) {
        std::thread reader(drain_thread, plain_far, plain.size());
        auto t0 = Clock::now();
        plain_writes(plain_fd, plain);
        reader.join();
        write_s += seconds(t0);

        std::thread reader2(drain_thread, line_far, line_bytes);
        t0 = Clock::now();
        through_line(line, s);
        reader2.join();
        line_s += seconds(t0);
    }
    state.counters["ratio"] = write_s / line_s;
    state.counters["MB/s"] = static_cast<double>(state.iterations()) * total / line_s / 1e6;
}

void BM_PtyLine(benchmark::State& state) {
    const std::string s = text();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    const std::string slave = ptsname(master);
    const int plain = open(slave.c_str(), O_RDWR | O_NOCTTY);
    std::string error;
    auto line = platform::open_tty_line(slave, &error);
    if (!line) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The slave is raw now: the same bytes either way.
    time_against_writes(state, *line, s, plain, master, s, master, s.size());
    line.reset();
    close(plain);
    close(master);
}
BENCHMARK(BM_PtyLine)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_TelnetSocketLine(benchmark::State& state) {
    const std::string s = text();
    int sv[2], sv2[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv2);
    std::string error;
    auto plain_line = platform::open_fd_line(sv[0], sv[0], false, "fd:bench", &error);
    if (!plain_line) {
        state.SkipWithError(error.c_str());
        return;
    }
    platform::TelnetLine line(std::move(plain_line));
    {  // the offers
        char buf[64];
        (void)!read(sv[1], buf, sizeof buf);
    }
    const std::size_t escaped = s.size() + static_cast<std::size_t>(std::count(s.begin(), s.end(), '\xff'));
    time_against_writes(state, line, s, sv2[0], sv2[1], s, sv[1], escaped);
    for (int fd : {sv[0], sv[1], sv2[0], sv2[1]}) close(fd);
}
BENCHMARK(BM_TelnetSocketLine)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Utf8SocketLine(benchmark::State& state) {
    const std::string s = text();
    const std::string utf8 = bb::cp437_to_utf8_line(s);
    int sv[2], sv2[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv2);
    std::string error;
    auto plain_line = platform::open_fd_line(sv[0], sv[0], false, "fd:bench", &error);
    if (!plain_line) {
        state.SkipWithError(error.c_str());
        return;
    }
    platform::Utf8Line line(std::move(plain_line), true);
    time_against_writes(state, line, s, sv2[0], sv2[1], utf8, sv[1], utf8.size());
    for (int fd : {sv[0], sv[1], sv2[0], sv2[1]}) close(fd);
}
BENCHMARK(BM_Utf8SocketLine)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
