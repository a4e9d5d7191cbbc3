// brainbrawl: the door. The sysop's monitor comes up first, then the kit's
// modules in their fixed order; the kit takes over the line, and the game
// runs until door_exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/base/settings.h"
#include "doorkit/frame/door_exit.h"
#include "doorkit/frame/drop_startup.h"
#include "doorkit/frame/startup.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "game/game_flow.h"
#include "platform/renderer.h"
#include "platform/runtime_error.h"
#include "platform/settings.h"

namespace {

bool own_terminal() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

// A local run is played on the sysop's terminal: LTLCONSOLE's, or the
// door's own. Without one, or on one whose type cannot be drawn on, it
// would run headless (or on a blank screen that only echoes the keys)
// until the keyboard time-out and record a play nobody made.
void stop_without_a_terminal(int code, const char* refusal) {
    const char* term = std::getenv("TERM");
    const std::string_view type = term ? term : "";
    if (platform::console_tty().empty() && !own_terminal()) {
        std::fprintf(stderr, "brainbrawl: a local run needs a terminal to show its screen, and standard input\n"
                     "and output are not one. Start it at a terminal, or name one in LTLCONSOLE.\n%s",
                     refusal);
        std::exit(code);
    }
    if (!type.empty() && type != "dumb") return;
    std::fprintf(stderr, "brainbrawl: a local run needs a terminal to show its screen, and TERM %s.\n"
                 "Set TERM to the terminal's type (for example TERM=xterm) and start again.\n%s",
                 type.empty() ? "is not set" : "is \"dumb\"", refusal);
    std::exit(code);
}

void stop_without_a_terminal_type() { stop_without_a_terminal(99, ""); }

// A line on standard I/O: the door's terminal is the caller's line unless
// PCBOARD.SYS says the call is local, which only start-up reads.
void open_console_once_caller_known() {
    if (!kit::door().no_caller || !own_terminal()) return;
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
    "       brainbrawl --dropfile PATH [--settings FILE] [--telnet | --raw]\n"
    "                  [--connect HOST:PORT] [--utf8] [--handle]\n"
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
    "Boards that write DOOR32.SYS or DOOR.SYS instead of PCBOARD.SYS (options in\n"
    "any order):\n"
    "  --dropfile PATH  the DOOR32.SYS or DOOR.SYS the board wrote for this call;\n"
    "               DOOR32.SYS's comm handle is the caller's socket or tty, -1 the\n"
    "               caller on standard input and output, as a DOOR.SYS caller is\n"
    "  --settings FILE  optional NAME = value lines: SYSOP, BOARD_NAME, CALLER_LOG,\n"
    "               NODE_STATUS, LOGOFF_SCREEN, NETWORKED, KEYBOARD_TIMEOUT,\n"
    "               ALL_CHARACTERS, MACRO1..MACRO10\n"
    "  --telnet     the line is a raw telnet connection (a socket of DOOR32.SYS\n"
    "               comm type 2 always is)\n"
    "  --raw        the line carries plain bytes: no telnet, whatever the file says\n"
    "  --connect HOST:PORT  the caller's line is a connection to this port, which\n"
    "               the board listens on for the door (e.g. 127.0.0.1:4123)\n"
    "  --utf8       the caller's terminal works in UTF-8, not CP437\n"
    "  --handle     the caller's handle, not the real name, is the player's name\n"
    "Nothing is written back to such a board. An unknown option, a drop file or\n"
    "settings file that cannot be read, or a caller's line that cannot be used is\n"
    "refused with exit status 1 before anything is shown or written.\n"
    "\n"
    "Exit status: 0 when the caller goes back to the board or was logged off,\n"
    "99 on a fatal error (written to $door.err). The sysop guide docs/sysop.md\n"
    "and docs/settings.md give the LTL settings.\n";

// A drop-file run: the local screen goes to LTLCONSOLE, else to the door's
// own terminal unless the caller's line is standard I/O.
void open_sysop_console_for_drop_run() {
    const bool local = kit::drop_caller_local();
    if (local) stop_without_a_terminal(kit::exit_code_refused, "The call is refused; nothing was written.\n");
    const std::string tty = platform::console_tty();
    if (!tty.empty())
        platform::console_open(tty);
    else if (local || (!kit::drop_line_on_stdio() && own_terminal()))
        platform::console_open("");
}

int run_from_drop_file(const std::vector<std::string>& args) {
    kit::DropCommand cmd;
    std::string error;
    if (!kit::parse_drop_command(args, cmd, &error)) {
        std::fprintf(stderr, "brainbrawl: %s\n\n%s", error.c_str(), kUsage);
        return kit::exit_code_refused;
    }
    if (!kit::prepare_drop_run(cmd, &error)) {
        std::fprintf(stderr, "brainbrawl: %s\nThe call is refused; nothing was written.\n", error.c_str());
        return kit::exit_code_refused;
    }
    open_sysop_console_for_drop_run();
    kit::local_screen_init();
    kit::init_drop_file_names();
    kit::init_serial_queues();
    kit::close_debug_log();
    kit::door_startup();
    kit::door().program_name = "Brainbrawl 2.0";
    game::run_game();
    return 0;
}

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
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A run-time error anywhere ends here, in the fatal path: "Runtime
    // error: N PC=SSSS:OOOO", $door.err, exit 99.
    try {
        if (kit::is_drop_command(args)) return run_from_drop_file(args);
        open_sysop_console(argc, argv);
        kit::local_screen_init();
        kit::init_file_names(argc, argv);
        kit::init_serial_queues();
        kit::close_debug_log();
        kit::door_startup();
        kit::door().program_name = "Brainbrawl 2.0";
        game::run_game();
    } catch (const platform::RuntimeError& e) {
        kit::fatal_runtime_error(e.code, e.address);
    }
}
