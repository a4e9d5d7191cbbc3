// The maintenance program's start-up, main menu and exit.
#pragma once
#include <string>

namespace maint {

// Clears the screen, hides the cursor, opens the player file (creating it
// with a message when missing) and the five question files (a missing one
// stops the program with its line and exit code 0).
void open_data_files();
// Draws the menu, reads one key and runs the chosen operation.
void maint_menu();
[[noreturn]] void maint_exit();

// The menu's count line: " 12 User Records on File ".
std::string record_count_title(long count);

// Ends the program with exit_code: throws ProgramEnd, which brainmaint's
// main turns into the restored terminal (the last screen left readable)
// and the exit code.
struct ProgramEnd {
    int exit_code;
};
[[noreturn]] void maint_stop(int exit_code);

}  // namespace maint
