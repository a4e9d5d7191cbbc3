#include "platform/renderer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/curses_lib.h"
#include "platform/text_screen.h"
#include "platform/wait.h"
#include "shared/cp437.h"
#include "shared/utf8.h"

namespace platform {

namespace {

// Only while a terminal is open: the library is loaded then.
WINDOW* win() { return *curses().stdscr; }
int term_lines() { return *curses().LINES; }
int term_cols() { return *curses().COLS; }

// PC colour number (blue 1, green 2, cyan 3, red 4, ...) to curses'.
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Every signal whose default action ends the program.
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGTERM, SIGHUP,
                                 SIGQUIT, SIGINT,  SIGPIPE, SIGALRM, SIGUSR1,   SIGUSR2, SIGXCPU,
                                 SIGXFSZ, SIGSYS,  SIGTRAP, SIGVTALRM};
constexpr int n_fatal = sizeof(fatal_signals) / sizeof(fatal_signals[0]);

struct State {
    volatile sig_atomic_t open = 0;
    SCREEN* scr = nullptr;
    FILE* out = nullptr;
    FILE* in = nullptr;
    int in_fd = -1;
    int out_fd = -1;
    bool own_files = false;
    bool colors16 = false;
    bool colors = false;
    int pair_of[16][8];
    std::vector<Cell> shadow;
    int shadow_rows = 0;
    int view_top = 0;      // the screen row on the terminal's first row
    // Rows kept on the terminal's last rows (renderer_keep_rows); count 0: none.
    int keep_first = 0;
    int keep_count = 0;
    std::vector<int> row_map;   // screen row shown on each terminal row, or a kind below
    bool full_redraw = true;
    std::int64_t last_draw_ms = 0;
    int last_curs = -1;
    int last_style = 0;    // the cursor style sent last (DECSCUSR), 0 the normal one
    bool style_restored = false;
    const char* set_style = nullptr;    // terminfo Ss, Se: nullptr when absent
    const char* reset_style = nullptr;
    bool mouse_on = false;
    bool suspended = false;   // the terminal is lent to a shell
    int before_block_id = -1;
    int watch_id = -1;
    termios saved{};
    bool saved_ok = false;
    char restore_seq[256] = {};
    size_t restore_len = 0;
    bool installed[n_fatal] = {};
    bool winch_installed = false;
    struct sigaction old_winch {};
    bool atexit_done = false;
    unsigned opens = 0;
};

State st;

void append_restore(const char* s) {
    if (!s || s == reinterpret_cast<const char*>(-1)) return;
    size_t n = std::strlen(s);
    if (st.restore_len + n >= sizeof st.restore_seq) return;
    std::memcpy(st.restore_seq + st.restore_len, s, n);
    st.restore_len += n;
}

void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The last screen as plain text on the restored terminal, so that whatever
// was shown just before the end stays readable. Signal-safe: no allocation.
void dump_screen_text() {
    const TextScreen& s = screen();
    const std::vector<Cell>& cells = s.cells();
    int rows = s.rows();
    int last = -1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < TextScreen::cols; ++c)
            if (cells[static_cast<size_t>(r) * TextScreen::cols + c].ch != ' ' &&
                cells[static_cast<size_t>(r) * TextScreen::cols + c].ch != 0)
                last = r;
    static char line[TextScreen::cols * 3 + 2];
    bool blank_before = false;
    for (int r = 0; r <= last; ++r) {
        int end = TextScreen::cols;
        while (end > 0) {
            std::uint8_t ch = cells[static_cast<size_t>(r) * TextScreen::cols + end - 1].ch;
            if (ch != ' ' && ch != 0) break;
            --end;
        }
        // Runs of empty rows shrink to one, so the text fits above the prompt.
        if (end == 0 && blank_before) continue;
        blank_before = end == 0;
        size_t n = 0;
        for (int c = 0; c < end; ++c) {
            std::uint8_t ch = cells[static_cast<size_t>(r) * TextScreen::cols + c].ch;
            n += bb::put_utf8(line + n, cp437_to_unicode(ch));
        }
        line[n++] = '\r';
        line[n++] = '\n';
        write_all(st.out_fd, line, n);
    }
}

