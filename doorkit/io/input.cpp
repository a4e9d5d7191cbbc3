#include "doorkit/io/input.h"

namespace kit {

bool must_end = false;
bool last_key_remote = false;
bb::PString<255> saved_prompt;
bb::PString<255> command_line;
std::int16_t last_warned_minutes = 99;

std::uint8_t get_key() { return key_no_more_input; }
bool key_ready() { return false; }
void input_line(std::string& buffer, int) { buffer.clear(); }
void add_input_char(std::string&, int, std::uint8_t) {}
std::uint8_t filter_input_char(std::uint8_t ch) { return ch; }
void ask(std::string_view, std::string_view) {}
void read_command_line(int) {}
void erase_current_line(int) {}
void redisplay_prompt() {}
void force_redisplay() {}
void disconnect_warning() {}
void check_carrier() {}
void keyboard_time_expired() {}
bool input_file_open() { return false; }
bool open_input_file(const std::string&) { return false; }
void close_input_file() {}

}  // namespace kit
