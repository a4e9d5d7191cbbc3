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

constexpr const char* kUsage =
    "Usage: brainbrawl CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]\n"
    "       brainbrawl --help | --version\n"
    "\n"
    "The Brainbrawl trivia door. A BBS starts it for a caller on line; the sysop\n"
    "starts it with LOCAL to play at the console. The current directory holds the\n"
    "question files, the player file and the activity log.\n"
    "\n"
    "  CONFIG_FILE  a configuration file, of which only the first letter of the\n"
    "               first line counts, or NONE for none\n"
    "  SYSTEM_DIR   PCBoard's directory with PCBOARD.SYS and PCBOARD.DAT: a DOS\n"
    "               name such as C:\\PCB (the drive set by LTLDRIVE_C) or a Linux path\n"
    "  MODE         optional; only its first letter counts: - (the default) or N\n"
    "               end the call when its time is over, R and G never do, G logs\n"
    "               a forced log-off as \"Off Automatically\"; a two-letter MODE\n"
    "               ending in G (-G, RG) also turns the More: prompts off\n"
    "  LOCAL        as the last argument: a local run at the console, no caller\n"
    "               and no PCBOARD.SYS\n"
    "\n"
    "Exit status: 0 when the caller goes back to the board or was logged off,\n"
    "99 on a fatal error (written to $door.err). The sysop guide docs/sysop.md\n"
    "and docs/settings.md give the LTL settings.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("brainbrawl (Brainbrawl 2.0), door kit Lintel 3.1\xC3\x9F of 09-22-89");
        return 0;
    }
    open_sysop_console(argc, argv);
    kit::local_screen_init();
    kit::init_file_names(argc, argv);
    kit::init_serial_queues();
    kit::close_debug_log();
    kit::door_startup();
    kit::door.program_name = "Brainbrawl 2.0";
    game::run_game();
}
