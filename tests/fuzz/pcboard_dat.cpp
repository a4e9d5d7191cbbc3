// PCBOARD.DAT as the door reads it at start-up: any file is read (lines
// missing at its end read as empty), and the values the door then uses (the
// caller log's name, the colours, the event time, the keyboard timeout)
// are computed without fault.
#include <cstddef>
#include <cstdint>

#include "door_setup.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    fuzzdoor::reset_door();
    fuzzdoor::put_file("PCBOARD.DAT", data, size);
    kit::door().system_dir = fuzzdoor::scratch_dir();
    kit::read_pcboard_dat();
    kit::set_caller_log_name("");  // a fuzzed path is never written to

    kit::set_graphics_mode(true);
    for (int i = 0; i <= 8; ++i) (void)kit::color_escape(i);
    (void)kit::minutes_to_event();
    (void)kit::event_check(true);
    fuzzdoor::expand_every_macro();
    // A key already waiting: the wait starts its keyboard-timeout clock
    // (nine digits of minutes included) and returns at once.
    bbtest::keyboard_push(platform::key_for_char('x'));
    FUZZ_CHECK(kit::get_key() == 'x');
    return 0;
}
