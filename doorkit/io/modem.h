// The modem behind the caller's line, talked to through the line driver:
// taken off the hook after a call, its replies read as lines of text.
#pragma once

namespace kit {

void modem_off_hook();
void read_modem_reply();   // into command_line; empty when none came before the next second

}  // namespace kit
