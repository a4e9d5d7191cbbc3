// The console's ordinary text output as the maintenance screens use it: text
// colours, clearing, the cursor position, text that advances the cursor and
// scrolls, and the key waits of the menus.
#pragma once
#include <cstdint>
#include <string_view>

namespace maint {

void text_colors(int fg, int bg);
void clear_screen();                 // the whole screen in the text colours, cursor home
void goto_xy(int col, int row);      // from 1
void write_text(std::string_view cp437);
void write_line(std::string_view cp437 = {});

// Waits for one key and consumes it whole (an extended key included).
void wait_key();
// Waits for one key: its character, or 0 for an extended key.
std::uint8_t read_menu_key();

}  // namespace maint
