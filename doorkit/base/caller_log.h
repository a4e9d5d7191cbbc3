// The caller log of PCBOARD.DAT (and the printer while PCBOARD.SYS has it
// on), and the shared-mode text append it is written with.
#pragma once
#include <string_view>

namespace kit {

// Appends data to a text file opened in shared mode (created when missing,
// a trailing end-of-file mark overwritten). False when it cannot be opened.
bool append_text_file(std::string_view path, std::string_view data);

// One line of the caller log: macros expanded, controls dropped, 62 wide.
void log_line(std::string_view text);

}  // namespace kit
