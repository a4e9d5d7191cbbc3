#include "platform/console.h"

#include "platform/renderer.h"
#include "platform/text_screen.h"

namespace platform {

namespace {
AnsiConsole* made = nullptr;  // once console() has made it: every text is written here
}  // namespace

AnsiConsole& console() {
    static AnsiConsole c = [] {
        AnsiConsole a(screen());
        a.set_bell(renderer_bell);
        return a;
    }();
    made = &c;
    return c;
}

void console_write(std::string_view cp437_bytes) {
    (made ? *made : console()).write(cp437_bytes);
    renderer_refresh_if_due();
}

}  // namespace platform
