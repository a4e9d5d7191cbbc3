// brainmaint: the sysop's maintenance program for the player file and the
// question files in the current directory.
#include <cstdio>
#include <cstdlib>

#include "maint/data_files.h"
#include "maint/field_entry.h"
#include "maint/line_editor.h"
#include "maint/maint_menu.h"
#include "maint/screen_toolkit.h"
#include "maint/sysop_wait.h"
#include "platform/console.h"
#include "platform/renderer.h"

int main() {
    if (!platform::console_open("")) {
        std::fprintf(stderr, "brainmaint: needs a terminal (run it at the console)\n");
        return 1;
    }
    std::atexit(platform::console_close);
    maint::require_terminal();
    maint::wait_until_terminal_fits();
    maint::set_before_io_stop(platform::console_close);
    // The screens are 80 x 25: a taller terminal scrolls text at row 25 too.
    platform::console().set_scroll_bottom(24);

    maint::screen_startup();
    maint::mouse_startup();
    maint::field_entry_startup();
    maint::open_data_files();
    for (;;) maint::maint_menu();
}
