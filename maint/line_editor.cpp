#include "maint/line_editor.h"

namespace maint {

bool mouse_present = false;
std::int16_t mouse_threshold = 0;

void mouse_startup() {}
void edit_line(int, int, int, int, int, bb::PString<255>&, std::int16_t& status) { status = 1; }
std::uint8_t read_form_key() { return keycode::esc; }
bool crt_keypressed() { return false; }
std::uint8_t crt_readkey() { return keycode::esc; }

}  // namespace maint
