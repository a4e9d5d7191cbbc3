// Display files in both modes, plain and with colour, to the local screen
// and to a caller on a scripted line: any file is shown without fault, with
// its macro tokens expanded. First byte: bit 0 line mode (2) or piece mode
// (1), bit 1 graphics (the "G" variant is looked for first), bit 2 a caller
// on line; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door_setup.h"
#include "doorkit/io/paging.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    fuzzdoor::reset_door();
    const int mode = (data[0] & 1) ? 2 : 1;
    kit::graphics_mode = (data[0] & 2) != 0;
    if (data[0] & 4) {
        kit::serial_use_script();
        kit::door.no_caller = false;
    }
    kit::door.first_name = "ALICE";
    kit::pcb_dat.board_name = "Demo Board";
    kit::macro_text_param = "PARAM";
    const std::string path = fuzzdoor::put_file(kit::graphics_mode ? "SCREENG" : "SCREEN", data + 1, size - 1);
    kit::display_file(path.substr(0, path.size() - (kit::graphics_mode ? 1 : 0)), mode);
    FUZZ_CHECK(platform::screen().cursor_row() < platform::screen().rows());
    kit::serial_use_none();
    return 0;
}
