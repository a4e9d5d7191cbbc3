// PCBOARD.SYS as the door reads it: the image holds the file's bytes (a
// short file padded with spaces), the caller data derived from it and the
// macro tokens that show it are computed without fault, and the image the
// door writes back at exit reads back with its caller blanked.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "door_setup.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    fuzzdoor::reset_door();
    kit::door.pcboard_sys_path = fuzzdoor::put_file("PCBOARD.SYS", data, size);
    FUZZ_CHECK(kit::load_pcboard_sys_image());
    for (std::size_t i = 0; i < kit::PcboardSys::size; ++i)
        FUZZ_CHECK(kit::pcb_sys.bytes[i] == (i < size ? data[i] : ' '));

    (void)kit::pcb_sys.valid();
    kit::derive_caller_data();
    (void)kit::time_left();
    (void)kit::bytes_left_k();
    fuzzdoor::expand_every_macro();

    const kit::PcboardSys before = kit::pcb_sys;
    kit::write_pcboard_sys(true);
    FUZZ_CHECK(kit::load_pcboard_sys_image());
    FUZZ_CHECK(std::memcmp(kit::pcb_sys.bytes.data(), before.bytes.data(), 9) == 0);
    for (std::size_t i = 9; i < kit::PcboardSys::size; ++i) FUZZ_CHECK(kit::pcb_sys.bytes[i] == ' ');
    return 0;
}
