#include "maint/sysop_wait.h"

#include <cstdio>

#include "maint/data_files.h"
#include "maint/maint_menu.h"
#include "platform/renderer.h"
#include "platform/wait.h"

namespace maint {

namespace {

bool terminal_required = false;

// With no terminal there is no key to wait for, ever.
void stop_if_terminal_gone() {
    if (!terminal_required || !platform::console_is_headless()) return;
    close_question_files();
    close_player_file();
    std::fputs("brainmaint: the terminal is gone\n", stderr);
    maint_stop(1);
}

}  // namespace

void require_terminal() { terminal_required = true; }

void wait_for_sysop(int timeout_ms) {
    stop_if_terminal_gone();
    platform::wait_for_input(timeout_ms);
    stop_if_terminal_gone();
}

platform::Key read_sysop_key() {
    for (;;) {
        stop_if_terminal_gone();
        // Headless, the keys are a test's script, which knows its own end.
        if (platform::key_available() || platform::console_is_headless()) return platform::read_key();
        wait_for_sysop(-1);
    }
}

}  // namespace maint
