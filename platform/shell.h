#pragma once
// The command processor (DOS's program execution of COMSPEC): run on the
// sysop's terminal, never on the caller's line, with the terminal handed
// back to it meanwhile.
#include <functional>
#include <string>

namespace platform {

// COMSPEC, else SHELL, else /bin/sh; an empty COMSPEC counts as unset.
std::string command_processor(const std::string& comspec);

// Runs the program with an empty command line on the sysop's terminal and
// waits for it, calling while_waiting between short waits (the caller's
// line is serviced there). False when it could not run: headless (no
// terminal to give it), fork failed, or the program could not be started.
bool run_command_processor(const std::string& path, const std::function<void()>& while_waiting);

}  // namespace platform
