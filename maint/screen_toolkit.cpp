/*
 * Draws text, frames and fills on the text screen, sets the cursor shape, and converts between
 * text and numbers. Drawing takes columns and rows counted from 1, turns them into a linear offset
 * as in video memory, and passes cell by cell through put_cell; get_cell is the way back.
 * screen_startup asks the video BIOS for the adapter and sets the shared state: the segment picks
 * the cursor lines, and the snow flag makes each cell access wait for retrace.
 */
#include "maint/screen_toolkit.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/speaker.h"
#include "platform/text_screen.h"
#include "platform/video_bios.h"
#include "platform/wait.h"
#include "shared/rounding.h"

namespace maint {

std::uint16_t video_segment = colour_segment;
std::uint8_t adapter_type = adapter_vga;
bool snow_check = false;

namespace {

// Written by detect_adapter and read by screen_startup, which therefore has to call it before
// choosing the segment.
std::uint8_t video_mode = 3;

struct FrameChars {
    std::uint8_t tl, tr, bl, br, h, v;
};

// Styles 1 to 4 are line-drawing sets and 0 is blank. Any other number is itself the character for
// the whole frame, so 42 draws it in asterisks.
FrameChars frame_chars(int style) {
    switch (style) {
    case 0: return {32, 32, 32, 32, 32, 32};
    case 1: return {218, 191, 192, 217, 196, 179};
    case 2: return {201, 187, 200, 188, 205, 186};
    case 3: return {214, 183, 211, 189, 196, 186};
    case 4: return {213, 184, 212, 190, 205, 179};
    default: {
        const auto c = static_cast<std::uint8_t>(style);
        return {c, c, c, c, c, c};
    }
    }
}

// The cell at a linear offset from (1,1), as in video memory; nullptr past
// either end of the screen.
platform::Cell* cell_at(long offset) {
    platform::TextScreen& s = platform::screen();
    if (offset < 0 || offset >= static_cast<long>(s.rows()) * platform::TextScreen::cols) return nullptr;
    return &s.at(static_cast<int>(offset % platform::TextScreen::cols),
                 static_cast<int>(offset / platform::TextScreen::cols));
}

// (1,1) is 0 and (80,25) is 1999. A column past 80 is not cut off: column 81 of row 1 is offset
// 80, the first cell of row 2.
long offset_of(int col, int row) { return static_cast<long>(row - 1) * 80 + (col - 1); }

void put_cell(long offset, std::uint8_t ch, std::uint8_t attr) {
    if (snow_check) wait_for_retrace();
    // Cells past either end of the screen are dropped, so callers need not clip.
    if (platform::Cell* c = cell_at(offset)) *c = platform::Cell{ch, attr};
}

std::uint16_t get_cell(long offset) {
    if (snow_check) wait_for_retrace();
    if (const platform::Cell* c = cell_at(offset)) return static_cast<std::uint16_t>(c->ch | (c->attr << 8));
    // Off the screen a cell reads as a space in attribute 7, packed like the others: character in
    // the low byte, attribute in the high.
    return 0x0720;
}

// What repeat_char would make, drawn without building the text.
int repeat_count(int count) { return count < 1 || count > 80 ? 1 : count; }

void write_run(int col, int row, std::uint8_t attr, std::uint8_t ch, int count) {
    long off = offset_of(col, row);
    for (int i = 0; i < count; ++i) put_cell(off++, ch, attr);
}

void set_cursor_lines(int start, int end) {
    platform::VideoRegs r;
    r.ax = 0x0100;
    r.cx = static_cast<std::uint16_t>((start << 8) | end);
    platform::video_int10(r);
}

// Moves i past a run of digits and returns false if there was none. The caller checks what
// follows.
bool all_digits(std::string_view s, std::size_t& i) {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
}

}  // namespace

std::uint8_t detect_adapter() {
    platform::VideoRegs r;
    r.ax = 0x0F00;
    platform::video_int10(r);
    video_mode = static_cast<std::uint8_t>(r.ax & 0xFF);

    r = {};
    r.ax = 0x1C00;
    r.cx = 0xFFFF;
    platform::video_int10(r);
    // A BIOS that knows the call answers with the function number in AL. The VGA question comes
    // first because a VGA also answers the MCGA one below.
    if ((r.ax & 0xFF) == 0x1C) return adapter_vga;

    r = {};
    r.ax = 0x1200;
    r.bx = 0x0032;
    platform::video_int10(r);
    if ((r.ax & 0xFF) == 0x12) return adapter_mcga;

    r = {};
    r.ax = 0x1200;
    // BH and CX go in as values no EGA returns, so finding them unchanged means that the call is
    // not supported.
    r.bx = 0xFF10;
    r.cx = 0xFFFF;
    platform::video_int10(r);
    const int bh = r.bx >> 8;
    const bool mono = video_mode == 7;
    // An EGA reports BH 1 for monochrome and 0 for colour, and this has to agree with the current
    // mode. BH 1 in mode 3, for example, is not taken as an EGA.
    const bool not_ega = r.cx == 0xFFFF || bh > 1 || (bh == 1 && !mono) || (bh == 0 && mono);
    if (!not_ega) return adapter_ega;
    return mono ? adapter_mda : adapter_cga;
}

void screen_startup() {
    adapter_type = detect_adapter();
    video_segment = video_mode == 7 ? mono_segment : colour_segment;
    snow_check = adapter_type == adapter_cga;
}

// Interrupts would be off from the first status read until the cell is
// moved; there is nothing to disable here.
void wait_for_retrace() {
    std::uint8_t s = platform::cga_status_port();
    // Vertical retrace leaves time enough, so return at once. Otherwise the loops let a horizontal
    // retrace already under way end and wait for the next to begin, since the rest of the current
    // one may be too short.
    if (s & 0x08) return;
    while (s & 0x01) s = platform::cga_status_port();
    while (!(s & 0x01)) s = platform::cga_status_port();
}

// Foreground in the low four bits, background above: 14 on 4 gives 0x4E.
std::uint8_t make_attr(int fg, int bg) { return static_cast<std::uint8_t>((fg | (bg << 4)) & 0xFF); }

void write_at(int col, int row, int fg, int bg, std::string_view text) {
    const std::uint8_t attr = make_attr(fg, bg);
    long off = offset_of(col, row);
    for (char ch : text) put_cell(off++, static_cast<std::uint8_t>(ch), attr);
}

void write_centered(int left, int right, int row, int fg, int bg, std::string_view text) {
    const int span = right - left + 1;
    const int len = static_cast<int>(text.size());
    // An odd spare column goes to the right: 15 characters between 1 and 80 start at column 33,
    // with 32 free before and 33 after. Text as wide as the span or wider starts at left and is
    // not cut.
    write_at(len >= span ? left : left + (span - len) / 2, row, fg, bg, text);
}

std::string repeat_char(int count, char ch) {
    // A count below 1 or above 80 gives a single character, never an empty string.
    return std::string(static_cast<std::size_t>(repeat_count(count)), ch);
}

void fill_region(int left, int top, int right, int bottom, int fg, int bg) {
    // Keeps the fill from running on into the next row.
    if (right > 80) right = 80;
    const std::uint8_t attr = make_attr(fg, bg);
    const int n = repeat_count(right - left + 1);
    for (int row = top; row <= bottom; ++row) write_run(left, row, attr, ' ', n);
}

void draw_frame(int left, int top, int right, int bottom, int fg, int bg, int style) {
    const FrameChars f = frame_chars(style);
    const std::uint8_t attr = make_attr(fg, bg);
    const int n = repeat_count(right - left - 1);
    write_run(left, top, attr, f.tl, 1);
    write_run(left + 1, top, attr, f.h, n);
    // The right corner goes after the horizontal run: in a frame two columns wide the run is still
    // one character long and lands on the corner's cell.
    write_run(right, top, attr, f.tr, 1);
    for (int row = top + 1; row <= bottom - 1; ++row) {
        write_run(left, row, attr, f.v, 1);
        write_run(right, row, attr, f.v, 1);
    }
    write_run(left, bottom, attr, f.bl, 1);
    write_run(left + 1, bottom, attr, f.h, n);
    write_run(right, bottom, attr, f.br, 1);
}

void draw_box(int left, int top, int right, int bottom, int fg, int bg, int style) {
    draw_frame(left, top, right, bottom, fg, bg, style);
    fill_region(left + 1, top + 1, right - 1, bottom - 1, fg, bg);
}

// Stores the region row by row, one word per cell, so the buffer must hold width times height
// words: 30 for 10 columns by 3 rows. restore_screen_strip reads the same order and needs the same
// corners.
void save_screen_strip(int left, int top, int right, int bottom, std::uint16_t* buffer) {
    const int width = right - left + 1;
    if (width <= 0) return;
    for (int row = top; row <= bottom; ++row)
        for (int i = 0; i < width; ++i) *buffer++ = get_cell(offset_of(left, row) + i);
}

void restore_screen_strip(int left, int top, int right, int bottom, const std::uint16_t* buffer) {
    const int width = right - left + 1;
    if (width <= 0) return;
    for (int row = top; row <= bottom; ++row)
        for (int i = 0; i < width; ++i, ++buffer)
            put_cell(offset_of(left, row) + i, static_cast<std::uint8_t>(*buffer & 0xFF),
                     static_cast<std::uint8_t>(*buffer >> 8));
}

void cursor_normal() {
    if (video_segment == mono_segment) set_cursor_lines(13, 14);
    else set_cursor_lines(6, 7);
}

void cursor_insert() {
    if (video_segment == mono_segment) set_cursor_lines(9, 14);
    else set_cursor_lines(5, 7);
}

// The start line lies after the end line, which turns the cursor off.
void cursor_hidden() { set_cursor_lines(14, 0); }

// Blocks for a quarter of a second; the tone would go on without the final nosound.
void beep() {
    platform::sound(800);
    platform::sleep_ms(150);
    platform::sound(600);
    platform::sleep_ms(100);
    platform::nosound();
}

std::string right_text(std::string_view text, int n) {
    // Tested before the cast below, which would turn a negative n into a huge size.
    if (n < 0) return {};
    if (text.size() >= static_cast<std::size_t>(n)) return std::string(text.substr(text.size() - n));
    return std::string(text);
}

std::string left_text(std::string_view text, int n) {
    if (n < 0) return {};
    if (text.size() >= static_cast<std::size_t>(n)) return std::string(text.substr(0, n));
    return std::string(text);
}

std::string upper_text(std::string_view text) {
    std::string out(text);
    // Changes a to z alone; accented letters stay as they are.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string int_to_text(std::int32_t n) { return std::to_string(n); }

std::string real_to_text(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 30) decimals = 30;
    // Halves round away from zero, not to even.
    const double scale = std::pow(10.0, decimals);
    // With no decimals 2.5 becomes 3, where printf alone would round to the even 2. Values too
    // large to scale exactly go to snprintf as they are.
    if (std::isfinite(value) && std::fabs(value * scale) < 1e15) value = bb::round_half_away(value * scale) / scale;
    // Room for the longest case: 309 digits, a sign, a point and 30 decimals make 341 characters.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%20.*f", decimals, value);
    std::string_view s(buf);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

std::int16_t text_to_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t from = i;
    // The whole text must be used up, so "12a" and "12 " both give 0. A caller cannot tell bad
    // input from a typed 0.
    if (!all_digits(text, i) || i != text.size()) return 0;
    long v = 0;
    for (std::size_t k = from; k < i; ++k) {
        v = v * 10 + (text[k] - '0');
        // Stops long before v could overflow. 32768 itself passes, because with a minus sign it is
        // valid; the range check below refuses it without one.
        if (v > 32768) return 0;
    }
    if (negative) v = -v;
    if (v > 32767 || v < -32768) return 0;
    return static_cast<std::int16_t>(v);
}

double text_to_real(std::string_view text) {
    std::string s(text);
    if (s.empty()) return 0;
    // These three lines complete short forms for the strict check that follows: ".5" becomes
    // "0.5", "-.5" becomes "-0.5" and "5." becomes "5".
    if (s[0] == '.') s.insert(0, 1, '0');
    if (s.size() >= 2 && s[0] == '-' && s[1] == '.') s.insert(1, 1, '0');
    if (s.back() == '.') s.pop_back();

    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // The form is checked by hand because strtod alone would also accept hex, "inf" or a number
    // followed by other text.
    if (!all_digits(s, i)) return 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!all_digits(s, i)) return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!all_digits(s, i)) return 0;
    }
    if (i != s.size()) return 0;
    errno = 0;
    const double v = std::strtod(s.c_str() + start, nullptr);
    // A well-formed number too large for a double, such as 1e999, comes back infinite and counts
    // as 0.
    if (!std::isfinite(v)) return 0;
    return v;
}

}  // namespace maint
