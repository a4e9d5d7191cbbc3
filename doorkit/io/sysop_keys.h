// The sysop's function keys, chat and shell. For now a key is noticed and
// dropped; the actions come with the sysop console.
#pragma once
#include <cstdint>

namespace kit {

// Bound to kit_context.sysop.
extern char& activity_code;   // shown in the status row; '0' idle, '7' chat
extern bool& chat_active;     // sysop chat runs; the keyboard time-out restarts

void sysop_key(std::uint8_t scan);
void set_activity(char code);
void sysop_chat();
void sysop_shell();
void input_from_file();

}  // namespace kit
