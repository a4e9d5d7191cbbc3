/*
 * Builds and clears away the state a kit test runs in, by putting the wait, the devices, the
 * screen and the kit back in turn.
 */
#include "tests/support/kit/world.h"

#include "doorkit/frame/kit_reset.h"
#include "doorkit/io/sysop_keys.h"
#include "platform/console.h"
#include "platform/text_screen.h"
#include "tests/support/fake_clock.h"
#include "tests/support/kit/scripted_line.h"
#include "tests/support/scripted_keyboard.h"
#include "tests/support/wait_reset.h"

namespace bbtest {

void fresh_kit_world(const platform::DateTime& start) {
    // Comes first, so that the clock and the keyboard set up next take the new wait generation as
    // theirs.
    wait_reset();
    use_fake_clock(start);
    keyboard_use_script();
    keyboard_clear();
    platform::screen().resize(25);
    platform::screen().clear(0x07);
    platform::screen().set_cursor(0, 0);
    platform::console().reset();
    detach_line();
    kit::reset_kit();
    kit::install_io_hooks();
}

void end_kit_world() {
    detach_line();
    kit::reset_kit();
    keyboard_clear();
    use_real_clock();
}

}  // namespace bbtest
