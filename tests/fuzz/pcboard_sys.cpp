// PCBOARD.SYS as the door reads it: the image holds the file's bytes (a
// short file padded with spaces), the caller data derived from it and the
// macro tokens that show it are computed without fault and hold no control
// byte (the name of a caller it accepts is in PCBoard's form), and the image the
// door writes back at exit reads back with its caller blanked.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "door_setup.h"
#include "doorkit/base/allowances.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    fuzzdoor::reset_door();
    kit::door().pcboard_sys_path = fuzzdoor::put_file("PCBOARD.SYS", data, size);
    FUZZ_CHECK(kit::load_pcboard_sys_image());
    for (std::size_t i = 0; i < kit::PcboardSys::size; ++i)
        FUZZ_CHECK(kit::pcb_sys().bytes[i] == (i < size ? data[i] : ' '));

    const bool valid = kit::pcb_sys().valid();
    kit::derive_caller_data();
    kit::set_graphics_mode(kit::door().ansi_on);
    // A caller it accepts has a name, in PCBoard's form, with no control.
    if (valid) {
        const std::string name = kit::image_full_name();
        FUZZ_CHECK(!name.empty());
        FUZZ_CHECK(fuzzdoor::holds_no_control(name));
        FUZZ_CHECK(bb::in_name_form(name));
    }
    FUZZ_CHECK(fuzzdoor::holds_no_control(kit::door().first_name.view()));
    FUZZ_CHECK(fuzzdoor::holds_no_control(kit::door().connect_speed.view()));
    (void)kit::time_left();
    (void)kit::bytes_left_k();
    fuzzdoor::expand_every_macro();

    const kit::PcboardSys before = kit::pcb_sys();
    kit::write_pcboard_sys(true);
    FUZZ_CHECK(kit::load_pcboard_sys_image());
    FUZZ_CHECK(std::memcmp(kit::pcb_sys().bytes.data(), before.bytes.data(), 9) == 0);
    for (std::size_t i = 9; i < kit::PcboardSys::size; ++i) FUZZ_CHECK(kit::pcb_sys().bytes[i] == ' ');
    return 0;
}
