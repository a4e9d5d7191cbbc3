// The game's few ways of talking to the caller, over the kit's output and
// input. A colour and its text always go out in one piece.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace game {

enum class Color { none, red, green, yellow, magenta, cyan, white };

std::string color_code(Color c);  // the kit's selector: empty when unchanged or colour is off

void show_text(Color c, std::string_view text);  // colour + text, no line end
void show_line(Color c, std::string_view text);  // colour + text, then the line end
void show_color(Color c);                        // the selector alone
void show_newline();
void show_clear_screen();
bool graphics_on();

// get_key's answer once the call is over: no more input will come.
inline constexpr std::uint8_t kEndOfInput = 227;

std::uint8_t wait_key();
// A prompt's key: like every prompt it starts a new page count first, so
// that stopped output (a Ctrl-K, a long listing) never answers it.
std::uint8_t prompt_key();
bool key_waiting();
// The kit's page stop after a line of a long listing: the More: prompt once
// the caller's page is full; true when the listing is to stop there.
bool page_stop();
std::string read_line(int max_length);

std::string caller_full_name();
void show_time_left_with_used();  // "(12 used, 48 left) " before the menu prompt

}  // namespace game
