#include "doorkit/io/sysop_keys.h"

#include "doorkit/base/kit_context.h"
#include "doorkit/io/status_line.h"

namespace kit {

char& activity_code = kit_context.sysop.activity_code;
bool& chat_active = kit_context.sysop.chat_active;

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
