/*
 * Writes flowing text through the console, places the cursor and reads the menu keys through
 * read_sysop_key. The colour set by text_colors stays in the console, where clear_screen and the
 * Esc glyph pick it up, so it has to be set before them.
 */
#include "maint/text_output.h"

#include "maint/screen_toolkit.h"
#include "maint/sysop_wait.h"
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

namespace {

// The text output draws an Esc as its glyph: a stored name must not start
// an ANSI sequence on the sysop's screen.
void write_esc_glyph() {
    auto& s = platform::screen();
    const int col = s.cursor_col(), row = s.cursor_row();
    s.write_char(col, row, 27, platform::console().attr());
    // The last column has no cell to its right, so there a line end moves the cursor on.
    if (col < platform::TextScreen::cols - 1)
        s.set_cursor(col + 1, row);
    else
        platform::console_write("\r\n");
}

}  // namespace

void write_text(std::string_view cp437) {
    // Each pass removes the text up to and including one Esc, so the loop ends with an Esc-free
    // rest.
    for (std::size_t esc; (esc = cp437.find('\x1b')) != std::string_view::npos;) {
        platform::console_write(cp437.substr(0, esc));
        write_esc_glyph();
        cp437.remove_prefix(esc + 1);
    }
    platform::console_write(cp437);
}

void write_line(std::string_view cp437) {
    write_text(cp437);
    platform::console_write("\r\n");
}

void wait_key() { (void)read_sysop_key(); }

std::uint8_t read_menu_key() { return read_sysop_key().ch; }

}  // namespace maint