void restore_terminal_raw() {
    if (st.saved_ok) tcsetattr(st.in_fd, TCSADRAIN, &st.saved);
    write_all(st.out_fd, st.restore_seq, st.restore_len);
}

volatile sig_atomic_t in_signal = 0;
volatile sig_atomic_t resized = 0;

void on_winch(int) { resized = 1; }

// Ours rather than ncurses': the size is taken at the next draw, whoever
// happens to be reading keys (or nobody).
void install_winch_handler() {
    struct sigaction old {};
    if (sigaction(SIGWINCH, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return;
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGWINCH, &sa, &st.old_winch) == 0) st.winch_installed = true;
}

void remove_winch_handler() {
    if (!st.winch_installed) return;
    sigaction(SIGWINCH, &st.old_winch, nullptr);
    st.winch_installed = false;
}

void take_new_size() {
    resized = 0;
    winsize ws{};
    if (ioctl(st.out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    if (ws.ws_row != term_lines() || ws.ws_col != term_cols()) curses().resize_term(ws.ws_row, ws.ws_col);
    st.full_redraw = true;
}

void on_fatal_signal(int sig) {
    int saved_errno = errno;
    console_close_in_signal();
    signal(sig, SIG_DFL);
    errno = saved_errno;
    raise(sig);
}

void install_signal_handlers() {
    for (int i = 0; i < n_fatal; ++i) {
        struct sigaction old {};
        if (sigaction(fatal_signals[i], nullptr, &old) != 0) continue;
        // Somebody else's handler (the line's hang-up, the fatal path) or an
        // ignore stays: they own that signal and call console_close().
        bool deflt = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
        if (!deflt) continue;
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        if (sigaction(fatal_signals[i], &sa, nullptr) == 0) st.installed[i] = true;
    }
}

void remove_signal_handlers() {
    for (int i = 0; i < n_fatal; ++i) {
        if (!st.installed[i]) continue;
        struct sigaction cur {};
        if (sigaction(fatal_signals[i], nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) &&
            cur.sa_handler == on_fatal_signal)
            signal(fatal_signals[i], SIG_DFL);
        st.installed[i] = false;
    }
}

void ensure_utf8_locale() {
    const char* cur = std::setlocale(LC_CTYPE, "");
    if (!cur || std::strcmp(cur, "C") == 0 || std::strcmp(cur, "POSIX") == 0) {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C");
    }
}

// Fixed pair numbers, made on first use: a pair is never recycled while
// cells drawn in it are on the screen.
int pair_for(int fg, int bg) {
    int& p = st.pair_of[fg][bg];
    if (p >= 0) return p;
    int n = st.colors16 ? bg * 16 + fg + 1 : bg * 8 + (fg & 7) + 1;
    short cfg = pc_to_curses[fg & 7];
    if (st.colors16 && (fg & 8)) cfg = static_cast<short>(cfg + 8);
    p = (n < *curses().COLOR_PAIRS && curses().init_pair(static_cast<short>(n), cfg, pc_to_curses[bg & 7]) == OK) ? n : 0;
    return p;
}

void draw_cell(int col, int row, const Cell& c) {
    attr_t a = A_NORMAL;
    short pair = 0;
    int fg = c.attr & 0x0F, bg = (c.attr >> 4) & 0x07;
    if (st.colors) {
        pair = static_cast<short>(pair_for(st.colors16 ? fg : (fg & 7), bg));
        if (!st.colors16 && (fg & 8)) a |= A_BOLD;
    } else {
        if (bg != 0 && (fg & 7) != 7) a |= A_REVERSE;
        if (fg & 8) a |= A_BOLD;
    }
    if (c.attr & 0x80) a |= A_BLINK;
    wchar_t wch[2] = {static_cast<wchar_t>(cp437_to_unicode(c.ch)), 0};
    cchar_t cc;
    curses().setcchar(&cc, wch, a, pair, nullptr);
    if (curses().wmove(win(), row, col) != ERR) curses().wadd_wch(win(), &cc);
}

const char* string_cap(const char* name) {
    char* v = curses().tigetstr(const_cast<char*>(name));
    return v == nullptr || v == reinterpret_cast<char*>(-1) ? nullptr : v;
}

// The PC's cursor is an underline (two scan lines, normal), taller (the
// insert cursor) or the whole cell. A terminal shows one shape by itself:
// where it can change its cursor's style, the taller cursor is a bar beside
// the normal block; elsewhere it is the terminal's very visible cursor.
void show_cursor_shape(const TextScreen& s) {
    int curs = 1, style = 0;
    const int start = s.cursor_start() & 0x1F, end = s.cursor_end();
    if (s.cursor_hidden()) curs = 0;
    else if (start <= 2 && end >= 6) curs = 2;
    else if (end - start >= 2) {
        if (st.set_style) style = 6;   // steady bar
        else curs = 2;
    }
    if (curs != st.last_curs) {
        curses().curs_set(curs);
        st.last_curs = curs;
    }
    if (curs == 0 || style == st.last_style) return;
    if (style && !st.style_restored) {
        // the terminal's own cursor comes back whatever ends the program
        append_restore(st.reset_style);
        st.style_restored = true;
    }
    const char* seq = style ? curses().tiparm(st.set_style, style) : st.reset_style;
    if (seq) {
        std::fputs(seq, st.out);
        std::fflush(st.out);
    }
    st.last_style = style;
}

void close_files() {
    if (st.own_files) {
        if (st.out) std::fclose(st.out);
        if (st.in) std::fclose(st.in);
    }
    st.out = st.in = nullptr;
    st.own_files = false;
}

// The terminal is no input source any more, nor is there anything to draw.
void release_terminal() {
    wait_remove_fd(st.in_fd);
    if (st.before_block_id >= 0) wait_remove_before_block(st.before_block_id);
    st.before_block_id = -1;
    if (st.watch_id >= 0) wait_remove_check(st.watch_id);
    st.watch_id = -1;
    remove_signal_handlers();
    remove_winch_handler();
    if (st.scr) curses().delscreen(st.scr);
    st.scr = nullptr;
    close_files();
    st.in_fd = st.out_fd = -1;
}

// A terminal that hung up (or fails) reads as ready for ever; polling it
// again would spin. The program goes on headless: a caller may be on line.
bool terminal_gone() {
    pollfd p{st.in_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void drop_dead_terminal() {
    st.open = 0;
    if (st.saved_ok) tcsetattr(st.in_fd, TCSANOW, &st.saved);
    release_terminal();
}

// Runs in every wait. It is no input source itself, but a terminal it drops
// ends the wait: a program with no other input must learn of it now.
bool watch_terminal() {
    if (!st.open || !terminal_gone()) return false;
    drop_dead_terminal();
    return true;
}

// What a terminal row shows when it shows no screen row.
constexpr int blank_row = -1;
constexpr int notice_row = -2;

// Which screen row each terminal row shows. Without kept rows, a terminal
// with fewer rows than the screen shows the part around the cursor: where
// the program writes and waits is never out of sight. With kept rows (the
// door's status rows) those stay on the terminal's last rows whatever its
// height, the window above them is shown around the cursor, and a terminal
// too small for the screen says so on its first row.
void map_rows(const TextScreen& s, std::vector<int>& map, bool* small) {
    const int rows = s.rows(), term_rows = term_lines();
    map.assign(static_cast<std::size_t>(term_rows > 0 ? term_rows : 0), blank_row);
    const bool keep = st.keep_count > 0 && st.keep_first >= 0 && st.keep_first + st.keep_count <= rows;
    const int window = keep ? st.keep_first : rows;          // screen rows 0 .. window - 1
    const int kept = keep ? std::min(st.keep_count, term_rows) : 0;
    *small = keep && (term_rows < st.keep_first + st.keep_count || term_cols() < TextScreen::cols);
    // The notice only where the cursor's row still has room below it.
    const int notice = *small && term_rows - kept >= 2 ? 1 : 0;
    const int shown = std::min(window, term_rows - kept - notice);
    int top = st.view_top;
    if (s.cursor_row() < window) {
        if (s.cursor_row() < top) top = s.cursor_row();
        if (s.cursor_row() >= top + shown) top = s.cursor_row() - shown + 1;
    }
    top = std::clamp(top, 0, window - std::max(shown, 0));
    st.view_top = top;
    for (int i = 0; i < notice; ++i) map[static_cast<std::size_t>(i)] = notice_row;
    for (int i = 0; i < shown; ++i) map[static_cast<std::size_t>(notice + i)] = top + i;
    for (int i = 0; i < kept; ++i) map[static_cast<std::size_t>(term_rows - kept + i)] = st.keep_first + i;
}

void draw_notice(int row) {
    const char* name = program_invocation_short_name;
    char text[160];
    std::snprintf(text, sizeof text, " %s needs %d x %d; this terminal is %d x %d.",
                  name ? name : "", TextScreen::cols, st.keep_first + st.keep_count, term_cols(), term_lines());
    const int len = static_cast<int>(std::strlen(text));
    const Cell blank{' ', 0x4F};
    for (int c = 0; c < term_cols(); ++c) {
        Cell cell = blank;
        if (c < len) cell.ch = static_cast<std::uint8_t>(text[c]);
        draw_cell(c, row, cell);
    }
}

}  // namespace

// NUL shows as a blank, as on the PC's screen.
char32_t cp437_to_unicode(unsigned char ch) { return ch == 0 ? U' ' : bb::cp437_to_unicode(ch); }

int cp437_from_unicode(char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    const int b = bb::cp437_from_unicode(u);
    return b == 0x7F ? -1 : b;
}

bool console_open(const std::string& tty_path) {
    if (st.open) return true;
    if (st.scr) {
        curses().delscreen(st.scr);
        st.scr = nullptr;
    }
    if (!std::getenv("TERM") || !*std::getenv("TERM")) return false;

    if (tty_path.empty()) {
        if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
        st.in = stdin;
        st.out = stdout;
        st.own_files = false;
    } else {
        int fd = ::open(tty_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        if (!isatty(fd)) {
            ::close(fd);
            return false;
        }
        int fd2 = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        st.out = fd2 < 0 ? nullptr : fdopen(fd, "w");
        st.in = st.out ? fdopen(fd2, "r") : nullptr;
        if (!st.out || !st.in) {
            if (st.out) std::fclose(st.out); else ::close(fd);
            if (fd2 >= 0 && !st.in) ::close(fd2);
            st.out = st.in = nullptr;
            return false;
        }
        st.own_files = true;
    }
    if (!load_curses()) {
        close_files();
        return false;
    }
    st.in_fd = fileno(st.in);
    st.out_fd = fileno(st.out);
    st.saved_ok = tcgetattr(st.in_fd, &st.saved) == 0;

    ensure_utf8_locale();
    std::fflush(st.out);
    // Ours before ncurses looks: it leaves alone the signals that are taken.
    install_signal_handlers();
    install_winch_handler();
    resized = 0;
    st.scr = curses().newterm(nullptr, st.out, st.in);
    if (!st.scr) {
        remove_signal_handlers();
        remove_winch_handler();
        close_files();
        return false;
    }
    curses().set_term(st.scr);
    curses().raw();  // Ctrl-C, Ctrl-S, Ctrl-Z are keys, never signals or flow control
    termios t{};
    if (tcgetattr(st.in_fd, &t) == 0) {
        t.c_iflag &= ~static_cast<tcflag_t>(BRKINT);  // nor is a break
        tcsetattr(st.in_fd, TCSANOW, &t);
        curses().def_prog_mode();
    }
    curses().noecho();
    curses().nonl();
    curses().keypad(win(), TRUE);
    curses().nodelay(win(), TRUE);
    curses().meta(win(), TRUE);
    curses().set_escdelay(100);  // long enough for function keys over a slow link
    curses().leaveok(win(), FALSE);
    curses().scrollok(win(), FALSE);
    st.colors = curses().has_colors();
    if (st.colors) {
        curses().start_color();
        st.colors16 = *curses().COLORS >= 16 && *curses().COLOR_PAIRS > 16 * 8;
    }
    for (auto& row : st.pair_of)
        for (int& p : row) p = -1;

    st.restore_len = 0;
    append_restore("\033[?1003l\033[?1002l\033[?1000l\033[?1006l");
    append_restore(curses().tigetstr(const_cast<char*>("sgr0")));
    append_restore(curses().tigetstr(const_cast<char*>("cnorm")));
    st.set_style = string_cap("Ss");
    st.reset_style = st.set_style ? string_cap("Se") : nullptr;
    if (!st.reset_style) st.set_style = nullptr;   // a bar we could not take back
    st.style_restored = false;
    append_restore(curses().tigetstr(const_cast<char*>("rmkx")));
    append_restore(curses().tigetstr(const_cast<char*>("rmcup")));

    st.shadow.clear();
    st.view_top = 0;
    st.full_redraw = true;
    st.last_curs = -1;
    st.last_style = 0;
    st.mouse_on = false;
    st.open = 1;
    st.suspended = false;
    ++st.opens;

    screen().resize(terminal_rows());
    if (!st.atexit_done) {
        std::atexit(console_close);
        st.atexit_done = true;
    }
    wait_add_fd(st.in_fd);
    st.before_block_id = wait_add_before_block_id(renderer_refresh);
    st.watch_id = wait_add_check(watch_terminal);
    renderer_refresh();
    return true;
}

void console_close() {
    if (!st.open) return;
    st.open = 0;
    // Only signal-safe steps: this runs from fatal-signal handlers too.
    restore_terminal_raw();
    dump_screen_text();
    if (in_signal) return;
    release_terminal();
}

void console_close_in_signal(std::string_view note) {
    const bool was_open = st.open;
    in_signal = 1;
    console_close();
    if (was_open && !note.empty()) write_all(st.out_fd, note.data(), note.size());
}

bool console_is_headless() { return !st.open; }

int terminal_rows() {
    if (!st.open) return 25;
    return term_lines() < 25 ? 25 : term_lines();
}

void terminal_size(int* rows, int* cols) {
    if (st.open && resized) take_new_size();
    *rows = st.open ? term_lines() : 25;
    *cols = st.open ? term_cols() : 80;
}

void renderer_refresh() {
    if (!st.open || st.suspended) return;
    if (resized) take_new_size();
    // A terminal that takes no output now (its window stopped reading) is
    // drawn later, with all that changed meanwhile, rather than stall us.
    pollfd p{st.out_fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 0) {
        st.last_draw_ms = monotonic_ms();
        return;
    }
    const TextScreen& s = screen();
    int rows = s.rows();
    if (st.shadow_rows != rows || st.shadow.size() != s.cells().size()) {
        st.shadow.assign(s.cells().size(), Cell{});
        st.shadow_rows = rows;
        st.full_redraw = true;
    }
    const int vis_cols = TextScreen::cols < term_cols() ? TextScreen::cols : term_cols();
    static std::vector<int> map;
    bool small = false;
    map_rows(s, map, &small);
    if (map != st.row_map) {
        st.row_map = map;
        st.full_redraw = true;
    }
    if (st.full_redraw) curses().clearok(*curses().curscr, TRUE);
    const std::vector<Cell>& cells = s.cells();
    int cursor_at = -1;
    for (int r = 0; r < static_cast<int>(map.size()); ++r) {
        const int src = map[static_cast<size_t>(r)];
        if (src < 0) {
            if (!st.full_redraw) continue;
            if (src == notice_row) {
                draw_notice(r);
            } else {
                curses().wmove(win(), r, 0);
                curses().wclrtoeol(win());
            }
            continue;
        }
        if (src == s.cursor_row()) cursor_at = r;
        for (int c = 0; c < vis_cols; ++c) {
            size_t i = static_cast<size_t>(src) * TextScreen::cols + c;
            if (!st.full_redraw && cells[i] == st.shadow[i]) continue;
            draw_cell(c, r, cells[i]);
            st.shadow[i] = cells[i];
        }
    }
    st.full_redraw = false;
    // A cursor out of sight (a terminal of a few rows) waits on the last row.
    if (cursor_at < 0) cursor_at = term_lines() > 0 ? term_lines() - 1 : 0;
    curses().wmove(win(), cursor_at, s.cursor_col() < vis_cols ? s.cursor_col() : vis_cols - 1);
    curses().wnoutrefresh(win());
    curses().doupdate();
    show_cursor_shape(s);
    st.last_draw_ms = monotonic_ms();
}

void renderer_refresh_if_due() {
    // Long output with no wait in between still shows, a few times a second.
    // The coarse clock: this runs for every text, and 50 ms need no finer one.
    if (st.open && coarse_ms() - st.last_draw_ms >= 50) renderer_refresh();
}

void renderer_keep_rows(int first, int count) {
    st.keep_first = first;
    st.keep_count = count;
    st.full_redraw = true;
}

void renderer_bell() {
    if (!st.open || st.suspended) return;
    curses().beep();
}

bool renderer_enable_mouse(bool on) {
    if (!st.open) return false;
    if (on == st.mouse_on) return true;
    if (on) {
        // ncurses turns the terminal's reports on in its way; the keyboard
        // reads and decodes them.
        curses().mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr);
        // Motion without a button as well: the pointer moves between fields.
        std::fputs("\033[?1003h", st.out);
    } else {
        std::fputs("\033[?1003l", st.out);
        curses().mousemask(0, nullptr);
    }
    std::fflush(st.out);
    st.mouse_on = on;
    return true;
}

void console_suspend() {
    if (!st.open || st.suspended) return;
    // Until resumed the terminal's input is the shell's: no wait polls it,
    // no key read takes it, no refresh draws over it.
    wait_remove_fd(st.in_fd);
    if (st.mouse_on) {
        std::fputs("\033[?1003l", st.out);
        std::fflush(st.out);
    }
    if (st.last_style > 0) {
        std::fputs(st.reset_style, st.out);
        std::fflush(st.out);
    }
    st.last_style = 0;
    st.last_curs = -1;
    renderer_refresh();
    curses().endwin();
    // What the program last said stays readable above the shell's prompt.
    dump_screen_text();
    st.suspended = true;
}

void console_resume() {
    if (!st.open || !st.suspended) return;
    st.suspended = false;
    wait_add_fd(st.in_fd);
    curses().reset_prog_mode();
    if (st.mouse_on) {
        std::fputs("\033[?1003h", st.out);
        std::fflush(st.out);
    }
    st.full_redraw = true;
    renderer_refresh();
}

std::size_t renderer_read_bytes(char* buf, std::size_t size) {
    if (!st.open || st.suspended || size == 0) return 0;
    pollfd p{st.in_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return 0;
    // ncurses reads none of it: the keyboard decodes the bytes itself. A
    // hang-up reads as nothing here and is dropped by the wait's watch.
    const ssize_t n = ::read(st.in_fd, buf, size);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

int renderer_input_fd() { return st.open ? st.in_fd : -1; }
int renderer_output_fd() { return st.open ? st.out_fd : -1; }

unsigned renderer_open_count() { return st.opens; }

}  // namespace platform
