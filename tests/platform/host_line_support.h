#pragma once
// Real lines for the host-line tests: a pty, descriptor helpers, and a pump
// that moves bytes both ways at once between a line and its far end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/host_line.h"

namespace hltest {

inline void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A real TCP connection over loopback: the caller's end and the door's.
// Both -1 when it could not be made.
struct TcpPair {
    int caller = -1, door = -1;
};

inline TcpPair tcp_pair() {
    TcpPair t;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return t;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && listen(listener, 1) == 0) {
        t.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (t.caller >= 0 && connect(t.caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            t.door = accept(listener, nullptr, nullptr);
    }
    close(listener);
    if (t.door < 0 && t.caller >= 0) {
        close(t.caller);
        t.caller = -1;
    }
    return t;
}

inline std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A pty: the test holds the master (non-blocking), the line gets the slave.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = ptsname(master);
        set_nonblocking(master);
    }
    ~Pty() { close_master(); }
    void close_master() {
        if (master >= 0) close(master);
        master = -1;
    }
    bool ok() const { return master >= 0 && !slave.empty(); }
};

// Everything readable on fd now (non-blocking fd).
inline std::string drain(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Waits (bounded, never asserted) until fd is readable.
inline bool readable(int fd, int timeout_ms = 5000) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

// Reads from fd until `count` bytes came or the far end stops.
inline std::string read_exactly(int fd, std::size_t count, int timeout_ms = 5000) {
    std::string got;
    const std::int64_t end = now_ms() + timeout_ms;
    while (got.size() < count && now_ms() < end) {
        if (!readable(fd, 100)) continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n == 0) break;
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Takes what the line receives until `count` bytes came (bounded).
inline std::string receive_exactly(platform::HostLine& line, std::size_t count, std::string* errors = nullptr,
                                   int timeout_ms = 5000) {
    std::string got;
    std::uint8_t data[4096], err[4096];
    const std::int64_t end = now_ms() + timeout_ms;
    while (got.size() < count && now_ms() < end) {
        const std::size_t n = line.receive(data, err, std::min(sizeof data, count - got.size()));
        if (n == 0) {
            if (line.in_fd() < 0) break;
            readable(line.in_fd(), 100);
            continue;
        }
        got.append(reinterpret_cast<char*>(data), n);
        if (errors) errors->append(reinterpret_cast<char*>(err), n);
    }
    return got;
}

inline std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

inline std::string all_byte_values() {
    std::string s;
    for (int c = 0; c < 256; ++c) s.push_back(static_cast<char>(c));
    return s;
}

struct PumpResult {
    std::string at_peer;   // what the far end read
    std::string at_line;   // what the line received
    int transmits = 0;     // transmit calls that took bytes
    int receives = 0;      // receive calls that gave bytes
    bool line_errors = false;
};

// Sends to_peer through the line and to_line from the far end, both at once,
// until both arrived or nothing moves any more. peer_read and peer_write
// are the far end's descriptors (non-blocking; the same one for a pty master
// or a socket).
inline PumpResult pump(platform::HostLine& line, int peer_read, int peer_write, const std::string& to_peer,
                       const std::string& to_line) {
    PumpResult r;
    std::size_t sent = 0, fed = 0;
    std::uint8_t data[4096], err[4096];
    std::int64_t end = now_ms() + 20000;
    while ((r.at_peer.size() < to_peer.size() || r.at_line.size() < to_line.size()) && now_ms() < end) {
        bool moved = false;
        if (sent < to_peer.size()) {
            const std::size_t n = std::min<std::size_t>(3000, to_peer.size() - sent);
            const std::size_t put = line.transmit(reinterpret_cast<const std::uint8_t*>(to_peer.data()) + sent, n);
            if (put > 0) ++r.transmits, moved = true;
            sent += put;
        }
        if (fed < to_line.size()) {
            const ssize_t put = write(peer_write, to_line.data() + fed, std::min<std::size_t>(4096, to_line.size() - fed));
            if (put > 0) fed += static_cast<std::size_t>(put), moved = true;
        }
        const std::size_t got = line.receive(data, err, sizeof data);
        if (got > 0) {
            ++r.receives, moved = true;
            r.at_line.append(reinterpret_cast<char*>(data), got);
            for (std::size_t i = 0; i < got; ++i) r.line_errors |= err[i] != 0;
        }
        const std::string peer = drain(peer_read);
        if (!peer.empty()) moved = true;
        r.at_peer += peer;
        if (!moved) {
            pollfd p[3] = {{line.in_fd(), POLLIN, 0},
                           {sent < to_peer.size() ? line.out_fd() : -1, POLLOUT, 0},
                           {peer_read, POLLIN, 0}};
            poll(p, 3, 100);
        }
    }
    return r;
}

}  // namespace hltest
