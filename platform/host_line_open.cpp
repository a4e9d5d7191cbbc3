/*
 * Turns a line's name into an open descriptor line and stacks the requested protocol layers on it.
 * The form of the name picks the opener, and a failure there is returned before any layer is
 * built. Telnet goes directly on the descriptor line and UTF-8 outside it, so the character set
 * layer sees text with the telnet commands already removed.
 */
#include "platform/host_line_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/host_line_fd.h"
#include "platform/host_line_telnet.h"

namespace platform {

namespace {

// A descriptor number: digits only, no sign, no spaces.
bool parse_fd(const std::string& s, int* fd) {
    // Nine digits at most keep the value, up to 999999999, within an int, so atoi cannot overflow.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    *fd = std::atoi(s.c_str());
    return true;
}

bool is_fifo(int fd) {
    struct stat st{};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

std::unique_ptr<HostLine> open_plain(const std::string& name, std::string* error) {
    if (name.empty()) {
        if (error) *error = "no line named";
        return nullptr;
    }
    if (name == "stdio") return open_fd_line(0, 1, true, name, error);
    if (name.rfind("fd:", 0) == 0) {
        const std::string rest = name.substr(3);
        const std::size_t comma = rest.find(',');
        int in = -1, out = -1;
        // "fd:3" gives 3 for both ways, "fd:3,4" gives in 3 and out 4. "fd:3," and "fd:3,4,5"
        // fail, since parse_fd() refuses an empty part and a second comma.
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
    TelnetLine* telnet = nullptr;
    if (options.telnet) {
        auto t = std::make_unique<TelnetLine>(std::move(line));
        // The plain pointer stays good after the moves below: they pass on ownership, and the
        // object itself does not move.
        telnet = t.get();
        line = std::move(t);
    }
    if (options.charset == Charset::utf8) return std::make_unique<Utf8Line>(std::move(line), true);
    if (options.charset == Charset::automatic && telnet) {
        auto u = std::make_unique<Utf8Line>(std::move(line), false);
        u->choose_by_terminal_type(*telnet, terminal_type_wait_ms);
        return u;
    }
    return line;
}

}  // namespace platform
