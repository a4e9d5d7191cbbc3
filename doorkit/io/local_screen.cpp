#include "doorkit/io/local_screen.h"

#include <cstdlib>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/renderer.h"
#include "platform/text_screen.h"

namespace kit {

namespace {

struct LocalScreenState {
    int window_bottom = 23;
    int window_limit = 25;
    std::uint8_t text_attr = 0x07;
    bool fast_console_output = true;
    bool scan_pending = false;   // an extended key's scan code is read next
    std::uint8_t pending_scan = 0;
};

LocalScreenState st;

int screen_rows() { return platform::screen().rows(); }
}  // namespace

void reset_local_screen_state() { st = LocalScreenState{}; }

void local_screen_init() {
    const char* ovcrt = std::getenv("OVCRT");
    if (ovcrt && *ovcrt) st.fast_console_output = false;
    // The row count stands in for the EGA/VGA character generator query;
    // OVCRT keeps the classic 25-line layout whatever the terminal.
    st.window_bottom = 23;
    if (st.fast_console_output && screen_rows() > 25) st.window_bottom = screen_rows() - 2;
    st.scan_pending = false;
    set_full_window();
    // The status rows stay in sight on a terminal of any height.
    platform::renderer_keep_rows(st.window_bottom, 2);
}

int window_bottom() { return st.window_bottom; }
int window_limit() { return st.window_limit; }
std::uint8_t text_attr() { return st.text_attr; }
bool fast_console_output() { return st.fast_console_output; }

void set_full_window() { set_window_limit(st.window_bottom + 2); }

// The console scrolls at the same row as the window writer, so that line
// ends inside a mirrored text never push the status rows up.
void set_window_limit(int row) {
    st.window_limit = row;
    platform::console().set_scroll_bottom(row - 1);
}

void set_cursor(int column, int row) { platform::screen().set_cursor(column - 1, row - 1); }

void clear_window() {
    platform::screen().scroll_up(0, 0, 79, st.window_limit - 1, 0, st.text_attr);
    set_cursor(1, 1);
}

void clear_to_line_end() {
    auto& s = platform::screen();
    s.scroll_up(s.cursor_col(), s.cursor_row(), 79, s.cursor_row(), 0, st.text_attr);
}

void scroll_window() { platform::screen().scroll_up(0, 0, 79, st.window_limit - 1, 1, st.text_attr); }

void set_normal_attr() { st.text_attr = normal_attr; }
void set_status_attr() { st.text_attr = status_attr; }
void set_flag_attr() { st.text_attr = flag_attr; }

// On Linux both DOS console paths (int 29h and a write to handle 1) end in
// the same ANSI console; the flag only chose the faster of the two.
void fast_console_write(std::string_view text) { platform::console_write(text); }
void std_output_write(std::string_view text) { platform::console_write(text); }

void window_write(std::string_view text) {
    auto& s = platform::screen();
    int col = s.cursor_col() + 1;
    int row = s.cursor_row() + 1;
    const int last_row = screen_rows();
    if (text.size() == 1 && text[0] == '\n') {
        // Every line end's LF: the case below, without the walk.
        if (row == st.window_limit)
            scroll_window();
        else if (row < last_row)
            s.set_cursor(col - 1, row);
        return;
    }
    for (char c : text) {
        auto ch = static_cast<std::uint8_t>(c);
        switch (ch) {
            case 7:
                std_output_write("\a");
                break;
            case 8:
                if (col > 1) --col;
                break;
            case 9:
                col = (col + 8) & ~7;
                if (col > 80) col = 80;
                break;
            case 10:
                if (row == st.window_limit)
                    scroll_window();
                else if (row < last_row)
                    ++row;
                break;
            case 13:
                col = 1;
                break;
            default:
                s.write_char(col - 1, row - 1, ch, st.text_attr);
                if (col == 80) {
                    col = 1;
                    if (row >= st.window_limit)
                        scroll_window();
                    else
                        ++row;
                } else {
                    ++col;
                }
                break;
        }
        s.set_cursor(col - 1, row - 1);
    }
}

void local_message(std::string_view text) {
    const std::uint8_t attr = st.text_attr;
    set_normal_attr();
    window_write(text);
    st.text_attr = attr;
}

bool local_key_pressed() { return st.scan_pending || platform::key_available(); }

std::uint8_t local_read_key() {
    if (st.scan_pending) {
        st.scan_pending = false;
        return st.pending_scan;
    }
    platform::Key k = platform::read_key();
    if (k.ch == 0) {
        st.pending_scan = k.scan;
        st.scan_pending = true;
    }
    return k.ch;
}

}  // namespace kit
