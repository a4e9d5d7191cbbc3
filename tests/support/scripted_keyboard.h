#pragma once
// The scripted keyboard: keys come only from the test, queued now or due at
// a clock moment.
#include <cstdint>
#include <string_view>

#include "platform/keyboard.h"

namespace bbtest {

void keyboard_use_script();
void keyboard_use_terminal();   // back to the terminal (or no keys when headless)
void keyboard_push(platform::Key k);
void keyboard_push_text(std::string_view s);   // each byte with its usual scan code
void keyboard_push_at(std::int64_t at_monotonic_ms, platform::Key k);  // due at a clock moment
void keyboard_clear();          // drops queued and scheduled keys

}  // namespace bbtest
