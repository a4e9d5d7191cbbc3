/*
 * Shows text files to the caller a page at a time and splits typed command lines into words.
 * display_file reads a file in blocks, gathers bytes into pieces, and after each line asks
 * more_check whether to go on. more_check compares the line count kept by the output code with the
 * caller's page length and runs page_stop when a page is full. The answer is left in that same
 * count, so a "No" also ends later displays until the count is set again.
 */
#include "doorkit/io/paging.h"

#include <string>

#include "doorkit/base/allowances.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/status_line.h"
#include "platform/wait.h"

namespace kit {

namespace {

struct PagingState {
    bb::PString<128> command_word;
    std::int16_t command_number = 0;
    bool showing_logoff_screen = false;   // more_check lets the log-off screen through
};

PagingState state;

}  // namespace

void reset_paging_state() {
    state = PagingState{};
}

const bb::PString<128>& command_word() { return state.command_word; }
void set_command_word(std::string_view text) { state.command_word = text; }
std::int16_t command_number() { return state.command_number; }
void set_command_number(std::int16_t value) { state.command_number = value; }
bool showing_logoff_screen() { return state.showing_logoff_screen; }
void set_showing_logoff_screen(bool value) { state.showing_logoff_screen = value; }

namespace {

constexpr std::size_t read_buffer_size = 12288;
constexpr std::size_t piece_limit = 128;
constexpr std::uint8_t end_of_file_mark = 26;

// The page stop itself: true when the caller chose to stop.
bool page_stop() {
    for (;;) {
        if (door().mode_letter != 'K') show_time_left(false);
        ask("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
        // The count starts again before the answer is judged, so a plain Enter or "Y" gives a full
        // new page.
        set_line_count(1);
        first_word();
        // When the call must end, any answer counts as a stop, so the loop cannot hold the caller
        // here. "NS" is told from "N" by its second letter and sets the count to -30000, far below
        // any page length.
        if ((!state.command_word.empty() && state.command_word[0] == 'N') || must_end()) {
            if (state.command_word.size() > 1 && state.command_word[1] == 'S') {
                set_line_count(line_count_nonstop);
                return false;
            }
            set_line_count(line_count_stop);
            return true;
        }
        if (state.command_word.empty() || state.command_word[0] == 'Y') return false;
    }
}

bool is_word_end(char c) {
    // Unsigned, since a signed char above 127 would be negative and pass as a separator.
    auto u = static_cast<std::uint8_t>(c);
    return u <= 32 || c == ';' || c == ',';
}

// A file that clears the screen or restores the cursor paints the whole
// screen: the status rows are given up until the display ends.
void flush_piece(std::string& piece) {
    // Macros go first, so that the test and the colour fix below see the text as it will be sent.
    expand_macros(piece);
    // Looks only at the start of the piece: ESC[2J has its 'J' at index 3, ESC[u its 'u' at index
    // 2.
    if (piece.size() > 3 && piece[0] == '\x1b' && piece[1] == '[' &&
        (piece[3] == 'J' || piece[2] == 'u')) {
        set_full_window();
        set_status_line_shown(false);
        set_line_count(0);
    }
    pc_screen_sequences(piece);
    display_text(piece);
    piece.clear();
}

// The first existing name of the colour and language variants; "" for none.
// Names keep the file layer's length: a Linux path cut at DOS's 50
// characters would name another file or none.
std::string find_display_file(std::string_view name) {
    const std::string base(name.substr(0, FileName::capacity));
    const std::string language(door().language.view());
    std::string candidates[4];
    int n = 0;
    // For the name NEWS and language .X the order is NEWSG.X, NEWSG, NEWS.X, NEWS; without
    // graphics only the last two are tried.
    if (graphics_mode()) {
        candidates[n++] = base + "G" + language;
        candidates[n++] = base + "G";
    }
    candidates[n++] = base + language;
    candidates[n++] = base;
    for (int i = 0; i < n; ++i) {
        std::string& c = candidates[i];
        if (c.size() > FileName::capacity) c.resize(FileName::capacity);
        if (file_exists(c)) return c;
    }
    return {};
}

}  // namespace

void show_time_left(bool with_used) {
    show_yellow("(");
    // The macro parameters must be set before the text that uses them, as show_green and show_red
    // expand $5W$ and $3$ at once.
    set_macro_number_param(static_cast<std::uint16_t>(minutes_used()));
    if (with_used) show_green("$5W$ used, ");
    set_macro_text_param(int_text(time_left()));
    show_red("$3$ left");
    show_yellow(") ");
}

bool more_check() {
    run_time_check();
    // Both the stop value 2000 and the abort value 9000 end up here, so an aborted display ends
    // without a question.
    if ((must_end() && !state.showing_logoff_screen) || line_count() >= line_count_stop) return true;
    if (door().prompts_off) return false;
    // The page stop reads its answer through the same command line and word, so what the caller
    // had typed ahead is kept and put back.
    const bb::PString<255> saved_line = command_line();
    const bb::PString<128> saved_word = state.command_word;
    bool stop = false;
    const int page_length = user_rec().page_length();
    // A page length of 10 or less turns page stops off; with 23 the question comes once the count
    // reaches 24.
    if (line_count() > page_length && page_length > 10) stop = page_stop();
    set_command_line(saved_line);
    state.command_word = saved_word;
    return stop;
}

void display_file(std::string_view name, int mode) {
    if (more_check()) return;
    const std::string path = find_display_file(name);
    if (path.empty()) return;
    const int handle = file_open(path, 0);
    if (handle < 0) return;
    send_default_color();

    std::uint8_t* buffer = nullptr;
    dos_getmem(buffer, read_buffer_size);
    std::string piece;
    std::size_t pos = 0;
    std::size_t held = 0;
    for (;;) {
        forget_last_color();
        if (pos >= held) {
            // Planted before each read: if nothing is read or the read fails, held becomes 1 and
            // this mark ends the loop.
            buffer[0] = end_of_file_mark;
            int got = file_read(handle, buffer, read_buffer_size);
            held = got > 0 ? static_cast<std::size_t>(got) : 1;
            pos = 0;
        }
        const std::uint8_t ch = buffer[pos++];
        // The CR alone ends a line, so the LF after it is dropped.
        if (ch == '\n') continue;
        if (ch == end_of_file_mark) break;
        if (ch == '\r') {
            if (mode == 2) {
                // In mode 2 a line's leading semicolon is shown as a space.
                if (!piece.empty() && piece[0] == ';') piece[0] = ' ';
                expand_macros(piece);
                pc_screen_sequences(piece);
                display_line(piece);
                piece.clear();
            } else {
                flush_piece(piece);
                display_newline();
            }
            // The piece is empty at this point, so a stop sends nothing more from the file.
            if (more_check()) break;
            continue;
        }
        piece.push_back(static_cast<char>(ch));
        if (piece.size() >= piece_limit) flush_piece(piece);
    }
    // A last line without a CR is still shown, with no line end added.
    if (!piece.empty()) flush_piece(piece);
    file_close(handle);
    dos_freemem(buffer);
    draw_status_line(0);
}

void display_file_plain(std::string_view name) { display_file(name, 1); }

void first_word() {
    std::string line = command_line().str();
    trim_left(line);
    trim_right(line);
    std::size_t end = 0;
    while (end < line.size() && !is_word_end(line[end])) ++end;
    const std::string word = line.substr(0, end);
    state.command_word = word;
    // One separator goes with the word: "R;5 N" gives "R" and leaves "5 N" for the next call. With
    // no separator the line becomes empty.
    line.erase(0, end < line.size() ? end + 1 : end);
    set_command_line(line);
    state.command_number = digits_value_int(word);
}

[[noreturn]] void fail_cant_open() {
    std::string message = "Can't open: ";
    message += current_file_name().view();
    kit_error(message);
}

void fifteen_second_pause() {
    window_write("(15 second delay) Press (Enter): \a\a");
    // 150 waits of 100 ms make the 15 seconds; the key that ends them is not read here.
    for (int i = 0; i < 150 && !local_key_pressed(); ++i) platform::sleep_ms(100);
}

}  // namespace kit
