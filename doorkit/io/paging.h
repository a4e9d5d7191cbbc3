// Page stops ("More:"), display files with colour and language variants,
// the first word of an answer, and two steps of the fatal path.
#pragma once
#include <cstdint>
#include <string_view>

#include "shared/pstring.h"

namespace kit {

// The paging state as a fresh process has it.
void reset_paging_state();

// The first word of the answer and its number, owned here.
const bb::PString<128>& command_word();
void set_command_word(std::string_view text);
std::int16_t command_number();
void set_command_number(std::int16_t value);
// The log-off screen is on its way: a forced log-off always has the
// must-end flag set, and the screen is shown all the same.
bool showing_logoff_screen();
void set_showing_logoff_screen(bool value);

// "(12 used, 48 left) " or "(48 left) " in colour.
void show_time_left(bool with_used);
bool more_check();                                  // true: stop output now
void display_file(std::string_view name, int mode);
void display_file_plain(std::string_view name);
void first_word();
[[noreturn]] void fail_cant_open();
void fifteen_second_pause();

}  // namespace kit
