/*
 * Passes the arguments after the program name to run_brainq and exits with its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/brainq.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tools::run_brainq(args, std::cout, std::cerr);
}
