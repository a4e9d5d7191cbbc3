// The maintenance program's one wait for the sysop: keys come only from the
// terminal it runs at, so a terminal that goes away ends the program.
#pragma once
#include <string>

#include "platform/keyboard.h"

namespace maint {

// From now on, losing the terminal (its window closed, the line hung up,
// with SIGHUP ignored) closes the data files and ends the program with
// exit code 1. Without it (the headless tests) the keyboard is whatever
// the test scripts.
void require_terminal();

// The screens are 80 x 25. On a smaller terminal this says so in place of
// the screen and waits, dropping the keys typed blind, until the terminal
// is large enough; then the screen comes back as it was. Every wait below
// does it first, so a resize is answered while the program waits.
void wait_until_terminal_fits();
bool terminal_fits();
std::string too_small_notice(int rows, int cols, int line);   // line 1 or 2

// Blocks until input may be there (or timeout_ms passes); callers look again.
void wait_for_sysop(int timeout_ms);
// Blocks until a key is there and reads it.
platform::Key read_sysop_key();

}  // namespace maint
