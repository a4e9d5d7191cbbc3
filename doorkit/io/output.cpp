#include "doorkit/io/output.h"

namespace kit {

bool graphics_mode = false;
bb::PString<8> color_codes[9] = {"0", "1;31", "1;32", "1;33", "1;34", "1;35", "1;36", "1;37", "0"};
bb::PString<8> last_color = "none";
std::int16_t line_count = 1;
bb::PString<255> current_line;
bb::PString<128> typeahead;
bool printer_echo = false;
bool status_line_shown = false;
bb::PString<65> macro_text_param;
std::uint16_t macro_number_param = 0;

void display_text(std::string_view) {}
void display_char(std::uint8_t ch) { display_text(std::string_view(reinterpret_cast<const char*>(&ch), 1)); }
void display_newline() { display_text("\r"); display_text("\n"); ++line_count; }
void display_line(std::string_view text) { display_text(text); display_newline(); }
void display_macro_text(std::string_view text) {
    std::string s(text.substr(0, 240));
    expand_macros(s);
    display_text(s);
}
void display_macro_line(std::string_view text) { display_macro_text(text); display_newline(); }
void display_spaces(int count) { if (count > 0) display_text(std::string(count, ' ')); }
void display_space() { display_text(" "); }
void display_bell() { display_char(7); }
void clear_screen() { display_text("\x1b[2J"); }
void clear_to_eol() { display_text("\x1b[K"); }

std::string color_escape(int) { return {}; }
std::string color_red() { return color_escape(1); }
std::string color_green() { return color_escape(2); }
std::string color_yellow() { return color_escape(3); }
std::string color_magenta() { return color_escape(5); }
std::string color_cyan() { return color_escape(6); }
std::string color_white() { return color_escape(7); }
std::string color_default() { return color_escape(8); }
void send_default_color() { display_text(color_escape(0)); }

void show_red(std::string_view t) { display_text(color_escape(1)); display_macro_text(t); }
void show_green(std::string_view t) { display_text(color_escape(2)); display_macro_text(t); }
void show_yellow(std::string_view t) { display_text(color_escape(3)); display_macro_text(t); }
void show_magenta(std::string_view t) { display_text(color_escape(5)); display_macro_text(t); }
void show_cyan(std::string_view t) { display_text(color_escape(6)); display_macro_text(t); }
void show_white(std::string_view t) { display_text(color_escape(7)); display_macro_text(t); }

void expand_macros(std::string&) {}
void print_text(std::string_view) {}
void abort_output() { line_count = line_count_abort; typeahead = ""; }
void open_debug_log() {}
void close_debug_log() {}
bool debug_log_open() { return false; }

}  // namespace kit
