#include "maint/text_output.h"

#include "maint/screen_toolkit.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace maint {

void text_colors(int fg, int bg) { platform::console().set_attr(make_attr(fg, bg)); }

void clear_screen() {
    auto& s = platform::screen();
    s.clear(platform::console().attr());
    s.set_cursor(0, 0);
}

void goto_xy(int col, int row) { platform::screen().set_cursor(col - 1, row - 1); }

void write_text(std::string_view cp437) { platform::console_write(cp437); }

void write_line(std::string_view cp437) {
    platform::console_write(cp437);
    platform::console_write("\r\n");
}

void wait_key() { (void)platform::read_key(); }

std::uint8_t read_menu_key() { return platform::read_key().ch; }

}  // namespace maint
