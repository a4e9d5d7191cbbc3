// The league program's command line, callable in-process for tests.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "platform/runtime_error.h"

namespace league {

// args excludes the program name. Exit status: 0 done (refused packets
// are done too: they are logged and moved aside), 1 failed, 2 wrong usage.
int run_brainleague(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A failed file operation of records/ in words, naming the file.
std::string failure_text(const platform::RuntimeError& e);

}  // namespace league
