// The printer of PCBOARD.DAT.
#pragma once
#include <string_view>

namespace kit {

// Up to 128 bytes to the printer of PCBOARD.DAT; a time-out turns the
// printer off (PCBOARD.SYS and the echo of the output).
void print_text(std::string_view text);

}  // namespace kit
