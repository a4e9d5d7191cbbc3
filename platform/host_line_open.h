#pragma once
// The one way to a host line: from the name a setting gives it.
#include <memory>
#include <string>

#include "platform/host_line.h"
#include "platform/host_line_utf8.h"

namespace platform {

struct HostLineOptions {
    bool telnet = false;  // speak telnet on the line (LTLTELNET)
    // The caller's character set (LTLUTF8). automatic: UTF-8 when a telnet
    // client names a terminal type that wants it, CP437 otherwise.
    Charset charset = Charset::cp437;
};

// name is one of
//   a device path   "/dev/ttyS0", "/dev/ttyUSB0", "/dev/pts/3": a tty
//   "fd:N"          an inherited socket or tty, used both ways
//   "fd:N,M"        an inherited pipe pair: input on N, output on M
//   "stdio"         standard input and output (a tty, pipes, a socket)
//   "tcp:HOST:PORT" a connection the door makes to a port the board listens
//                   on (HOST a name, an IPv4 address or [an IPv6 one])
// Null, with a message in *error, when the line cannot be opened. An
// automatic charset on a telnet line waits up to terminal_type_wait_ms for
// the client's terminal type.
inline constexpr int terminal_type_wait_ms = 1500;
std::unique_ptr<HostLine> open_host_line(const std::string& name, const HostLineOptions& options,
                                         std::string* error);

}  // namespace platform
