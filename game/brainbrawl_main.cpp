// brainbrawl: the door. The sysop's monitor comes up first, then the kit's
// modules in their fixed order; the kit takes over the line, and the game
// runs until door_exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/base/settings.h"
#include "doorkit/frame/startup.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "game/game_flow.h"
#include "platform/renderer.h"
#include "platform/settings.h"

namespace {

// A local run is played on the sysop's terminal; one whose type cannot be
// drawn on would leave a blank screen that only echoes the keys.
void stop_without_a_terminal_type() {
    const char* term = std::getenv("TERM");
    const std::string_view type = term ? term : "";
    if (!type.empty() && type != "dumb") return;
    std::fprintf(stderr, "brainbrawl: a local run needs a terminal to show its screen, and TERM %s.\n"
                 "Set TERM to the terminal's type (for example TERM=xterm) and start again.\n",
                 type.empty() ? "is not set" : "is \"dumb\"");
    std::exit(99);
}

bool own_terminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

// A line on standard I/O: the door's terminal is the caller's line unless
// PCBOARD.SYS says the call is local, which only start-up reads.
void open_console_once_caller_known() {
    if (!kit::door.no_caller || !own_terminal()) return;
    stop_without_a_terminal_type();
    if (platform::console_open("")) kit::local_screen_init();
}

// The local screen goes to LTLCONSOLE when set; else to the door's own
// terminal, unless that terminal may be the caller's line (a line set to
// "stdio"): then a local call still uses it, any other runs headless.
void open_sysop_console(int argc, char** argv) {
    const bool local = argc > 1 && std::string_view(argv[argc - 1]) == "LOCAL";
    if (local) stop_without_a_terminal_type();
    const std::string tty = platform::console_tty();
    if (!tty.empty()) {
        platform::console_open(tty);
        return;
    }
    bool line_on_stdio = false;
    for (int n = 1; n <= 3; ++n) line_on_stdio = line_on_stdio || platform::com_line(n) == "stdio";
    if (local || (!line_on_stdio && own_terminal()))
        platform::console_open("");
    else if (line_on_stdio)
        kit::set_caller_known_hook(open_console_once_caller_known);
}

}  // namespace

int main(int argc, char** argv) {
    open_sysop_console(argc, argv);
    kit::local_screen_init();
    kit::init_file_names(argc, argv);
    kit::flush_serial_queues();
    kit::close_debug_log();
    kit::door_startup();
    kit::door.program_name = "Brainbrawl 2.0";
    game::run_game();
}
