// Test helper: the kit's output path and line input on the local screen.
// Draws two status rows, scrolls coloured lines above them, reads a line
// and shows it back, then waits for a key.
#include <string>

#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/sysop_keys.h"
#include "platform/renderer.h"

namespace {

// Opens the full window first because both rows lie below window_bottom(), then restores the limit
// so that later output scrolls above them.
void draw_demo_status_rows() {
    kit::set_full_window();
    kit::set_status_attr();
    kit::set_cursor(1, kit::window_bottom() + 1);
    std::string r1 = " iodemo status row one";
    std::string r2 = " iodemo status row two";
    // Blanks fill the row to column 80: 22 characters of text plus 58. A text over 80 would wrap
    // the unsigned subtraction.
    kit::window_write(r1 + std::string(80 - r1.size(), ' '));
    kit::set_cursor(1, kit::window_bottom() + 2);
    // One blank fewer, 57, leaves the bottom row's last cell unwritten, since writing there can
    // scroll a text screen.
    kit::window_write(r2 + std::string(79 - r2.size(), ' '));
    kit::set_normal_attr();
    kit::set_window_limit(kit::window_bottom());
    kit::set_status_line_shown(true);
    kit::set_cursor(1, 1);
}

}  // namespace

int main() {
    platform::console_open("");
    kit::local_screen_init();
    kit::install_io_hooks();
    kit::door().no_caller = true;
    kit::door().kit_draws_local = true;
    kit::door().mode_letter = 'K';
    kit::pcb_sys().set_display(true);
    kit::pcb_sys().set_caller_alarm(true);
    kit::set_graphics_mode(true);
    kit::clear_window();
    draw_demo_status_rows();

    for (int i = 1; i <= 30; ++i) {
        std::string n = std::to_string(i);
        switch (i % 3) {
            case 0: kit::show_red("Red line " + n); break;
            case 1: kit::show_green("Green line " + n); break;
            default: kit::show_cyan("Cyan line " + n); break;
        }
        kit::display_newline();
    }
    kit::show_yellow("Your name? ");
    std::string name;
    kit::input_line(name, 30);
    kit::display_newline();
    kit::show_magenta("Hello, " + name + "!");
    kit::display_newline();
    kit::show_white("Press any key");
    // Holds the finished screen until a key arrives; the console closes straight after.
    kit::get_key();
    platform::console_close();
    return 0;
}
