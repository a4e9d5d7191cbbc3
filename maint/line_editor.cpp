/*
 * Turns keyboard and mouse input into single key codes and edits one line of text with them.
 * crt_readkey splits an extended key over two calls by way of pending_scan, and both edit_line and
 * read_form_key join the halves again. edit_line works on a copy of the text and hands it back on
 * Enter alone. read_form_key also polls the mouse, but only once mouse_startup has found one.
 */
#include "maint/line_editor.h"

#include <algorithm>
#include <string>

#include "maint/screen_toolkit.h"
#include "maint/sysop_wait.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"
#include "platform/wait.h"

namespace maint {

bool mouse_present = false;
std::int16_t mouse_threshold = 0;

namespace {

// The scan code still owed for an extended key, or -1 when there is none. While it is owed,
// crt_keypressed reports a key without asking the keyboard.
int pending_scan = -1;

// On a terminal the pointer moves only with the terminal's input, which ends
// the wait; without a terminal a pointer device has no descriptor to wake
// it, so there a pass of the form key reader waits this long at most.
constexpr int headless_mouse_poll_ms = 50;

void place_cursor(int col, int row) { platform::screen().set_cursor(col - 1, row - 1); }

}  // namespace

bool crt_keypressed() { return pending_scan >= 0 || platform::key_available(); }

std::uint8_t crt_readkey() {
    if (pending_scan >= 0) {
        const auto s = static_cast<std::uint8_t>(pending_scan);
        pending_scan = -1;
        return s;
    }
    const platform::Key k = read_sysop_key();
    if (k.ch == 0) {
        pending_scan = k.scan;
        return 0;
    }
    return k.ch;
}

void mouse_startup() {
    int buttons = 0;
    mouse_present = platform::mouse_reset(&buttons);
    if (mouse_present) mouse_threshold = 1;
}

void edit_line(int col, int row, int width, int fg, int bg, bb::PString<255>& text,
               std::int16_t& status) {
    if (width < 0) width = 0;
    std::string work(text.view().substr(0, std::min<std::size_t>(text.size(), width)));
    if (col < 1 || col > 80) col = 1;
    // Shifts a field that would run past column 80 to the left: col 70 with width 20 becomes 61,
    // so the field ends at 80.
    if (col + width - 1 > 80) col = std::max(1, 81 - width);
    if (row < 1 || row > 25) row = 1;
    int len = static_cast<int>(work.size());
    // A field without room still keeps the cursor on place 1.
    int cursor = std::max(1, len < width ? len + 1 : len);
    status = 0;
    bool insert = false;
    bool done = false;

    // The underscores fill unused places on the screen only and do not enter work.
    auto draw = [&] {
        std::string shown = work;
        if (static_cast<int>(shown.size()) < width) shown.append(width - shown.size(), '_');
        write_at(col, row, fg, bg, shown);
        place_cursor(col + cursor - 1, row);
    };
    draw();

    while (!done) {
        const std::uint8_t typed = crt_readkey();
        int code = typed;
        // The left arrow has scan code 75 and becomes 203; a character typed as 203 is dropped, so
        // it cannot act as the arrow.
        if (code == 0) code = crt_readkey() + 128;
        else if (code >= 128) continue;   // typed, not Home or Del: ignored
        // Folds only the code used by the switch. The character stored is typed, so its case is
        // kept.
        if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
        len = static_cast<int>(work.size());
        switch (code) {
        case keycode::right:
            // The cursor may stand one place after the text but not beyond width, which keeps the
            // erase and insert positions below within work.
            if (cursor < width && cursor <= len) ++cursor;
            place_cursor(col + cursor - 1, row);
            break;
        case keycode::left:
            if (cursor > 1) --cursor;
            place_cursor(col + cursor - 1, row);
            break;
        case keycode::home:
            cursor = 1;
            place_cursor(col + cursor - 1, row);
            break;
        case keycode::end:
            if (cursor < width) cursor = len < width ? len + 1 : width;
            place_cursor(col + cursor - 1, row);
            break;
        case keycode::ins:
            insert = !insert;
            break;
        case keycode::del:
            if (cursor <= len) {
                work.erase(cursor - 1, 1);
                draw();
            }
            break;
        case keycode::backspace:
            if (cursor > 1) {
                --cursor;
                work.erase(cursor - 1, 1);
                draw();
            }
            break;
        case keycode::esc:
            status = 1;
            done = true;
            break;
        case keycode::enter:
            text = work;
            done = true;
            break;
        default:
            if (code < 32 || code > 126 || width < 1) break;
            if (insert) {
                if (len < width) {
                    work.insert(work.begin() + (cursor - 1), static_cast<char>(typed));
                    if (cursor < width) ++cursor;
                }
            } else {
                // Replaces the character under the cursor, or appends when the cursor stands just
                // after the text. In the last place the cursor stays put, so further typing
                // replaces the last character.
                if (cursor <= len) work.erase(cursor - 1, 1);
                work.insert(work.begin() + (cursor - 1), static_cast<char>(typed));
                if (cursor < width) ++cursor;
            }
            draw();
            break;
        }
    }
}

std::uint8_t read_form_key() {
    // Recentres the pointer on each call, so movement is measured from here. Pixels 319 and 103
    // divided by 8 give column 39 and row 12; with a threshold of 1, columns 39 to 41 and rows 12
    // to 14 count as no movement.
    if (mouse_present) platform::mouse_set_position(8 * 40 - 1, 8 * 13 - 1);

    int code = 0;
    bool mouse_event = false;
    while (mouse_present) {
        int x = 0, y = 0, buttons = 0;
        platform::mouse_status(&x, &y, &buttons);
        const int col = x / 8, row = y / 8;
        int c = 0;
        if ((buttons & 3) == 1) c = keycode::mouse_left_button;
        else if ((buttons & 3) == 2) c = keycode::mouse_right_button;
        // Movement takes the place of a button found above, and a vertical move goes before a
        // sideways one.
        if (row - 13 > 1) c = keycode::mouse_down;
        else if (13 - row > 1) c = keycode::mouse_up;
        else if (col - 40 > mouse_threshold) c = keycode::mouse_right;
        else if (40 - col > mouse_threshold) c = keycode::mouse_left;
        if (c != 0) {
            code = c;
            mouse_event = true;
            break;
        }
        if (crt_keypressed()) break;
        wait_for_sysop(platform::console_is_headless() ? headless_mouse_poll_ms : -1);
    }

    if (!mouse_event) {
        code = crt_readkey();
        if (code >= 128) {
            code = keycode::refused;   // typed: never a mouse event or an extended key
        } else {
            while (code == 0) {
                const std::uint8_t scan = crt_readkey();
                // The limit keeps the sum within a byte: 127 + 128 = 255.
                if (scan <= 127) code = scan + 128;
            }
        }
    } else if (code == keycode::mouse_right_button || code == keycode::mouse_left_button) {
        // The pause gives the button time to be released, since the next call would report one
        // still held as a new press.
        platform::sleep_ms(150);
        int x = 0, y = 0, buttons = 0;
        platform::mouse_status(&x, &y, &buttons);
    }
    return static_cast<std::uint8_t>(code);
}

}  // namespace maint
