#pragma once
// The DOS console stand-in: bytes written here go through the ANSI.SYS
// interpreter into the local TextScreen (and so to the renderer when there
// is one). BEL rings the sysop's terminal bell.
#include <string_view>

#include "platform/ansi_console.h"

namespace platform {

void console_write(std::string_view cp437_bytes);
AnsiConsole& console();     // the interpreter over screen()

}  // namespace platform
