// A small program for the end-to-end check of the local screen devices:
// colours through the ANSI console, two status rows, keys and mouse clicks
// shown as they arrive. Not a product.
//   screendemo [TTY]    q quits, a aborts (SIGABRT), h hides the cursor;
//   SCREENDEMO_PIDFILE names a file that gets the process id.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"
#include "platform/wait.h"

namespace {

// Fills all 80 columns: short text is padded with blanks in the same attribute, and longer text is
// cut at the edge.
void put_row(int row, const std::string& text, std::uint8_t attr) {
    auto& s = platform::screen();
    for (int c = 0; c < platform::TextScreen::cols; ++c)
        s.write_char(c, row, c < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[c]) : ' ', attr);
}

// The mask keeps the low byte, so the result is two digits even for a negative value: -1 gives FF.
std::string hex2(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (!platform::console_open(argc > 1 ? argv[1] : "")) {
        std::fputs("screendemo: no terminal\n", stderr);
        return 2;
    }
    // Written only once the console is open; a file that cannot be created is passed over.
    if (const char* pidfile = std::getenv("SCREENDEMO_PIDFILE")) {
        if (FILE* f = std::fopen(pidfile, "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    auto& s = platform::screen();
    const int rows = s.rows();
    // Rows count from 0. With 25 rows the scrolling part ends at row 22, which keeps rows 23 and
    // 24 for the status lines.
    platform::console().set_scroll_bottom(rows - 3);
    platform::console_write("\x1b[2J\x1b[1;31mRED\x1b[0m \x1b[32mgreen\x1b[0m \x1b[1;33;44mYELLOW ON BLUE\x1b[0m"
                            " \x1b[5;35mblink\x1b[0m \x1b[7mreverse\x1b[0m\r\n");
    platform::console_write("\xC9\xCD\xCD\xBB box \xB0\xB1\xB2\xDB \x9B \x01\r\n");
    platform::console_write("rows=" + std::to_string(platform::terminal_rows()) + "\r\n");
    put_row(rows - 2, " STATUS ONE", 0x70);
    put_row(rows - 1, " STATUS TWO", 0x70);
    int buttons = 0;
    bool mouse = platform::mouse_reset(&buttons);
    platform::console_write(mouse ? "mouse ready\r\n" : "no mouse\r\n");

    int last_b = 0;
    for (;;) {
        int x = 0, y = 0, b = 0;
        platform::mouse_status(&x, &y, &b);
        // Only a change is reported, so a held button gives one line. A release prints nothing but
        // resets last_b, so the next press counts again.
        if (b != last_b) {
            if (b) platform::console_write("CLICK " + std::to_string(x) + "," + std::to_string(y) + " b" +
                                           std::to_string(b) + "\r\n");
            last_b = b;
        }
        // Takes all waiting keys before the next wait, so keys typed together are shown together.
        while (platform::key_available()) {
            platform::Key k = platform::read_key();
            platform::console_write("KEY " + hex2(k.ch) + ":" + hex2(k.scan) + "\r\n");
            if (k.ch == 'q') {
                platform::console_write("bye\r\n");
                // console_write may put off drawing, so the refresh gets the last line out before
                // the program ends.
                platform::renderer_refresh();
                return 0;
            }
            // abort runs no destructors and no atexit handlers.
            if (k.ch == 'a') std::abort();
            if (k.ch == 'h') s.set_cursor_shape(0x20, 0);
        }
        // Input ends the wait early; otherwise the loop looks again after half a second.
        platform::wait_for_input(500);
    }
}
