/*
 * Runs the league tool on the arguments after the program name.
 */
#include <iostream>
#include <string>
#include <vector>

#include "league/tool.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return league::run_brainleague(args, std::cout, std::cerr);
}
