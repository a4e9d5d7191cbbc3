// Where the caller's line comes from, in one place: the board's COM port
// (PCBOARD.DAT's port, behind LTLCOMn), or what a drop file hands over (a
// descriptor, standard I/O, the named port, or the board's TCP port).
#pragma once
#include <memory>
#include <string>

#include "doorkit/base/drop_files.h"
#include "platform/host_line.h"

namespace kit {

// The production line behind COM port index + 1, with the sysop's telnet
// and character-set settings; nullptr with why set when it cannot be opened.
std::unique_ptr<platform::HostLine> open_port_line(int port_index, std::string* why);

// A drop-file run's line, as the file and the command line describe it.
struct DropLineRequest {
    std::string connect;   // HOST:PORT the board listens on, or empty
    bool utf8 = false;     // the caller's terminal is UTF-8
    bool telnet = false;   // telnet whatever the file says
    bool raw = false;      // never telnet
};

// nullptr for a local caller (no line, *error empty) or with one line
// naming the fault in *error. *on_stdio: the line is the door's standard
// input or output.
std::unique_ptr<platform::HostLine> open_drop_line(const DropCaller& caller, const DropLineRequest& request,
                                                   bool* on_stdio, std::string* error);

}  // namespace kit
