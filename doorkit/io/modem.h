// The modem behind the caller's line, talked to through the line driver:
// taken off the hook after a call, its replies read as lines of text.
#pragma once
#include <string>

namespace kit {

void modem_off_hook();
// A line of at least two characters; empty when none came before the next second.
std::string read_modem_reply();

}  // namespace kit
