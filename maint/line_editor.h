#pragma once
// The one-line editor of the maintenance prompts, and the form key reader
// that also turns mouse movements and buttons into key codes.
#include <cstdint>

#include "shared/pstring.h"

namespace maint {

// Key codes: characters as themselves, extended keys scan code + 128.
namespace keycode {
inline constexpr std::uint8_t backspace = 8, tab = 9, enter = 13, esc = 27;
inline constexpr std::uint8_t shift_tab = 143, alt_e = 146, alt_d = 160;
inline constexpr std::uint8_t home = 199, up = 200, left = 203, right = 205, end = 207, down = 208;
inline constexpr std::uint8_t ins = 210, del = 211, ctrl_left = 243, ctrl_right = 244;
inline constexpr std::uint8_t mouse_up = 128, mouse_down = 129, mouse_left = 130, mouse_right = 131;
inline constexpr std::uint8_t mouse_right_button = 132, mouse_left_button = 133;
// A typed character from 128 up (a CP437 letter such as an a-umlaut, 132):
// never the extended key or the mouse event that shares its number.
inline constexpr std::uint8_t refused = 0;
}  // namespace keycode

extern bool mouse_present;
extern std::int16_t mouse_threshold;   // columns the pointer may stray sideways

void mouse_startup();

// Edits text in place inside an underscored field. Enter: text := the edit,
// status 0. Esc: status 1, text unchanged.
void edit_line(int col, int row, int width, int fg, int bg, bb::PString<255>& text,
               std::int16_t& status);

// Waits for one key or mouse event and returns its code.
std::uint8_t read_form_key();

// A Turbo-style key reader over the BIOS pairs: an extended key reads as 0,
// then its scan code on the next call (which does not wait).
bool crt_keypressed();
std::uint8_t crt_readkey();

}  // namespace maint
