// brainbrawl: the door. The sysop's monitor comes up first, then the kit's
// modules in their fixed order; the kit takes over the line, and the game
// runs until door_exit.
#include <unistd.h>

#include <string>
#include <string_view>

#include "doorkit/frame/door_exit.h"
#include "doorkit/frame/settings.h"
#include "doorkit/frame/startup.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "game/game_flow.h"
#include "platform/renderer.h"
#include "platform/runtime_error.h"
#include "platform/settings.h"

namespace {

// The local screen goes to LTLCONSOLE when set; else to the door's own
// terminal, unless that terminal may be the caller's line (a line set to
// "stdio"), in which case the door runs headless.
void open_sysop_console(int argc, char** argv) {
    const std::string tty = platform::console_tty();
    if (!tty.empty()) {
        platform::console_open(tty);
        return;
    }
    const bool local = argc > 1 && std::string_view(argv[argc - 1]) == "LOCAL";
    bool line_on_stdio = false;
    for (int n = 1; n <= 3; ++n) line_on_stdio = line_on_stdio || platform::com_line(n) == "stdio";
    if (local || (!line_on_stdio && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO))) platform::console_open("");
}

}  // namespace

int main(int argc, char** argv) {
    // A run-time error anywhere ends here, in the fatal path: "Runtime
    // error: N PC=SSSS:OOOO", $door.err, exit 99.
    try {
        open_sysop_console(argc, argv);
        kit::local_screen_init();
        kit::init_file_names(argc, argv);
        kit::flush_serial_queues();
        kit::close_debug_log();
        kit::door_startup();
        kit::door.program_name = "Brainbrawl 2.0";
        game::run_game();
    } catch (const platform::RuntimeError& e) {
        kit::fatal_runtime_error(e.code, e.address);
    }
}
