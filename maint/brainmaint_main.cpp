// brainmaint: the sysop's maintenance program for the player file and the
// question files in the current directory.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "maint/data_files.h"
#include "maint/field_entry.h"
#include "maint/line_editor.h"
#include "maint/maint_menu.h"
#include "maint/screen_toolkit.h"
#include "maint/sysop_wait.h"
#include "platform/console.h"
#include "platform/renderer.h"
#include "platform/runtime_error.h"

namespace {

constexpr const char* kUsage =
    "Usage: brainmaint\n"
    "       brainmaint --help | --version\n"
    "\n"
    "The Brainbrawl maintenance program, run by the sysop at a terminal in the\n"
    "door directory: lists, adds and deletes the players of BRNBPLYR.DAT, and lists\n"
    "and edits the questions of TV.DAT, SPORTS.DAT, GEOG.DAT, HIST.DAT and\n"
    "MUSIC.DAT. It takes no other arguments.\n";

}  // namespace

// Opens the console, starts the modules in turn and shows the menu until an exception ends the
// loop. Both handlers give the terminal back first and then return the code the exception carries.
int main(int argc, char** argv) {
    // Answered before console_open, so it works without a terminal.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("brainmaint (Brainbrawl 2.0)");
        return 0;
    }
    if (!platform::console_open("")) {
        std::fprintf(stderr, "brainmaint: needs a terminal (run it at the console)\n");
        return 1;
    }
    // Covers ways out that pass no handler here, such as std::exit in io_fatal. After a handler
    // has closed the console this still runs at exit, so console_close must bear a second call.
    std::atexit(platform::console_close);
    try {
        maint::require_terminal();
        maint::wait_until_terminal_fits();
        // The screens are 80 x 25: a taller terminal scrolls text at row 25 too.
        platform::console().set_scroll_bottom(24);
        maint::screen_startup();
        maint::mouse_startup();
        maint::field_entry_startup();
        maint::open_data_files();
        // The loop has no end condition: leaving the program means throwing ProgramEnd or exiting.
        for (;;) maint::maint_menu();
    } catch (const maint::ProgramEnd& end) {
        platform::console_close();
        return end.exit_code;
    } catch (const platform::RuntimeError& e) {
        // The console is closed before the report is written, so that the text lands on the
        // restored terminal.
        platform::console_close();
        std::fprintf(stderr, "%s\n", maint::io_error_report(e).c_str());
        std::fflush(stderr);
        return e.code;
    }
}
