#include "maint/sysop_wait.h"

#include <cstdio>
#include <vector>

#include "maint/data_files.h"
#include "maint/maint_menu.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"
#include "platform/wait.h"

namespace maint {

namespace {

bool terminal_required = false;

// With no terminal there is no key to wait for, ever.
void stop_if_terminal_gone() {
    if (!terminal_required || !platform::console_is_headless()) return;
    close_question_files();
    close_player_file();
    std::fputs("brainmaint: the terminal is gone\n", stderr);
    maint_stop(1);
}

}  // namespace

void require_terminal() { terminal_required = true; }

bool terminal_fits() {
    int rows = 0, cols = 0;
    platform::terminal_size(&rows, &cols);
    return rows >= 25 && cols >= 80;
}

std::string too_small_notice(int rows, int cols, int line) {
    if (line == 1) return "brainmaint needs a terminal of 80 x 25.";
    return "This one is " + std::to_string(cols) + " x " + std::to_string(rows) + ": make it larger.";
}

void wait_until_terminal_fits() {
    if (!terminal_required || platform::console_is_headless() || terminal_fits()) return;
    platform::TextScreen& s = platform::screen();
    const std::vector<platform::Cell> saved = s.cells();
    const int col = s.cursor_col(), row = s.cursor_row();
    const int start = s.cursor_start(), end = s.cursor_end();
    int shown_rows = -1, shown_cols = -1;
    for (;;) {
        // Keys typed while it was too small are dropped, also those that
        // came just before the resize that makes it fit.
        while (platform::key_available()) (void)platform::read_key();
        int rows = 0, cols = 0;
        platform::terminal_size(&rows, &cols);
        if (rows >= 25 && cols >= 80) break;
        if (rows != shown_rows || cols != shown_cols) {
            s.clear(0x07);
            for (int line = 1; line <= 2; ++line) {
                const std::string text = too_small_notice(rows, cols, line);
                for (std::size_t i = 0; i < text.size(); ++i)
                    s.write_char(static_cast<int>(i), line - 1, static_cast<std::uint8_t>(text[i]), 0x0F);
            }
            s.set_cursor(0, 0);
            s.set_cursor_shape(0x20, 0);
            shown_rows = rows;
            shown_cols = cols;
        }
        // A resize breaks the wait; the timeout covers one that came just
        // before it began.
        platform::wait_for_input(500);
        stop_if_terminal_gone();
    }
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < platform::TextScreen::cols; ++c)
            s.at(c, r) = saved[static_cast<std::size_t>(r) * platform::TextScreen::cols + c];
    s.set_cursor_shape(start, end);
    s.set_cursor(col, row);
}

void wait_for_sysop(int timeout_ms) {
    stop_if_terminal_gone();
    wait_until_terminal_fits();
    platform::wait_for_input(timeout_ms);
    // Checked again because the terminal may have gone during the wait, before the caller looks
    // for a key.
    stop_if_terminal_gone();
}

platform::Key read_sysop_key() {
    for (;;) {
        stop_if_terminal_gone();
        wait_until_terminal_fits();
        // Headless, the keys are a test's script, which knows its own end.
        if (platform::key_available() || platform::console_is_headless()) return platform::read_key();
        wait_for_sysop(-1);
    }
}

}  // namespace maint
