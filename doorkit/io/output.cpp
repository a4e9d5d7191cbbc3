#include "doorkit/io/output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "doorkit/base/caller_log.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/printer.h"
#include "doorkit/base/settings.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/serial.h"
#include "platform/fatal_signal.h"
#include "platform/runtime_error.h"
#include "shared/bytes.h"

namespace kit {

namespace {

struct OutputState {
    bool graphics_mode = false;
    bb::PString<8> color_codes[9] = {"0", "1;31", "1;32", "1;33", "1;34", "1;35", "1;36", "1;37", "0"};
    bb::PString<8> last_color = "none";
    std::int16_t line_count = 1;
    bb::PString<255> current_line;
    bb::PString<128> typeahead;
    bool status_line_shown = false;
    bool debug_log_is_open = false;
    bool colors_sent = false;   // a colour escape has gone out during the call
    // BIOS mode with the board's driver drawing locally: characters of an
    // escape sequence sent so far, taken off the local screen at its end.
    int escape_length = 0;
};

OutputState state;
// Apart from the state: it cannot be copied (its buffer is inside it), and
// every open assigns it anew.
SharedTextFile debug_log;

}  // namespace

bool graphics_mode() { return state.graphics_mode; }
void set_graphics_mode(bool value) { state.graphics_mode = value; }
std::int16_t line_count() { return state.line_count; }
void set_line_count(std::int16_t value) { state.line_count = value; }
const bb::PString<8>& color_code(int index) { return state.color_codes[index]; }
void set_color_code(int index, std::string_view code) { state.color_codes[index] = code; }
const bb::PString<255>& current_line() { return state.current_line; }
void set_current_line(std::string_view text) { state.current_line = text; }
const bb::PString<128>& typeahead() { return state.typeahead; }
void set_typeahead(std::string_view text) { state.typeahead = text; }

namespace {
// The last colour sequence sent; "none" at start, "" once the caller's
// colour is unknown.
}  // namespace

std::string_view last_color_sent() { return state.last_color.view(); }
bool status_line_shown() { return state.status_line_shown; }
void set_status_line_shown(bool shown) { state.status_line_shown = shown; }
void forget_last_color() { state.last_color = ""; }

namespace {
SysopKeyHandler sysop_key_handler = nullptr;
CarrierCheck carrier_check = nullptr;
}  // namespace

void set_sysop_key_handler(SysopKeyHandler handler) { sysop_key_handler = handler; }
void set_carrier_check(CarrierCheck check) { carrier_check = check; }

void run_sysop_key(std::uint8_t scan) {
    if (sysop_key_handler) sysop_key_handler(scan);
}

namespace {
constexpr std::size_t max_text = 240;

bool local_copy_on() { return pcb_sys().display_on() && door().kit_draws_local; }

void stop_on_debug_log_error() {
    if (debug_log.io_result == 0) return;
    // Closed first: the fatal path's own messages must not hit it again.
    int code = debug_log.io_result;
    close_debug_log();
    platform::raise_runtime_error(code);
}

void write_debug_log(std::string_view text) {
    const char* cap = std::getenv("CAP");
    if (cap && std::strcmp(cap, "ON") == 0 && text.size() > 2) {
        std::string line = "@@";
        line += text;
        text_writeln(debug_log, line);
    } else {
        text_write(debug_log, text);
    }
    stop_on_debug_log_error();
}

void poll_local_keyboard() {
    if (!local_key_pressed()) return;
    std::uint8_t k = local_read_key();
    if (k == 0) {
        run_sysop_key(local_read_key());
    } else if (k == 11) {
        abort_output();
    } else if (k != 227) {
        // A full state.typeahead drops the key rather than losing the ones before it.
        if (state.typeahead.size() < state.typeahead.capacity) {
            std::string keys = state.typeahead.str();
            keys.push_back(static_cast<char>(k));
            state.typeahead.assign(keys);
        }
    }
}

// The text in `own`, copied there the first time.
inline std::string_view own_copy(std::string_view text, char* own, bool& copied) {
    if (copied || text.empty()) return text;
    bb::copy_text(own, text.data(), text.size());
    copied = true;
    return {own, text.size()};
}

void local_copy(std::string_view text) {
    if (status_line_shown() && cursor_row() > window_bottom()) {
        set_cursor(cursor_column(), window_bottom());
        window_write("\n");
    }
    if (text[0] == '\n') {
        window_write("\n");
        return;
    }
    if (text[0] == '\a' && pcb_sys().caller_alarm()[0] == ' ') text.remove_prefix(1);
    if (!text.empty()) {
        if (text[0] == '\r') {
            state.current_line.clear();
        } else {
            // Appended in place: this runs for every text shown.
            state.current_line.append(text);
        }
    }
    if (text.empty()) return;
    if (cursor_column() + static_cast<int>(text.size()) <= 79)
        fast_console_write(text);
    else
        std_output_write(text);
}
}  // namespace

void display_text(std::string_view text_in) {
    std::string_view text = text_in.substr(0, max_text);
    // A copy, made before anything that may run other output or a sysop
    // key: a line input run from there changes the prompt or line buffers
    // this text may be a view of. Most texts need none.
    char own[max_text];
    bool copied = false;
    if (state.line_count > 8000) {
        text = own_copy(text, own, copied);
        state.line_count = line_count_stop;
        display_line("^K");
    }
    platform::take_deferred_fatal_signal();
    if (local_key_pressed()) {
        text = own_copy(text, own, copied);
        poll_local_keyboard();
    }
    if (text.empty()) return;

    // Near the bottom of the window a text that would run past column 80
    // goes out in pieces ending at column 80, so the console never runs more
    // than one line into the status rows before the repair below sees it.
    for (;;) {
        int col = cursor_column();
        if (!(cursor_row() > window_bottom() - 3 && text.size() > 1 &&
              col + static_cast<int>(text.size()) > 80))
            break;
        text = own_copy(text, own, copied);
        std::size_t n = static_cast<std::size_t>(80 - col);
        display_text(text.substr(0, n));
        display_char(static_cast<std::uint8_t>(text[n]));
        text.remove_prefix(n + 1);
        if (text.empty()) return;
    }

    if (!door().no_caller) send_to_caller(text);
    if (state.debug_log_is_open) write_debug_log(text);
    if (printer_echo()) print_text(text);
    if (local_copy_on()) local_copy(text);
}

void display_char(std::uint8_t ch) {
    char c = static_cast<char>(ch);
    display_text(std::string_view(&c, 1));
}

void display_newline() {
    wait_transmit_below(2400);
    if (carrier_check) carrier_check();
    display_text("\r");
    display_text("\n");
    // Counting alone never reaches the stop or the abort value: with no page
    // stops a long display would end as if the caller had answered "No".
    if (state.line_count != line_count_stop - 1 && state.line_count != 8000)
        state.line_count = static_cast<std::int16_t>(state.line_count + 1);
}

void display_line(std::string_view text) {
    display_text(text.substr(0, max_text));
    display_newline();
}

void display_macro_text(std::string_view text) {
    std::string s(text.substr(0, max_text));
    expand_macros(s);
    display_text(s);
}

void display_macro_line(std::string_view text) {
    display_macro_text(text.substr(0, max_text));
    display_newline();
}

void display_spaces(int count) {
    if (count <= 0) return;
    display_text(std::string(static_cast<std::size_t>(count > 255 ? 255 : count), ' '));
}

void display_space() { display_text(" "); }
void display_bell() { display_char(7); }
void clear_screen() { display_text(state.graphics_mode ? "\x1b[40m\x1b[2J\x1b[H" : "\x1b[2J\x1b[H"); }
void clear_to_eol() { display_text("\x1b[K"); }

namespace {
// The SGR parameters with ";37" and ";40" added where they leave the
// foreground or the background at the terminal's default. Longest result:
// 8 characters of code and 6 added.
std::size_t pin_pc_colors(std::string_view params, char* out) {
    bool fg_default = false, bg_default = false;
    std::size_t at = 0;
    int skip = 0;   // sub-parameters of a 38 or 48 still to pass
    for (;;) {
        const std::size_t end = std::min(params.find(';', at), params.size());
        const std::string_view p = params.substr(at, end - at);
        int v = 0;
        bool number = true;
        for (char c : p) {
            if (c < '0' || c > '9' || v > 999) {
                number = false;
                break;
            }
            v = v * 10 + (c - '0');
        }
        if (skip > 0) {
            // 38;5;N takes one more, 38;2;R;G;B three more.
            if (skip == 4 && number && v == 5) skip = 1;
            else --skip;
        } else if (number) {
            if (v == 0) fg_default = bg_default = true;
            else if (v == 39) fg_default = true;
            else if (v == 49) bg_default = true;
            else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) fg_default = false;
            else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) bg_default = false;
            else if (v == 38) fg_default = false, skip = 4;
            else if (v == 48) bg_default = false, skip = 4;
        }
        if (end >= params.size()) break;
        at = end + 1;
    }
    std::memcpy(out, params.data(), params.size());
    std::size_t n = params.size();
    if (fg_default) std::memcpy(out + n, ";37", 3), n += 3;
    if (bg_default) std::memcpy(out + n, ";40", 3), n += 3;
    return n;
}
}  // namespace

