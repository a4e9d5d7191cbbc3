// For the door kit's targets: a scratch directory for the files under test,
// and the kit's state as a local run leaves it (no caller, the scripted
// keyboard, a fixed clock, no page stops), set again before every input.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "doorkit/base/macros.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"
#include "tests/support/kit/world.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/frame/startup.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "platform/wait.h"
#include "shared/names.h"
#include "fuzz_check.h"
#include "doorkit/io/sysop_keys.h"
#include "tests/support/wait_reset.h"

namespace fuzzdoor {

// Removed at exit; the name outlives every static destructor.
inline const char* scratch_dir() {
    static char dir[] = "/tmp/bb-fuzz-XXXXXX";
    static const bool made = [] {
        if (!mkdtemp(dir)) std::abort();
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)made;
    return dir;
}

inline std::string put_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = std::string(scratch_dir()) + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

inline void discard_console(std::string_view) {}

inline void reset_door() {
    bbtest::fresh_kit_world(platform::make_date_time(2026, 12, 22, 10, 0, 0));
    kit::set_console_writer(discard_console);
    kit::door().no_caller = true;
    kit::door().mode_letter = 'K';  // local: no time limit, no disconnect warnings
    kit::door().prompts_off = true;
    kit::pcb_sys().fill(' ');
    kit::pcb_sys().set_display(true);
    kit::pcb_sys().set_printer(false);
    kit::user_rec().fill(0);
    kit::local_screen_init();
}

inline bool holds_no_control(std::string_view text) {
    for (const char c : text)
        if (bb::is_text_control(static_cast<unsigned char>(c))) return false;
    return true;
}

// Every macro token's value, as a display file or a log line would show it:
// no control byte reaches the caller from a value.
inline void expand_every_macro() {
    for (std::string_view t : kit::macro_tokens) {
        (void)kit::macro_value(t);
        std::string shown(t);
        kit::expand_macros(shown);
        FUZZ_CHECK(holds_no_control(shown));
    }
}

}  // namespace fuzzdoor
