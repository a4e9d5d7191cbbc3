// The printer of PCBOARD.DAT, and the echo of the output to it (the
// sysop's Alt-P), which a printer time-out turns off.
#pragma once
#include <string_view>

namespace kit {

bool printer_echo();
void set_printer_echo(bool on);

// Up to 128 bytes to the printer of PCBOARD.DAT; a time-out turns the
// printer off (PCBOARD.SYS and the echo of the output).
void print_text(std::string_view text);

}  // namespace kit