std::string color_escape(int index) {
    // Put together in place, without a temporary: every page of a long
    // display asks twice (bench/NOTES.md, "display_text into the headless
    // local screen"). The longest candidate fits the string's own room.
    char candidate[2 + 8 + 1];
    std::size_t n = 0;
    if (state.graphics_mode && index >= 0 && index <= 8) {
        const std::string_view code = state.color_codes[index].view();
        candidate[n++] = '\x1b';
        candidate[n++] = '[';
        std::memcpy(candidate + n, code.data(), code.size());
        n += code.size();
        candidate[n++] = 'm';
    }
    const std::string_view text(candidate, n);
    if (state.last_color == text) return {};
    state.last_color = text;
    if (n == 0) return {};
    // The cache keeps the code as given; the caller gets it pinned.
    char sent[2 + 8 + 6 + 1];
    sent[0] = '\x1b';
    sent[1] = '[';
    std::size_t m = 2 + pin_pc_colors(text.substr(2, n - 3), sent + 2);
    sent[m++] = 'm';
    state.colors_sent = true;
    return std::string(sent, m);
}

std::string color_red() { return color_escape(1); }
std::string color_green() { return color_escape(2); }
std::string color_yellow() { return color_escape(3); }
std::string color_magenta() { return color_escape(5); }
std::string color_cyan() { return color_escape(6); }
std::string color_white() { return color_escape(7); }
std::string color_default() { return color_escape(8); }
void send_default_color() { display_text(color_escape(0)); }

