#include "doorkit/io/sysop_keys.h"

#include "doorkit/io/status_line.h"

namespace kit {

char activity_code = '0';
bool chat_active = false;

void sysop_key(std::uint8_t) {}

void set_activity(char code) {
    if (code == activity_code) return;
    activity_code = code;
    draw_status_line(0);
}

void sysop_chat() {}
void sysop_shell() {}
void input_from_file() {}

}  // namespace kit
