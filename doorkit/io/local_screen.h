// The sysop's screen: an output window above two status rows, the window
// writer for the kit's own local texts, the console path that mirrors the
// caller's output through the ANSI console, and the local keyboard.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/text_screen.h"

namespace kit {

// The window and the key state as a fresh process has them.
void reset_local_screen_state();

// Window geometry; rows and columns count from 1.
int window_bottom();          // last row of the output window (23 on 25 lines)
int window_limit();           // last row the window writer and the console scroll
std::uint8_t text_attr();     // attribute of the window writer and of clearing
bool fast_console_output();   // off under OVCRT and multitaskers

constexpr std::uint8_t normal_attr = 0x0F;
constexpr std::uint8_t status_attr = 0x70;
constexpr std::uint8_t flag_attr = 0xF0;

void local_screen_init();
void set_full_window();
void set_window_limit(int row);

void set_cursor(int column, int row);
inline int cursor_column() { return platform::screen().cursor_col() + 1; }
inline int cursor_row() { return platform::screen().cursor_row() + 1; }

void clear_window();
void clear_to_line_end();
void scroll_window();

void set_normal_attr();
void set_status_attr();
void set_flag_attr();

// Mirror path: the bytes reach the ANSI console unchanged.
void fast_console_write(std::string_view text);
// The standard output file: plain writes to the same console (BEL, long mirror texts).
void std_output_write(std::string_view text);
// The window writer: BEL, BS, TAB, LF, CR handled; everything else, ESC
// included, is a character. Never scrolls rows below the window limit.
void window_write(std::string_view text);
// The kit's own local messages (error lines, usage, the fatal header): the
// window writer in the normal attribute, whatever colour the caller's
// output left on the console.
void local_message(std::string_view text);

bool local_key_pressed();
// An extended key reads as 0, then its scan code on the next call.
std::uint8_t local_read_key();

}  // namespace kit
