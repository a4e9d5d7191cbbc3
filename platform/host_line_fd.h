#pragma once
// Host lines over descriptors: a tty opened by path, or descriptors the
// program inherited (a socket, a tty, a pipe pair, standard I/O).
//
// Every read and write is non-blocking. An inherited tty or pipe is opened
// afresh through /proc/self/fd, so that O_NONBLOCK stays ours and the board
// or the shell sharing the descriptor never sees it; where that fails the
// flag is set on the shared descriptor and put back at close. Sockets need
// neither: every call says MSG_DONTWAIT, and MSG_NOSIGNAL keeps SIGPIPE away.
// A write into a pipe whose reader is gone would raise SIGPIPE: the line
// blocks the signal around such a write and takes the pending one away, so
// no program setting is needed (ignoring SIGPIPE does no harm either).
//
// A tty is put in raw mode (host_line_raw_mode) and given back its own
// settings when the line closes. Once carrier is gone for good (the other
// end closed, an error), in_fd() and out_fd() are -1: there is nothing more
// to wait for on them.
#include <memory>
#include <string>

#include "platform/host_line.h"

namespace platform {

// A tty device by path: a serial port, a USB serial adapter, the slave side
// of a pty. Null and a message in *error when it cannot be opened or is not
// a terminal.
std::unique_ptr<HostLine> open_tty_line(const std::string& path, std::string* error);

// Inherited descriptors: in_fd for input, out_fd for output (the same one
// for a socket or a tty). stdio says they are standard input and output,
// which a hang-up points at /dev/null rather than closes. name is what
// name() returns.
std::unique_ptr<HostLine> open_fd_line(int in_fd, int out_fd, bool stdio, const std::string& name,
                                       std::string* error);

// For fatal-signal handlers: every tty a line holds in raw mode gets the
// board's settings back. Async-signal-safe; safe to call more than once.
void host_lines_restore_ttys();

}  // namespace platform
