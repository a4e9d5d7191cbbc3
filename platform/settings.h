#pragma once
// The LTL environment settings: what DOS had in hardware and the platform
// must be told on Linux. Read here and nowhere else; each call reads the
// environment afresh.
#include <string>

#include "platform/host_line_utf8.h"

namespace platform {

// The host line behind COM1..COM3: a device path, "fd:N", "stdio" or
// "tcp:HOST:PORT".
// Default /dev/ttyS0 .. /dev/ttyS2.
std::string com_line(int n);
// The same when the sysop set it; empty when unset.
std::string com_line_given(int n);

// Whether the caller's line speaks telnet (LTLTELNET=ON, any letter case):
// a raw telnet connection handed over as fd:N or on standard I/O.
bool telnet_line();

// The caller's character set (LTLUTF8): "ON" UTF-8, "OFF" CP437, "AUTO" or
// unset (or anything else) automatic; any letter case.
Charset caller_charset();

// The Linux directory a DOS drive letter stands for (LTLDRIVE_C ...), without
// a trailing slash except for "/" itself. Default "/".
std::string drive_dir(char letter);

// The device or file behind printer n (LTLPRN1..3). Default /dev/lp0 .. /dev/lp2.
std::string printer_path(int n);

// How long a caller's line may take none of the waiting output before the
// call counts as lost (LTLSTALL, whole seconds 1..3600), in milliseconds.
// Default 60 seconds; anything else given counts as unset.
constexpr int default_output_stall_ms = 60000;
int output_stall_ms();

// How long a caller's carrier may be gone before the call counts as lost
// (LTLGRACE, whole seconds 0..60), in milliseconds: a carrier back within
// it keeps the call. Default 2 seconds; anything else given counts as unset.
constexpr int default_carrier_grace_ms = 2000;
int carrier_grace_ms();

// How long a hang-up waits, once the output is sent, before it drops DTR
// (LTLHANGUP, whole seconds 0..60), in milliseconds; -1 when unset (or
// anything else given): 2 seconds, 5 where the connect speed differs from
// the modem's opening speed.
int hangup_wait_ms();

// The terminal that shows the local screen when the caller is on standard
// I/O (LTLCONSOLE). Empty: none, headless.
std::string console_tty();

}  // namespace platform