namespace {
void show(int index, std::string_view text) {
    display_text(color_escape(index));
    display_macro_text(text);
}
}  // namespace

void show_red(std::string_view t) { show(1, t); }
void show_green(std::string_view t) { show(2, t); }
void show_yellow(std::string_view t) { show(3, t); }
void show_magenta(std::string_view t) { show(5, t); }
void show_cyan(std::string_view t) { show(6, t); }
void show_white(std::string_view t) { show(7, t); }

void log_message(std::string_view text, bool show) {
    if (show) {
        show_white(text);
        display_newline();
    }
    log_line("      " + std::string(text));
}

namespace {
// Ctrl-K from the caller: the driver has emptied its queues already.
void forget_what_was_shown() {
    state.line_count = line_count_abort;
    state.typeahead = "";
}

// BIOS mode with the board's driver drawing locally: it drew each escape
// sequence on the local screen as it went out; the kit takes it off
// again, one BS SP BS per character.
void erase_local_escape(std::string_view text) {
    int& length = state.escape_length;
    for (char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == 27) length = 0;
        if (c != 27 && length == 0) continue;
        ++length;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            std::string erase;
            for (int i = 0; i < length; ++i) erase += "\b \b";
            window_write(erase);
            length = 0;
        }
    }
}
}  // namespace

void abort_output() {
    flush_serial_queues();
    forget_what_was_shown();
}

void on_line_event(LineEvent event) {
    if (event == LineEvent::abort_key) forget_what_was_shown();
}

void send_to_caller(std::string_view text) {
    if (!door().kit_draws_local && line_in_bios_mode() && serial_takes_output() && !text.empty())
        erase_local_escape(text);
    serial_send(text);
}

void pc_screen_sequences(std::string& text) {
    std::size_t at = text.find('\x1b');
    if (at == std::string::npos) return;
    std::string out(text, 0, at);
    while (at < text.size()) {
        const char c = text[at];
        if (c != '\x1b' || at + 1 >= text.size() || text[at + 1] != '[') {
            out.push_back(c);
            ++at;
            continue;
        }
        // CSI: parameters, then one final character from @ to ~.
        std::size_t end = at + 2;
        while (end < text.size() && (text[end] < '@' || text[end] > '~')) ++end;
        if (end >= text.size()) {   // cut off: left as it is
            out.append(text, at, std::string::npos);
            break;
        }
        const std::string_view params(text.data() + at + 2, end - at - 2);
        if (text[end] == 'm' && params.size() <= 64) {
            char pinned[64 + 6];
            out += "\x1b[";
            out.append(pinned, pin_pc_colors(params, pinned));
            out += 'm';
            state.colors_sent = true;
        } else {
            out.append(text, at, end + 1 - at);
            if (text[end] == 'J' && params == "2") out += "\x1b[H";
        }
        at = end + 1;
    }
    text.swap(out);
}

void reset_caller_attributes() {
    if (!state.graphics_mode && !state.colors_sent) return;
    display_text("\x1b[0m");
    state.last_color = "";
}

void open_debug_log() {
    if (state.debug_log_is_open) return;
    // Whatever ends the program, the log keeps what its buffer still holds.
    static const bool closes_at_exit = std::atexit(close_debug_log) == 0;
    (void)closes_at_exit;
    assign_shared(debug_log, door().capture_file.view());
    state.debug_log_is_open = text_append(debug_log) == 0;
}

void close_debug_log() {
    if (!state.debug_log_is_open) return;
    state.debug_log_is_open = false;
    text_close(debug_log);
    debug_log.io_result = 0;
}

bool debug_log_open() { return state.debug_log_is_open; }

void debug_log_writeln(std::string_view line) {
    if (!state.debug_log_is_open) return;
    text_writeln(debug_log, line);
    stop_on_debug_log_error();
}

// Last, below every piece of state it puts back.
void reset_output_state() {
    if (state.debug_log_is_open) text_close(debug_log);
    state = OutputState{};
    sysop_key_handler = nullptr;
    carrier_check = nullptr;
}

}  // namespace kit
