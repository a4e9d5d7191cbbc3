// The data tool's command line, callable in-process for tests.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace tools {

// args excludes the program name. Exit status: 0 done, 1 refused or failed
// (nothing written), 2 wrong usage.
int run_brainq(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tools
