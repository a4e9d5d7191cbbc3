// The ANSI console on whatever a display file or a caller's screen holds:
// the cursor stays on the screen, the screen keeps its size, and no input
// leaves the console swallowing the text that follows it.
// First byte: bits 0-1 the screen's rows (25, 43, 50, 25), bit 2 status
// rows kept out of scrolling (as the door keeps its status line).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/ansi_console.h"
#include "platform/text_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr int row_choices[4] = {25, 43, 50, 25};
    const int rows = row_choices[data[0] & 3];
    platform::TextScreen screen(rows);
    platform::AnsiConsole console(screen);
    int bells = 0;
    console.set_bell([&] { ++bells; });
    if (data[0] & 4) console.set_scroll_bottom(rows - 3);

    console.write(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    FUZZ_CHECK(screen.rows() == rows);
    FUZZ_CHECK(screen.cells().size() == static_cast<std::size_t>(rows * platform::TextScreen::cols));
    FUZZ_CHECK(screen.cursor_col() >= 0 && screen.cursor_col() < platform::TextScreen::cols);
    FUZZ_CHECK(screen.cursor_row() >= 0 && screen.cursor_row() < rows);
    FUZZ_CHECK(console.scroll_bottom() >= 0 && console.scroll_bottom() < rows);

    // Whatever sequence was left open, plain text after it shows.
    screen.clear(0x07);
    console.write(std::string(300, 'Z'));
    bool shown = false;
    for (const auto& c : screen.cells()) shown = shown || c.ch == 'Z';
    FUZZ_CHECK(shown);
    return 0;
}
