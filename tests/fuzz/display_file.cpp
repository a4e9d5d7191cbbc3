// Display files in both modes, plain and with colour, to the local screen
// and to a caller on a scripted line: any file is shown without fault, with
// its macro tokens expanded, and nothing after its end-of-file mark shows.
// First byte: bit 0 line mode (2) or piece mode (1), bit 1 graphics (the
// "G" variant is looked for first), bit 2 a caller on line; the rest is the
// file, shown with an end-of-file mark after it, and again with more text
// after the mark.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/base/macros.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"
#include "door_setup.h"
#include "doorkit/io/paging.h"
#include "fuzz_check.h"

namespace {

struct Shown {
    std::string sent;
    std::vector<platform::Cell> cells;
    bool operator==(const Shown&) const = default;
};

Shown show(std::uint8_t flags, const std::string& file) {
    fuzzdoor::reset_door();
    const int mode = (flags & 1) ? 2 : 1;
    kit::set_graphics_mode((flags & 2) != 0);
    if (flags & 4) {
        bbtest::attach_scripted_line();
        kit::door().no_caller = false;
    }
    kit::door().first_name = "ALICE";
    kit::pcb_dat().board_name = "Demo Board";
    kit::set_macro_text_param("PARAM");
    const std::string path = fuzzdoor::put_file(kit::graphics_mode() ? "SCREENG" : "SCREEN",
                                                reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    kit::display_file(path.substr(0, path.size() - (kit::graphics_mode() ? 1 : 0)), mode);
    FUZZ_CHECK(platform::screen().cursor_row() < platform::screen().rows());
    Shown shown{bbtest::line_sent(), platform::screen().cells()};
    bbtest::detach_line();
    return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    file += '\x1a';
    const Shown whole = show(data[0], file);
    FUZZ_CHECK(show(data[0], file + "\r\nAFTER THE END $FIRST$\x1b[2J\r\n") == whole);
    return 0;
}
