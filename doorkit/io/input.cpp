/*
 * Collects keys from typed-ahead text, a fed-in file, the local keyboard and the caller's line,
 * and builds edited lines and commands from them. get_key tries the first two sources in that
 * order, then falls back on wait_for_key, which polls the other two while it looks after the time
 * limit, carrier and keyboard time-out. input_line does the echo and editing on top of get_key,
 * and read_command_line turns its result into an upper-case command. must_end is the shared sign
 * that the call is over: the key wait and the line loop both stop on it. reset_input_state also
 * drops the hooks, so they have to be installed again afterwards.
 */
#include "doorkit/io/input.h"

#include <csignal>

#include "doorkit/base/allowances.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/printer.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"
#include "platform/clock.h"
#include "platform/renderer.h"
#include "platform/wait.h"

namespace kit {

namespace {

struct InputState {
    bool must_end = false;
    bool last_key_remote = false;
    bb::PString<255> saved_prompt;
    bb::PString<255> command_line;
    // The minute value last looked at by disconnect_warning, so that the same minute does not warn
    // twice.
    std::int16_t last_warned_minutes = 99;
    bool input_file_is_open = false;
    // Keeps end_call_if_carrier_lost from entering itself during its grace delay or message.
    bool carrier_check_busy = false;
    bool local_keys_only = false;   // a sysop question only the console answers
    bool logoff_done = false;       // carrier loss is no longer reported after this
    char activity_code = '0';       // shown in the status row; '0' idle, '7' chat
    bool chat_active = false;       // sysop chat runs; the keyboard time-out restarts
};

InputState state;
// Apart from the state: it cannot be copied (its buffer is inside it), and
// every open assigns it anew.
SharedTextFile input_file;
// Written from the signal handler, hence volatile sig_atomic_t, and kept out of InputState so that
// the handler touches nothing else.
volatile std::sig_atomic_t hangup_seen = 0;

}  // namespace

bool must_end() { return state.must_end; }
void set_must_end(bool value) { state.must_end = value; }
bool last_key_remote() { return state.last_key_remote; }
const bb::PString<255>& saved_prompt() { return state.saved_prompt; }
const bb::PString<255>& command_line() { return state.command_line; }
void set_command_line(std::string_view text) { state.command_line = text; }
void set_local_keys_only(bool value) { state.local_keys_only = value; }

bool logoff_done() { return state.logoff_done; }
void set_logoff_done() { state.logoff_done = true; }
void note_hangup_signal() { hangup_seen = 1; }
bool hangup_signal_seen() { return hangup_seen != 0; }

// Leaves must_end, the hooks and a noted hang-up signal as they are; clearing those is up to
// reset_input_state.
void begin_input_session() {
    state.logoff_done = false;
    state.carrier_check_busy = false;
}

namespace {
InputHook status_refresh = nullptr;
InputHook chat_request_check = nullptr;
}  // namespace

void set_status_refresh(InputHook refresh) { status_refresh = refresh; }
void set_chat_request_check(InputHook check) { chat_request_check = check; }

char activity_code() { return state.activity_code; }
void set_activity_code(char value) { state.activity_code = value; }

// Redraws on a real change only. set_activity_code stores the letter without a redraw.
void set_activity(char code) {
    if (code == state.activity_code) return;
    state.activity_code = code;
    if (status_refresh) status_refresh();
}

bool chat_active() { return state.chat_active; }
void set_chat_active(bool value) { state.chat_active = value; }

namespace {
TimeCheck time_check = nullptr;

// Blocks until a source is ready or the clock's second changes: the wait
// loop has work only once a second.
void idle_until_next_second() {
    platform::DateTime t = platform::now();
    // At 37 hundredths this waits 630 ms, at 0 a full second.
    int ms = (100 - t.hundredths) * 10;
    platform::wait_for_input(ms > 0 ? ms : 10);
}

bool caller_on_line() { return !door().no_caller; }

// A hang-up signal on the caller's line counts as the carrier going away,
// also while the line itself still looks up. With the caller on a line of
// its own the signal was the sysop's terminal: the call goes on headless.
bool carrier_present() {
    // The signal is forgotten before the line is polled; otherwise the return below would go on
    // reporting the caller's carrier as lost.
    if (hangup_seen && attached_line() && !line_hangs_up_by_signal()) {
        hangup_seen = 0;
        platform::console_close();
    }
    return poll_carrier() && hangup_seen == 0;
}

// A printable character is stepped over, blanked and stepped over again. After a backspace, one
// space moves the cursor forward to where it was.
void undo_driver_echo(std::uint8_t c) {
    if (door().kit_draws_local) return;
    if (c >= 32)
        fast_console_write("\b \b");
    else if (c == 8)
        fast_console_write(" ");
}

// Returns a key or one of the special codes. key_nothing means that something was handled without
// giving input, so the caller should ask again; key_no_more_input means that waiting longer is
// pointless. The local keyboard is polled before the line, so it wins when both have a key.
std::uint8_t wait_for_key() {
    // A key the caller typed ahead is taken at once: what is queued goes out
    // with the next hand-over instead of one write per prompt.
    if (!(caller_on_line() && receive_count() > 0)) wait_transmit_empty();
    set_key_wait(true);
    std::int32_t start = seconds_of_day();
    std::int32_t last = 0;
    // 64 bits: line 89 may hold nine digits of minutes.
    const std::int64_t limit = std::int64_t{pcb_dat().keyboard_timeout} * 60;
    for (;;) {
        run_time_check();
        if (state.must_end) return key_no_more_input;
        if (local_key_pressed()) {
            state.last_key_remote = false;
            std::uint8_t k = local_read_key();
            // A zero byte announces an extended key, and the next local_read_key returns its scan
            // code. Returning key_nothing afterwards gives input_line a chance to redraw its
            // prompt if the sysop key disturbed it.
            if (k == 0) {
                run_sysop_key(local_read_key());
                return key_nothing;
            }
            // A typed 227 would look like the end of input, so it is swallowed here, and likewise
            // below for the caller's line.
            return k == key_no_more_input ? key_nothing : k;
        }
        // This is how force_redisplay gets out of a wait: it raises the line count to the stop
        // value, and input_line redraws on its next round.
        if (line_count() >= line_count_stop) return key_aborted;
        if (caller_on_line()) {
            state.last_key_remote = true;
            if (!carrier_present()) {
                // This call sits out the grace period, so carrier is tested again after it: a line
                // that came back carries on with the same wait.
                end_call_if_carrier_lost();
                if (!carrier_present()) return key_no_more_input;
            }
            // With local_keys_only set, the caller's bytes are left unread in the queue rather
            // than thrown away.
            if (!state.local_keys_only && poll_char_ready()) {
                std::uint8_t c = serial_read();
                if (c != key_no_more_input) {
                    undo_driver_echo(c);
                    return c;
                }
            }
        }
        std::int32_t now = seconds_of_day();
        std::int32_t elapsed = now - start;
        // seconds_of_day starts over at midnight: a start of 86390 and a now of 5 give a negative
        // value, and the count begins afresh.
        if (elapsed < 0 || elapsed > 9999) {
            elapsed = 0;
            start = now;
        }
        // Everything below runs at most once for each elapsed second; otherwise the marks at 2,
        // 30, 55 and 58 seconds would redraw and ring repeatedly within one second.
        if (elapsed == last) {
            idle_until_next_second();
            continue;
        }
        // A time-out of 0 switches the keyboard limit off.
        if (limit > 0 && elapsed >= limit) {
            keyboard_time_expired();
            return key_no_more_input;
        }
        int s = elapsed % 60;
        if (s == 2 || s == 30 || s == 55 || s == 58) {
            if (status_refresh) status_refresh();
            if (elapsed >= 55) {
                // Chat restarts the count at the 55-second mark, ahead of the shortest possible
                // limit of 60 seconds.
                if (chat_active())
                    start = now;
                else
                    set_activity('0');
            }
            // With a 5-minute limit (300 seconds) the bell rings at 235, 238, 242, 270, 295 and
            // 298 seconds.
            if (limit > 0 && limit - elapsed < 90) display_bell();
        }
        last = elapsed;
    }
}

// At the end of the file it closes the file and returns false, so get_key goes on to the live
// keyboard within the same call.
bool read_input_file(std::uint8_t* out) {
    if (!state.input_file_is_open) return false;
    int c = text_next_byte(input_file);
    if (c < 0) {
        close_input_file();
        return false;
    }
    *out = static_cast<std::uint8_t>(c);
    return true;
}

// The buffer must not be empty: pop_back on an empty string is undefined, so both uses in
// input_line test it first.
void erase_last(std::string& buffer) {
    buffer.pop_back();
    display_text("\b \b");
}
}  // namespace

void set_time_check(TimeCheck check) { time_check = check; }

void run_time_check() {
    if (time_check != nullptr) time_check();
}

std::uint8_t get_key() {
    const char activity = activity_code();
    std::uint8_t key;
    if (!typeahead().empty()) {
        // A copy, because set_typeahead replaces the very text that the remainder is cut from.
        std::string rest = typeahead().str();
        key = static_cast<std::uint8_t>(rest[0]);
        set_typeahead(std::string_view(rest).substr(1));
    } else if (read_input_file(&key)) {
        state.last_key_remote = false;
    } else {
        key = wait_for_key();
    }
    set_activity(activity);
    return key;
}

// Lost carrier counts as ready, so that a caller polling this goes on to get_key, where the loss
// is dealt with.
bool key_ready() {
    if (local_key_pressed() || !typeahead().empty()) return true;
    if (!caller_on_line()) return false;
    return poll_char_ready() || !carrier_present();
}

// Ends on Enter, on key_no_more_input or once must_end is set. In the last case the buffer keeps
// what was typed so far.
void input_line(std::string& buffer, int max) {
    buffer.clear();
    if (max > 255) max = 255;
    send_default_color();
    // Kept so that redisplay_prompt can paint the prompt again after a warning or sysop key has
    // disturbed the line.
    state.saved_prompt = current_line();
    if (line_count() > 1000) redisplay_prompt();
    set_line_count(1);
    display_text(buffer);
    if (chat_request_check) chat_request_check();
    std::uint8_t key = 0;
    do {
        disconnect_warning();
        if (line_count() >= line_count_stop) {
            redisplay_prompt();
            display_text(buffer);
        }
        key = get_key();
        switch (key) {
            case 13:
            case 10:
            case 255:
                break;
            case 27:
                while (!buffer.empty()) erase_last(buffer);
                break;
            case 9:
                // Pads with spaces to the next multiple of 4: 5 characters become 8, and 4 also
                // become 8 because one space is added before the test. Reaching max ends the loop
                // as well.
                do {
                    add_input_char(buffer, max, ' ');
                } while (buffer.size() % 4 != 0 && static_cast<int>(buffer.size()) < max);
                break;
            case 8:
            case 127:
                if (!buffer.empty()) erase_last(buffer);
                break;
            case 11:
                abort_output();
                break;
            case 227:
                end_call_if_carrier_lost();
                // The answer becomes the single byte 227, which tells the calling code that input
                // has ended. This return skips the update of the current line and leaves the saved
                // prompt set.
                buffer.assign(1, static_cast<char>(227));
                return;
            default:
                // Any other control key shows nothing: the PC's console drew
                // CAN as a glyph and wiped it, a VT terminal prints no CAN and
                // the wipe took three typed characters off the screen while
                // they stayed in the answer.
                if (key >= 32) add_input_char(buffer, max, key);
                break;
        }
    } while (key != key_enter && !state.must_end);
    std::string line = state.saved_prompt.str();
    line += buffer;
    set_current_line(line);
    state.saved_prompt = "";
}

// Filtered characters are dropped before the length test, so they do not ring the bell even when
// the buffer is full.
void add_input_char(std::string& buffer, int max, std::uint8_t ch) {
    ch = filter_input_char(ch);
    if (ch == 0) return;
    if (static_cast<int>(buffer.size()) >= max) {
        // The bell alone: CAN BS SP BS left nothing on the PC's console but
        // eats the last typed character on a VT terminal.
        display_bell();
        return;
    }
    if (cursor_column() > 79) display_newline();
    buffer.push_back(static_cast<char>(ch));
    display_char(ch);
}

// Returns 0 for a character to be dropped. Of the control codes, 8, 9, 13, 27 to 29 and 31 pass;
// above 127, 169 to 223 and 247 to 250 do.
std::uint8_t filter_input_char(std::uint8_t ch) {
    if (pcb_dat().all_chars_allowed) return ch;
    bool drop = ch <= 7 || (ch >= 10 && ch <= 12) || (ch >= 14 && ch <= 26) || ch == 30 ||
                (ch >= 128 && ch <= 168) || (ch >= 224 && ch <= 246) || ch >= 251;
    return drop ? 0 : ch;
}

void ask(std::string_view label, std::string_view prompt) {
    label = label.substr(0, 80);
    prompt = prompt.substr(0, 80);
    show_yellow(label);
    display_space();
    show_green(prompt);
    // read_command_line looks only at whether the width is above 0, which the 12 guarantees even
    // for an empty label and prompt, so the question line is erased after the answer.
    read_command_line(static_cast<int>(label.size() + prompt.size() + 12));
    set_line_count(1);
}

void read_command_line(int erase_width) {
    std::string answer;
    state.command_line = "";
    input_line(answer, 255);
    upcase_text(answer);
    if (erase_width > 0)
        erase_current_line(static_cast<int>(answer.size()));
    else
        display_newline();
    // The suffix counts only at the very end. "r 5 ns" is upper-cased to "R 5 NS", the separator
    // is found at 3, and 3 + 3 equals the length 6, so "R 5" remains.
    std::size_t p = answer.find(" NS");
    if (p == std::string::npos) p = answer.find(";NS");
    if (p != std::string::npos && p + 3 == answer.size()) {
        answer.resize(p);
        set_line_count(line_count_nonstop);
    }
    state.command_line = answer;
}

// In graphics mode one escape sequence clears the line; otherwise spaces overwrite it, and extra
// widens that stretch beyond the recorded text.
void erase_current_line(int extra) {
    if (printer_echo()) print_text("\n");
    if (graphics_mode()) {
        display_text("\r\x1b[K");
    } else {
        // The line's length is taken before the CR, which empties it.
        int width = extra + static_cast<int>(current_line().size());
        display_char(13);
        display_spaces(width);
        display_char(13);
    }
    send_default_color();
}

// Prints the prompt alone; input_line follows it with the text typed so far. Typed-ahead text is
// discarded.
void redisplay_prompt() {
    set_typeahead("");
    display_char(13);
    display_text(state.saved_prompt);
    set_line_count(1);
}

// Draws nothing itself: the raised line count makes the key wait return and input_line repaint.
void force_redisplay() {
    set_typeahead("");
    set_line_count(line_count_stop);
}

void disconnect_warning() {
    std::int16_t m = time_left();
    if (m == state.last_warned_minutes || door().mode_letter != '-') return;
    // Stored even when no warning is due, so each new minute is judged once: a warning at 4
    // minutes is followed by silence until 3.
    state.last_warned_minutes = m;
    if (m >= 5) return;
    erase_current_line(0);
    set_macro_number_param(static_cast<std::uint16_t>(m < 0 ? 0 : m));
    show_red("Warning: Automatic disconnect in ($5W$) minute");
    display_line(m == 1 ? "! " : "s! ");
    display_bell();
    // The warning took the place of the prompt, so the prompt has to be painted again.
    force_redisplay();
}

void end_call_if_carrier_lost() {
    if (state.carrier_check_busy) return;
    if (!caller_on_line() || state.must_end || logoff_done()) return;
    if (carrier_present()) return;
    // Set before the delay and the message, either of which could otherwise lead back into this
    // check.
    state.carrier_check_busy = true;
    delay_ms(door().carrier_grace_ms);
    bool back = carrier_present();
    if (!back) {
        if (door().mode_letter == '-' || door().mode_letter == 'N') {
            display_newline();
            log_message("Carrier Lost ...", true);
        }
        state.must_end = true;
    }
    state.carrier_check_busy = false;
}

void keyboard_time_expired() {
    display_newline();
    log_message("Keyboard Time Expired!", true);
    state.must_end = true;
}

bool input_file_open() { return state.input_file_is_open; }

// A file that is already open is closed first, so after a failed open no file is feeding keys.
bool open_input_file(const std::string& path) {
    close_input_file();
    assign_shared(input_file, path);
    state.input_file_is_open = text_reset(input_file) == 0;
    return state.input_file_is_open;
}

void close_input_file() {
    if (!state.input_file_is_open) return;
    state.input_file_is_open = false;
    text_close(input_file);
}

// Last, below every piece of state it puts back.
void reset_input_state() {
    // Has to come before the state is replaced: the assignment clears the open flag, and the file
    // would then stay open unnoticed.
    if (state.input_file_is_open) text_close(input_file);
    state = InputState{};
    hangup_seen = 0;
    time_check = nullptr;
    status_refresh = nullptr;
    chat_request_check = nullptr;
}

}  // namespace kit
