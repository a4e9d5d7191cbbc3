/*
 * Passes the game's output and key requests on to the kit, one kit call each in most cases.
 * Coloured text and lines share one helper, which puts the kit's selector and the text into a
 * single string before handing it to the display function it was given. Prompts differ from a
 * plain key wait in that they reset the kit's line count first.
 */
#include "game/screen.h"

#include "doorkit/base/settings.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/io/input.h"
#include "doorkit/io/output.h"
#include "doorkit/io/paging.h"

namespace game {

std::string color_code(Color c) {
    switch (c) {
        case Color::red: return kit::color_red();
        case Color::green: return kit::color_green();
        case Color::yellow: return kit::color_yellow();
        case Color::magenta: return kit::color_magenta();
        case Color::cyan: return kit::color_cyan();
        case Color::white: return kit::color_white();
        case Color::none: break;
    }
    // Color::none and any value outside the enum end here, with no selector.
    return {};
}

namespace {
// Colour and text as one text. Without a colour change the text goes as it
// is: a long display would otherwise copy every line once more on the heap.
void show_in(Color c, std::string_view text, void (*show)(std::string_view)) {
    if (c == Color::none) return show(text);
    // A real colour can still give an empty code, when colour is off; the text then goes out
    // uncopied too.
    const std::string code = color_code(c);
    if (code.empty())
        show(text);
    else
        show(code + std::string(text));
}
}  // namespace

void show_text(Color c, std::string_view text) { show_in(c, text, kit::display_text); }
void show_line(Color c, std::string_view text) { show_in(c, text, kit::display_line); }
void show_color(Color c) { kit::display_text(color_code(c)); }
void show_newline() { kit::display_newline(); }
void show_clear_screen() { kit::clear_screen(); }
bool graphics_on() { return kit::graphics_mode(); }

std::uint8_t wait_key() { return kit::get_key(); }
std::uint8_t prompt_key() {
    kit::set_line_count(1);
    return kit::get_key();
}
bool key_waiting() { return kit::key_ready(); }
bool page_stop() { return kit::more_check(); }

std::string read_line(int max_length) {
    std::string s;
    kit::input_line(s, max_length);
    // The cut holds the limit whatever the kit returns. max_length must not be negative: the cast
    // would make it huge and resize would throw.
    if (static_cast<int>(s.size()) > max_length) s.resize(static_cast<std::size_t>(max_length));
    return s;
}

std::string caller_full_name() { return kit::door().full_name.str(); }
void show_time_left_with_used() { kit::show_time_left(true); }

}  // namespace game
