/*
 * Turns the name of a line into an open HostLine and stacks the wrappers the options ask for.
 * open_host_line gives the name to open_plain, which chooses by prefix between standard I/O, a TCP
 * connection, inherited descriptors and, for any other name, a tty path. Received bytes then climb
 * from that line through telnet, if wanted, and character conversion, if chosen, to the key
 * decoder on top. Each wrapper is handed the line below it, so the caller holds the whole stack by
 * one pointer. A name refused here gives null, with a message when error is not null.
 */
#include "platform/host_line_open.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "platform/host_line_fd.h"
#include "platform/host_line_keys.h"
#include "platform/host_line_telnet.h"

namespace platform {

namespace {

// A descriptor number: digits only, no sign, no spaces.
bool parse_fd(const std::string& s, int* fd) {
    // Nine digits at most keep the value within int, so atoi cannot overflow.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    *fd = std::atoi(s.c_str());
    return true;
}

// A descriptor that fstat refuses counts as no pipe, so it goes on to open_fd_line.
bool is_fifo(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// A board's port for the door: "tcp:HOST:PORT", HOST a name, an IPv4
// address or an IPv6 one in brackets, PORT 1 to 65535.
bool parse_tcp(const std::string& rest, std::string* host, std::string* port) {
    // Where the host ends and the port begins. For "[::1]:23" the bracket closes at 4, so host is
    // "::1", colon is 5 and port is "23".
    std::size_t colon;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        *host = rest.substr(1, close - 1);
        colon = close + 1;
        if (host->empty() || host->find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) return false;
        *host = rest.substr(0, colon);
        // A colon left in the host means an IPv6 address without brackets, whose end cannot be
        // told from the port: "::1:23" is refused.
        if (host->empty() || host->find(':') != std::string::npos) return false;
        for (char c : *host)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
    }
    *port = rest.substr(colon + 1);
    // Five digits at most keep atol in range; 70000 passes here and fails the test below.
    if (port->empty() || port->size() > 5 || port->find_first_not_of("0123456789") != std::string::npos) return false;
    const long n = std::atol(port->c_str());
    return n >= 1 && n <= 65535;
}

// The connected socket is the line's own: closed with it.
class ConnectedLine final : public LineWrapper {
public:
    ConnectedLine(std::unique_ptr<HostLine> inner, int fd) : LineWrapper(std::move(inner)), fd_(fd) {}
    ~ConnectedLine() override {
        // The line goes first, while the descriptor is still open: nothing it does at its end may
        // meet a closed or reused number.
        inner_.reset();
        ::close(fd_);
    }

private:
    int fd_;
};

// How long a board's port may take to answer: it is listening for us.
constexpr int connect_wait_ms = 10000;

// Tries one address and returns the connected socket, or -1 with the reason in *why. The socket
// starts non-blocking so that poll can bound the wait. The bound holds per address: a name with
// two silent ones takes about 20 seconds to fail.
int connect_within(const addrinfo* ai, std::string* why) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        do rc = ::poll(&p, 1, connect_wait_ms);
        while (rc < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof err;
        // A poll result of 0 is the time running out. Otherwise the attempt has ended, and
        // SO_ERROR tells how: 0 for connected, ECONNREFUSED for a closed port.
        if (rc == 0)
            err = ETIMEDOUT;
        else if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            err = errno;
        // The outcome goes into errno, so that the branch below reports immediate and delayed
        // failures alike.
        rc = err == 0 ? 0 : (errno = err, -1);
    }
    if (rc < 0) {
        *why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // The line is non-blocking per call; the descriptor itself stays blocking.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Keys and prompts are a few bytes each: none may wait for more to join them.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::unique_ptr<HostLine> open_tcp(const std::string& name, std::string* error) {
    std::string host, port;
    if (!parse_tcp(name.substr(4), &host, &port)) {
        if (error) *error = name + ": give tcp:HOST:PORT with a port from 1 to 65535";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0) {
        if (error) *error = name + ": " + host + ": " + ::gai_strerror(gai);
        return nullptr;
    }
    std::string why = "no address";
    int fd = -1;
    // Addresses are tried in the resolver's order until one connects; if none does, why holds the
    // reason of the last.
    for (const addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = connect_within(ai, &why);
    ::freeaddrinfo(found);
    if (fd < 0) {
        if (error) *error = name + ": cannot connect: " + why;
        return nullptr;
    }
    std::unique_ptr<HostLine> line = open_fd_line(fd, fd, false, name, error);
    // No ConnectedLine owns the socket yet, so it is closed here.
    if (!line) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<ConnectedLine>(std::move(line), fd);
}

std::unique_ptr<HostLine> open_plain(const std::string& name, std::string* error) {
    if (name.empty()) {
        if (error) *error = "no line named";
        return nullptr;
    }
    if (name == "stdio") return open_fd_line(0, 1, true, name, error);
    if (name.rfind("tcp:", 0) == 0) return open_tcp(name, error);
    if (name.rfind("fd:", 0) == 0) {
        const std::string rest = name.substr(3);
        const std::size_t comma = rest.find(',');
        int in = -1, out = -1;
        // With no comma the one number serves both ways, copied only once it has parsed. "fd:3,4"
        // gives in 3 and out 4; "fd:3,4,5" fails, as "4,5" is not all digits.
        const bool ok = comma == std::string::npos
                            ? parse_fd(rest, &in) && (out = in, true)
                            : parse_fd(rest.substr(0, comma), &in) && parse_fd(rest.substr(comma + 1), &out);
        if (!ok) {
            if (error) *error = name + ": give fd:N or fd:N,M with descriptor numbers";
            return nullptr;
        }
        if (in == out && is_fifo(in)) {
            if (error) *error = name + ": a pipe carries one way; give both ends as fd:IN,OUT";
            return nullptr;
        }
        return open_fd_line(in, out, false, name, error);
    }
    return open_tty_line(name, error);
}

}  // namespace

std::unique_ptr<HostLine> open_host_line(const std::string& name, const HostLineOptions& options,
                                         std::string* error) {
    std::unique_ptr<HostLine> line = open_plain(name, error);
    if (!line) return line;
    // Stays valid while line changes hands below: moving a unique_ptr leaves the TelnetLine where
    // it is.
    TelnetLine* telnet = nullptr;
    if (options.telnet) {
        auto t = std::make_unique<TelnetLine>(std::move(line));
        telnet = t.get();
        line = std::move(t);
    }
    // Without telnet there is no terminal type to learn, so automatic then adds no converter and
    // the line stays CP437.
    if (options.charset == Charset::utf8) {
        line = std::make_unique<Utf8Line>(std::move(line), true);
    } else if (options.charset == Charset::automatic && telnet) {
        auto u = std::make_unique<Utf8Line>(std::move(line), false);
        u->choose_by_terminal_type(*telnet, terminal_type_wait_ms);
        line = std::move(u);
    }
    // The caller's keys are decoded last, from the CP437 the kit gets.
    return std::make_unique<KeyLine>(std::move(line));
}

}  // namespace platform
