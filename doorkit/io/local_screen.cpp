#include "doorkit/io/local_screen.h"

namespace kit {

int window_bottom = 23;
int window_limit = 25;
std::uint8_t text_attr = 0x07;
bool fast_console_output = true;

void local_screen_init() {}
void set_full_window() { window_limit = window_bottom + 2; }
void set_window_limit(int row) { window_limit = row; }
void set_cursor(int, int) {}
int cursor_column() { return 1; }
int cursor_row() { return 1; }
void clear_window() {}
void clear_to_line_end() {}
void scroll_window() {}
void set_normal_attr() { text_attr = normal_attr; }
void set_status_attr() { text_attr = status_attr; }
void set_flag_attr() { text_attr = flag_attr; }
void fast_console_write(std::string_view) {}
void std_output_write(std::string_view) {}
void window_write(std::string_view) {}
bool local_key_pressed() { return false; }
std::uint8_t local_read_key() { return 0; }

}  // namespace kit
