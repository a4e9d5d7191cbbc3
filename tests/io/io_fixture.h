// Shared set-up for the caller I/O tests: a fake clock, the scripted
// keyboard, no caller (or a scripted line), a clean 25-line local screen
// and the kit's output and input state as start-up leaves it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "doorkit/frame/door_exit.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/modem.h"
#include "doorkit/io/serial.h"
#include "doorkit/io/sysop_keys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/text_screen.h"
#include "platform/wait.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"
#include "tests/support/kit/world.h"

namespace iotest {

inline std::string row(int r1) { return platform::screen().row_text(r1 - 1); }

class IoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("CAP");
        ::unsetenv("OVCRT");
        bbtest::fresh_kit_world(platform::make_date_time(2026, 12, 22, 10, 0, 0));
        // 'K' (local) shows no disconnect warnings and enforces no time limit.
        kit::door().mode_letter = 'K';
        kit::pcb_sys().fill(' ');
        kit::pcb_sys().set_display(true);
        kit::pcb_sys().set_caller_alarm(true);
        kit::pcb_sys().set_printer(false);
        kit::local_screen_init();
    }

    void TearDown() override { bbtest::end_kit_world(); }

    // A caller on a scripted line with carrier.
    void caller_on_line() {
        bbtest::attach_scripted_line();
        kit::door().no_caller = false;
    }

    // Status rows as the status line leaves them, and the window above them.
    void draw_status_rows() {
        auto& s = platform::screen();
        for (int c = 0; c < 80; ++c) {
            s.write_char(c, 23, 'S', 0x70);
            s.write_char(c, 24, 'T', 0x70);
        }
        kit::set_window_limit(kit::window_bottom());
        kit::set_status_line_shown(true);
    }

    bool status_rows_intact() const {
        return row(24) == std::string(80, 'S') && row(25) == std::string(80, 'T');
    }

    std::int64_t t0 = 0;
};

}  // namespace iotest
