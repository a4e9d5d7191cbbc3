#include "maint/screen_toolkit.h"

namespace maint {

std::uint16_t video_segment = colour_segment;
std::uint8_t adapter_type = adapter_vga;
bool snow_check = false;

void screen_startup() {}
std::uint8_t detect_adapter() { return adapter_vga; }
std::uint8_t make_attr(int fg, int bg) { return static_cast<std::uint8_t>(fg | (bg << 4)); }
void write_at(int, int, int, int, std::string_view) {}
void write_centered(int, int, int, int, int, std::string_view) {}
std::string repeat_char(int count, char ch) { return std::string(count >= 1 && count <= 80 ? count : 1, ch); }
void fill_region(int, int, int, int, int, int) {}
void draw_frame(int, int, int, int, int, int, int) {}
void draw_box(int, int, int, int, int, int, int) {}
void save_screen_strip(int, int, int, int, std::uint16_t*) {}
void restore_screen_strip(int, int, int, int, const std::uint16_t*) {}
void cursor_normal() {}
void cursor_insert() {}
void cursor_hidden() {}
void beep() {}
std::string right_text(std::string_view text, int) { return std::string(text); }
std::string left_text(std::string_view text, int) { return std::string(text); }
std::string upper_text(std::string_view text) { return std::string(text); }
std::string int_to_text(std::int32_t n) { return std::to_string(n); }
std::string real_to_text(double, int) { return "0"; }
std::int16_t text_to_int(std::string_view) { return 0; }
double text_to_real(std::string_view) { return 0; }
void wait_for_retrace() {}

}  // namespace maint
