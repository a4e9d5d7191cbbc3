// Names and other texts that come from a board's files (PCBOARD.SYS, the
// USERS record, DOOR32.SYS, DOOR.SYS, the node status file) as the programs
// keep and show them. The board's callers choose their own names: a name is
// shown on other callers' screens and written into the logs, so it holds no
// byte a terminal or a log reader would act on.
#pragma once
#include <string>
#include <string_view>

namespace bb {

// A byte no shown text keeps: the controls 0-31 and 127, and 255, the
// no-break space, which is telnet's IAC on a telnet line.
constexpr bool is_text_control(unsigned char c) { return c < 32 || c == 127 || c == 255; }

// Each such byte becomes a space; the length stays (fixed-width fields).
std::string without_controls(std::string_view text);

// PCBoard's form of a caller's name: controls become spaces, letters a-z
// capitals, runs of spaces one space, none at either end. "Ada  lovelace "
// is "ADA LOVELACE": one caller is one player whichever board, drop file
// or program wrote the name. Empty when nothing else is left.
std::string name_form(std::string_view name);

// The same without building the text: does `name` have the form already?
bool in_name_form(std::string_view name);

}  // namespace bb
