// doorprobe: the door kit's start-up and exit without a game, for the
// end-to-end tests of the frame. DOORPROBE picks what happens between
// door_startup and door_exit:
//   (unset)    wait for keys; "q" or the end of the call leaves through door_exit
//   runtime    a run-time error (200) escapes to the exit handler
//   segv       a bad memory access
//   terminate  std::terminate
//   fatal      door_fatal("probe fatal")
//   write      write lines for ever, never waiting
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "doorkit/frame/door_exit.h"
#include "doorkit/base/settings.h"
#include "doorkit/frame/startup.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "platform/renderer.h"
#include "platform/runtime_error.h"

namespace {

// Not null: UBSan stops a store through null before it faults.
volatile int* volatile nowhere = reinterpret_cast<volatile int*>(16);

void act(const std::string& what) {
    if (what == "runtime") platform::raise_runtime_error(200);
    if (what == "segv") *nowhere = 1;
    if (what == "terminate") std::terminate();
    if (what == "fatal") kit::door_fatal("probe fatal");
    if (what == "write")
        for (unsigned n = 0;; ++n) {
            kit::set_line_count(0);   // no page stops
            kit::display_line("line " + std::to_string(n));
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) platform::console_open("");
    kit::local_screen_init();
    kit::init_file_names(argc, argv);
    kit::init_serial_queues();
    kit::close_debug_log();
    kit::door_startup();
    kit::door().program_name = "Doorprobe";

    const char* what = std::getenv("DOORPROBE");
    kit::display_line("doorprobe ready");
    act(what ? what : "");
    for (;;) {
        std::uint8_t k = kit::get_key();
        if (k == kit::key_no_more_input || k == 'q') break;
        if (k == kit::key_nothing) continue;
        kit::display_line("key " + std::to_string(k));
    }
    kit::door_exit();
}
