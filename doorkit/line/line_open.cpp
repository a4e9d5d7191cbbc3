#include "doorkit/line/line_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_line_open.h"
#include "platform/settings.h"

namespace kit {

namespace {

bool descriptor_open(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

enum class Carrier { terminal, socket, pipe, other };

Carrier carrier_of(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return Carrier::other;
    if (S_ISSOCK(st.st_mode)) return Carrier::socket;
    if (S_ISFIFO(st.st_mode)) return Carrier::pipe;
    if (S_ISCHR(st.st_mode) && ::isatty(fd)) return Carrier::terminal;
    return Carrier::other;
}

// DOOR32.SYS's comm handle: a descriptor that carries a caller both ways
// (a terminal or a socket), or -1 for the caller on standard I/O, where a
// pipe pair will do too. Anything else (/dev/null, a file) would play to
// nobody and record a play for a caller who never was.
bool check_comm_handle(int handle, std::string* error) {
    const std::string field = "DOOR32.SYS line 2 (the comm handle) ";
    if (handle == stdio_handle) {
        for (int fd : {0, 1}) {
            if (descriptor_open(fd) && carrier_of(fd) != Carrier::other) continue;
            *error = field + "is -1, the caller on standard I/O, but standard " +
                     (fd == 0 ? "input" : "output") + " is not a terminal, socket or pipe";
            return false;
        }
        return true;
    }
    if (!descriptor_open(handle)) {
        *error = field + "names descriptor " + std::to_string(handle) + ", which is not open";
        return false;
    }
    const Carrier kind = carrier_of(handle);
    if (kind != Carrier::terminal && kind != Carrier::socket) {
        *error = field + "names descriptor " + std::to_string(handle) +
                 (handle == 0 ? " (standard input)" : "") + ", which is not a terminal or socket";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<platform::HostLine> open_port_line(int port_index, std::string* why) {
    return platform::open_host_line(platform::com_line(port_index + 1),
                                    {.telnet = platform::telnet_line(), .charset = platform::caller_charset()},
                                    why);
}

// DOOR32.SYS hands over a descriptor or standard I/O, DOOR.SYS a caller on
// standard I/O unless the sysop named the port's line; --connect replaces
// either with the board's port. Telnet is spoken where comm type 2 says so
// on a socket: a board that gives the door a terminal sits between it and
// the caller's client.
std::unique_ptr<platform::HostLine> open_drop_line(const DropCaller& c, const DropLineRequest& request,
                                                   bool* on_stdio, std::string* error) {
    *on_stdio = false;
    if (c.local()) return nullptr;
    platform::HostLineOptions options;
    options.charset = request.utf8 ? platform::Charset::utf8 : platform::caller_charset();
    std::string name;
    if (!request.connect.empty()) {
        name = "tcp:" + request.connect;
        options.telnet = c.format == DropFormat::door32_sys ? c.line == LineKind::telnet : platform::telnet_line();
    } else if (c.format == DropFormat::door32_sys) {
        if (!check_comm_handle(c.comm_handle, error)) return nullptr;
        name = c.comm_handle == stdio_handle ? "stdio" : "fd:" + std::to_string(c.comm_handle);
        const int fd = c.comm_handle == stdio_handle ? 0 : c.comm_handle;
        options.telnet = c.line == LineKind::telnet && carrier_of(fd) == Carrier::socket;
        *on_stdio = c.comm_handle == stdio_handle || c.comm_handle == 0 || c.comm_handle == 1;
    } else {
        name = platform::com_line_given(c.com_port);
        if (name.empty()) name = "stdio";
        options.telnet = platform::telnet_line();
        *on_stdio = name == "stdio";
    }
    if (request.telnet) options.telnet = true;
    if (request.raw) options.telnet = false;
    std::string why;
    auto line = platform::open_host_line(name, options, &why);
    if (!line) *error = "the caller's line " + name + " cannot be opened: " + why;
    return line;
}

}  // namespace kit
