// What PCBOARD.DAT gives a PCBoard door, for a board that writes DOOR32.SYS
// or DOOR.SYS and has no PCBOARD.DAT: defaults from the caller description,
// and a small optional settings file of NAME = value lines over them.
#pragma once
#include <string>
#include <string_view>

#include "doorkit/base/drop_files.h"
#include "doorkit/base/pcboard.h"

namespace kit {

// The values a board without PCBOARD.DAT stands on: no caller log, no node
// status file, no log-off screen, no macros, no event, a keyboard time-out
// of 5 minutes, every character let through, the board's name from
// DOOR32.SYS, the node number from the drop file, the caller's line as
// COM1 unless the call is local.
PcbDat drop_board_defaults(const DropCaller& caller);

// Applies a settings file over dat. Names, in any letter case:
//   SYSOP, BOARD_NAME, CALLER_LOG, NODE_STATUS, LOGOFF_SCREEN,
//   NETWORKED (yes/no), KEYBOARD_TIMEOUT (minutes, 0 none),
//   ALL_CHARACTERS (yes/no), MACRO1 .. MACRO10.
// Blank lines and lines starting with "#" or ";" are comments. On a fault
// the error names the line; dat may then be half done.
bool apply_drop_settings(std::string_view bytes, PcbDat& dat, std::string* error);

}  // namespace kit
