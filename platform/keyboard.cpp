#include "platform/keyboard.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/curses_lib.h"
#include "platform/device_slots.h"
#include "platform/mouse.h"
#include "platform/renderer.h"
#include "platform/wait.h"

namespace platform {

namespace {

// Codes of our own for sequences that terminfo may not name.
enum : int {
    K_CTRL_LEFT = KEY_MAX + 1,
    K_CTRL_RIGHT,
    K_CTRL_HOME,
    K_CTRL_END,
    K_CTRL_PGUP,
    K_CTRL_PGDN,
    K_HOME2,
    K_END2,
    K_SHIFT_F1,  // .. K_SHIFT_F1 + 9
    K_LAST = K_SHIFT_F1 + 10,
};

// The one key table: terminal input (an ncurses code, an extra escape
// sequence bound to a code, or Alt with a letter) to the BIOS pair.
struct KeyRow {
    int code;          // ncurses key code, or 0
    const char* seq;   // escape sequence bound to `code` at open, or nullptr
    char alt;          // ESC + this character = Alt-key, or 0
    Key key;
};

constexpr KeyRow key_table[] = {
    {KEY_F(1), nullptr, 0, {0, 0x3B}},  {KEY_F(2), nullptr, 0, {0, 0x3C}},
    {KEY_F(3), nullptr, 0, {0, 0x3D}},  {KEY_F(4), nullptr, 0, {0, 0x3E}},
    {KEY_F(5), nullptr, 0, {0, 0x3F}},  {KEY_F(6), nullptr, 0, {0, 0x40}},
    {KEY_F(7), nullptr, 0, {0, 0x41}},  {KEY_F(8), nullptr, 0, {0, 0x42}},
    {KEY_F(9), nullptr, 0, {0, 0x43}},  {KEY_F(10), nullptr, 0, {0, 0x44}},
    // xterm's Shift-F1..F10 are terminfo's F13..F22
    {KEY_F(13), nullptr, 0, {0, 0x54}}, {KEY_F(14), nullptr, 0, {0, 0x55}},
    {KEY_F(15), nullptr, 0, {0, 0x56}}, {KEY_F(16), nullptr, 0, {0, 0x57}},
    {KEY_F(17), nullptr, 0, {0, 0x58}}, {KEY_F(18), nullptr, 0, {0, 0x59}},
    {KEY_F(19), nullptr, 0, {0, 0x5A}}, {KEY_F(20), nullptr, 0, {0, 0x5B}},
    {KEY_F(21), nullptr, 0, {0, 0x5C}}, {KEY_F(22), nullptr, 0, {0, 0x5D}},
    // ... and the same keys as xterm sends them when terminfo lacks them
    {K_SHIFT_F1 + 0, "\033[1;2P", 0, {0, 0x54}}, {K_SHIFT_F1 + 1, "\033[1;2Q", 0, {0, 0x55}},
    {K_SHIFT_F1 + 2, "\033[1;2R", 0, {0, 0x56}}, {K_SHIFT_F1 + 3, "\033[1;2S", 0, {0, 0x57}},
    {K_SHIFT_F1 + 4, "\033[15;2~", 0, {0, 0x58}}, {K_SHIFT_F1 + 5, "\033[17;2~", 0, {0, 0x59}},
    {K_SHIFT_F1 + 6, "\033[18;2~", 0, {0, 0x5A}}, {K_SHIFT_F1 + 7, "\033[19;2~", 0, {0, 0x5B}},
    {K_SHIFT_F1 + 8, "\033[20;2~", 0, {0, 0x5C}}, {K_SHIFT_F1 + 9, "\033[21;2~", 0, {0, 0x5D}},
    // The function keys as xterm, VT220 and rxvt send them, and the Linux
    // console's F1-F5, whatever TERM says (vt100 names no F5, linux no SS3).
    {KEY_F(1), "\033OP", 0, {0, 0x3B}},   {KEY_F(2), "\033OQ", 0, {0, 0x3C}},
    {KEY_F(3), "\033OR", 0, {0, 0x3D}},   {KEY_F(4), "\033OS", 0, {0, 0x3E}},
    {KEY_F(1), "\033[11~", 0, {0, 0x3B}}, {KEY_F(2), "\033[12~", 0, {0, 0x3C}},
    {KEY_F(3), "\033[13~", 0, {0, 0x3D}}, {KEY_F(4), "\033[14~", 0, {0, 0x3E}},
    {KEY_F(1), "\033[[A", 0, {0, 0x3B}},  {KEY_F(2), "\033[[B", 0, {0, 0x3C}},
    {KEY_F(3), "\033[[C", 0, {0, 0x3D}},  {KEY_F(4), "\033[[D", 0, {0, 0x3E}},
    {KEY_F(5), "\033[[E", 0, {0, 0x3F}},
    {KEY_F(5), "\033[15~", 0, {0, 0x3F}}, {KEY_F(6), "\033[17~", 0, {0, 0x40}},
    {KEY_F(7), "\033[18~", 0, {0, 0x41}}, {KEY_F(8), "\033[19~", 0, {0, 0x42}},
    {KEY_F(9), "\033[20~", 0, {0, 0x43}}, {KEY_F(10), "\033[21~", 0, {0, 0x44}},
    {KEY_UP, nullptr, 0, {0, 0x48}},    {KEY_DOWN, nullptr, 0, {0, 0x50}},
    {KEY_LEFT, nullptr, 0, {0, 0x4B}},  {KEY_RIGHT, nullptr, 0, {0, 0x4D}},
    // cursor keys in and outside keypad-transmit mode
    {KEY_UP, "\033[A", 0, {0, 0x48}},  {KEY_DOWN, "\033[B", 0, {0, 0x50}},
    {KEY_RIGHT, "\033[C", 0, {0, 0x4D}}, {KEY_LEFT, "\033[D", 0, {0, 0x4B}},
    {KEY_UP, "\033OA", 0, {0, 0x48}},  {KEY_DOWN, "\033OB", 0, {0, 0x50}},
    {KEY_RIGHT, "\033OC", 0, {0, 0x4D}}, {KEY_LEFT, "\033OD", 0, {0, 0x4B}},
    {KEY_HOME, "\033[H", 0, {0, 0x47}}, {KEY_END, "\033[F", 0, {0, 0x4F}},
    {KEY_HOME, "\033OH", 0, {0, 0x47}}, {KEY_END, "\033OF", 0, {0, 0x4F}},
    // the editing keypad as VT220, xterm, rxvt and the Linux console send it
    {KEY_IC, "\033[2~", 0, {0, 0x52}},    {KEY_DC, "\033[3~", 0, {0, 0x53}},
    {KEY_PPAGE, "\033[5~", 0, {0, 0x49}}, {KEY_NPAGE, "\033[6~", 0, {0, 0x51}},
    {K_HOME2, "\033[7~", 0, {0, 0x47}},   {K_END2, "\033[8~", 0, {0, 0x4F}},
    {KEY_BTAB, "\033[Z", 0, {0, 0x0F}},
    {KEY_HOME, nullptr, 0, {0, 0x47}},  {KEY_END, nullptr, 0, {0, 0x4F}},
    {KEY_FIND, nullptr, 0, {0, 0x47}},  {KEY_SELECT, nullptr, 0, {0, 0x4F}},
    {KEY_A1, nullptr, 0, {0, 0x47}},    {KEY_C1, nullptr, 0, {0, 0x4F}},
    {K_HOME2, "\033[1~", 0, {0, 0x47}}, {K_END2, "\033[4~", 0, {0, 0x4F}},
    {KEY_PPAGE, nullptr, 0, {0, 0x49}}, {KEY_NPAGE, nullptr, 0, {0, 0x51}},
    {KEY_A3, nullptr, 0, {0, 0x49}},    {KEY_C3, nullptr, 0, {0, 0x51}},
    {KEY_IC, nullptr, 0, {0, 0x52}},    {KEY_DC, nullptr, 0, {0, 0x53}},
    {KEY_BTAB, nullptr, 0, {0, 0x0F}},
    {K_CTRL_LEFT, "\033[1;5D", 0, {0, 0x73}},  {K_CTRL_RIGHT, "\033[1;5C", 0, {0, 0x74}},
    {K_CTRL_LEFT, "\033Od", 0, {0, 0x73}},     {K_CTRL_RIGHT, "\033Oc", 0, {0, 0x74}},
    {K_CTRL_HOME, "\033[1;5H", 0, {0, 0x77}},  {K_CTRL_END, "\033[1;5F", 0, {0, 0x75}},
    {K_CTRL_PGUP, "\033[5;5~", 0, {0, 0x84}},  {K_CTRL_PGDN, "\033[6;5~", 0, {0, 0x76}},
    {KEY_ENTER, nullptr, 0, {13, 0x1C}},       {KEY_BACKSPACE, nullptr, 0, {8, 0x0E}},
    {0, nullptr, 'a', {0, 0x1E}}, {0, nullptr, 'b', {0, 0x30}}, {0, nullptr, 'c', {0, 0x2E}},
    {0, nullptr, 'd', {0, 0x20}}, {0, nullptr, 'e', {0, 0x12}}, {0, nullptr, 'f', {0, 0x21}},
    {0, nullptr, 'g', {0, 0x22}}, {0, nullptr, 'h', {0, 0x23}}, {0, nullptr, 'i', {0, 0x17}},
    {0, nullptr, 'j', {0, 0x24}}, {0, nullptr, 'k', {0, 0x25}}, {0, nullptr, 'l', {0, 0x26}},
    {0, nullptr, 'm', {0, 0x32}}, {0, nullptr, 'n', {0, 0x31}}, {0, nullptr, 'o', {0, 0x18}},
    {0, nullptr, 'p', {0, 0x19}}, {0, nullptr, 'q', {0, 0x10}}, {0, nullptr, 'r', {0, 0x13}},
    {0, nullptr, 's', {0, 0x1F}}, {0, nullptr, 't', {0, 0x14}}, {0, nullptr, 'u', {0, 0x16}},
    {0, nullptr, 'v', {0, 0x2F}}, {0, nullptr, 'w', {0, 0x11}}, {0, nullptr, 'x', {0, 0x2D}},
    {0, nullptr, 'y', {0, 0x15}}, {0, nullptr, 'z', {0, 0x2C}},
    // Alt-digits: a terminal's Alt-1 is ESC and 1, never the digit itself
    {0, nullptr, '1', {0, 0x78}}, {0, nullptr, '2', {0, 0x79}}, {0, nullptr, '3', {0, 0x7A}},
    {0, nullptr, '4', {0, 0x7B}}, {0, nullptr, '5', {0, 0x7C}}, {0, nullptr, '6', {0, 0x7D}},
    {0, nullptr, '7', {0, 0x7E}}, {0, nullptr, '8', {0, 0x7F}}, {0, nullptr, '9', {0, 0x80}},
    {0, nullptr, '0', {0, 0x81}},
};

// Scan codes of the ordinary keys of a US keyboard, by character.
std::uint8_t ascii_scan(std::uint8_t ch) {
    static constexpr const char* rows[] = {
        "\x01\x1b",  // Esc
        "\x02" "1!", "\x03" "2@", "\x04" "3#", "\x05" "4$", "\x06" "5%", "\x07" "6^", "\x08" "7&",
        "\x09" "8*", "\x0a" "9(", "\x0b" "0)", "\x0c" "-_", "\x0d" "=+", "\x1a" "[{", "\x1b" "]}",
        "\x27" ";:", "\x28" "'\"", "\x29" "`~", "\x2b" "\\|", "\x33" ",<", "\x34" ".>", "\x35" "/?",
        "\x39" " ",
    };
    if (ch == 8) return 0x0E;
    if (ch == 9) return 0x0F;
    if (ch == 13 || ch == 10) return 0x1C;
    if (std::isalpha(ch)) {
        for (const KeyRow& r : key_table)
            if (r.alt == std::tolower(ch)) return r.key.scan;
    }
    if (ch >= 1 && ch <= 26) {  // Ctrl-letter: the letter's key
        for (const KeyRow& r : key_table)
            if (r.alt == 'a' + ch - 1) return r.key.scan;
    }
    for (const char* r : rows)
        for (const char* p = r + 1; *p; ++p)
            if (static_cast<std::uint8_t>(*p) == ch) return static_cast<std::uint8_t>(r[0]);
    return 0;
}

std::deque<Key> queue;   // terminal keys taken in, not yet read

// The terminal's bytes are decoded here, not by ncurses: its reader can
// wait inside a read for the rest of a sequence, and its mouse decoder has
// failed on malformed reports. Whatever waits for its rest waits in the
// state below, and only a lone ESC (or ESC with '[' or 'O') is decided by
// time, after the usual escape delay.
struct KnownSequence {
    std::string bytes;
    int code;
};
std::vector<KnownSequence> known;   // the table's sequences, then terminfo's for its codes
unsigned sequences_bound_for = 0;   // renderer_open_count() they were taken for

enum class State { ground, esc, intro, params, x10 };
State state = State::ground;
std::int64_t esc_at = 0;      // when the ESC that starts the sequence came
std::string seq;              // the sequence from its ESC on
bool seq_overlong = false;    // longer than any key or report: dropped when it ends
constexpr std::size_t seq_max = 24;
int x10_bytes[3];
int x10_got = 0;
int mouse_held = 0;           // buttons the reports say are down
std::mbstate_t mb{};          // a character of several bytes, part read

void reset_decoder() {
    state = State::ground;
    seq.clear();
    seq_overlong = false;
    mb = std::mbstate_t{};
    mouse_held = 0;
}

void bind_sequences() {
    if (console_is_headless() || sequences_bound_for == renderer_open_count()) return;
    known.clear();
    for (const KeyRow& r : key_table)
        if (r.seq) known.push_back({r.seq, r.code});
    for (const KeyRow& r : key_table) {
        if (r.code == 0 || r.seq) continue;
        for (int i = 0;; ++i) {
            char* s = curses().keybound(r.code, i);
            if (!s) break;
            if (s[0] == 27 && s[1]) known.push_back({s, r.code});
            std::free(s);
        }
    }
    reset_decoder();
    sequences_bound_for = renderer_open_count();
}

bool sequence_param(int v) { return v >= 0x20 && v <= 0x3F; }   // parameters, intermediates
bool sequence_final(int v) { return v >= 0x40 && v <= 0x7E; }

int button_bit(int code) {
    static constexpr int bits[] = {1, 4, 2};   // left, middle, right
    return (code & 3) == 3 ? 0 : bits[code & 3];
}

// One report: the button code as xterm gives it, the cell from 0.
void mouse_report(int code, int col, int row, bool release) {
    if (!(code & (32 | 64))) {   // neither motion nor a wheel
        if (release) mouse_held &= ~button_bit(code);
        else mouse_held |= button_bit(code);
        // X10 cannot tell which button came up: all of them
        if ((code & 3) == 3) mouse_held = 0;
    }
    mouse_feed_report(col, row, mouse_held);
}

// ESC [ < code ; column ; row  M or m (a release), cells from 1. Every
// number saturates; anything but three numbers is no report.
void sgr_report() {
    int n[3] = {0, 0, 0};
    int count = 0;
    bool digits = false;
    for (std::size_t i = 3; i + 1 < seq.size(); ++i) {
        const char c = seq[i];
        if (c >= '0' && c <= '9') {
            n[count] = std::min(n[count] * 10 + (c - '0'), 9999);
            digits = true;
        } else if (c == ';' && digits && count < 2) {
            ++count;
            digits = false;
        } else {
            return;
        }
    }
    if (!digits || count != 2) return;
    mouse_report(n[0], n[1] - 1, n[2] - 1, seq.back() == 'm');
}

void push_char(std::uint8_t b);

Key alt_of(std::uint8_t b) {
    if (b < 0x80)
        for (const KeyRow& r : key_table)
            if (r.alt && r.alt == std::tolower(b)) return r.key;
    return Key{0, 0};
}

// ESC, or ESC with '[' or 'O', that nothing followed in time: Esc and '[',
// or Alt-O.
void end_escape() {
    const bool intro = state == State::intro;
    const std::uint8_t second = intro ? static_cast<std::uint8_t>(seq[1]) : 0;
    state = State::ground;
    if (!intro) {
        queue.push_back(keys::Esc);
        return;
    }
    const Key alt = alt_of(second);
    if (alt.scan) {
        queue.push_back(alt);
        return;
    }
    queue.push_back(keys::Esc);
    push_char(second);
}

bool is_known_prefix(const std::string& s, int* code, bool* exact) {
    bool prefix = false;
    *exact = false;
    for (const KnownSequence& k : known) {
        if (k.bytes.size() < s.size() || k.bytes.compare(0, s.size(), s) != 0) continue;
        if (k.bytes.size() == s.size()) {
            if (!*exact) *code = k.code;
            *exact = true;
        } else {
            prefix = true;
        }
    }
    return prefix;
}

// A whole sequence that names no key (Alt-Up, a paste bracket, a key of
// some other terminal) is dropped: typed, its text would land in the field.
// Only a mouse report means something.
void sequence_done() {
    state = State::ground;
    if (seq_overlong) return;
    if (seq == "\033[M") {   // X10: three bytes follow, each its value + 32
        state = State::x10;
        x10_got = 0;
        return;
    }
    if (seq.size() >= 4 && seq.compare(0, 3, "\033[<") == 0 && (seq.back() == 'M' || seq.back() == 'm'))
        sgr_report();
}

void take_byte(std::uint8_t b);

// A byte of a CSI or SS3 sequence; false when it is none (the sequence is
// dropped and the byte is taken on its own).
bool sequence_byte(std::uint8_t b) {
    const bool param = sequence_param(b), fin = sequence_final(b);
    int code = 0;
    bool exact = false;
    bool prefix = false;
    if (seq.size() < seq_max) {
        seq += static_cast<char>(b);
        prefix = is_known_prefix(seq, &code, &exact);
    } else {
        seq_overlong = true;
    }
    if (exact) {
        state = State::ground;
        Key k;
        if (key_from_curses(code, &k)) queue.push_back(k);
        return true;
    }
    // A key's sequence may go on past a final byte (the Linux console's
    // ESC [ [ A); any other byte of a sequence that could still be a key
    // belongs to it too.
    if (prefix && b >= 0x20 && b <= 0x7E) return true;
    if (fin) {
        sequence_done();
        return true;
    }
    if (param) return true;
    if (!seq_overlong) seq.pop_back();
    state = State::ground;
    return false;
}

void push_char(std::uint8_t b) {
    if (b == 27) {
        state = State::esc;
        seq.assign(1, '\033');
        seq_overlong = false;
        esc_at = monotonic_ms();
        return;
    }
    if (b == 0x7F) {  // the terminal's Backspace
        queue.push_back(keys::Backspace);
        return;
    }
    wchar_t wc = 0;
    const char c = static_cast<char>(b);
    const std::size_t n = std::mbrtowc(&wc, &c, 1, &mb);
    if (n == static_cast<std::size_t>(-2)) return;   // more bytes to come
    if (n == static_cast<std::size_t>(-1)) {
        mb = std::mbstate_t{};
        // a broken character ends at the next plain byte, which counts
        if (b >= 0x80) return;
        wc = b;
    }
    const int ch = cp437_from_unicode(static_cast<char32_t>(wc));
    if (ch >= 0) queue.push_back(key_for_char(static_cast<std::uint8_t>(ch)));
}

void take_byte(std::uint8_t b) {
    switch (state) {
    case State::ground:
        push_char(b);
        return;
    case State::esc:
        if (b == '[' || b == 'O') {
            state = State::intro;
            seq += static_cast<char>(b);
            return;
        }
        // a terminal whose keys start otherwise (a VT52's ESC A)
        if (int code = 0; b >= 0x20 && b <= 0x7E) {
            bool exact = false;
            const bool prefix = is_known_prefix(seq + static_cast<char>(b), &code, &exact);
            if (exact || prefix) {
                state = State::params;
                sequence_byte(b);
                return;
            }
        }
        state = State::ground;
        // Alt with a letter or digit arrives as ESC and the character together.
        if (const Key alt = alt_of(b); alt.scan) {
            queue.push_back(alt);
            return;
        }
        queue.push_back(keys::Esc);
        push_char(b);
        return;
    case State::intro:
        if (sequence_param(b) || sequence_final(b)) {
            state = State::params;
            sequence_byte(b);
            return;
        }
        end_escape();
        take_byte(b);
        return;
    case State::params:
        if (!sequence_byte(b)) take_byte(b);
        return;
    case State::x10:
        if (b < 32) {   // no report after all
            state = State::ground;
            take_byte(b);
            return;
        }
        x10_bytes[x10_got++] = b - 32;
        if (x10_got == 3) {
            state = State::ground;
            mouse_report(x10_bytes[0], x10_bytes[1] - 1, x10_bytes[2] - 1, false);
        }
        return;
    }
}

bool escape_waiting() { return state == State::esc || state == State::intro; }
std::int64_t escape_due() { return esc_at + curses().get_escdelay(); }

// A lone ESC becomes the Esc key once the escape delay is over: the wait
// wakes then, and the key is there for whoever looks.
bool escape_timed_out() {
    if (!escape_waiting() || monotonic_ms() < escape_due()) return false;
    end_escape();
    return true;
}

unsigned check_generation = 0;
bool check_added = false;
bool take_typed_keys();

void watch_escape() {
    if (check_added && check_generation == wait_generation()) return;
    wait_add_check(escape_timed_out, [] { return escape_waiting() ? escape_due() : std::int64_t{-1}; });
    wait_add_check(take_typed_keys);
    check_added = true;
    check_generation = wait_generation();
}

}  // namespace

Key alt_key(char letter) {
    for (const KeyRow& r : key_table)
        if (r.alt && r.alt == std::tolower(static_cast<unsigned char>(letter))) return r.key;
    return Key{0, 0};
}

Key key_for_char(std::uint8_t ch) { return Key{ch, ascii_scan(ch)}; }

bool key_from_curses(int code, Key* out) {
    for (const KeyRow& r : key_table)
        if (r.code != 0 && r.code == code) {
            *out = r.key;
            return true;
        }
    return false;
}

namespace {

// The bytes it took from the terminal.
std::size_t pump_terminal() {
    bind_sequences();
    if (console_is_headless()) return 0;
    watch_escape();
    // A terminal that never stops sending still lets the caller of the pump
    // get on: what is left is read at the next pump.
    char buf[512];
    std::size_t taken = 0;
    for (int reads = 0; reads < 32; ++reads) {
        const std::size_t n = renderer_read_bytes(buf, sizeof buf);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) take_byte(static_cast<std::uint8_t>(buf[i]));
        taken += n;
    }
    escape_timed_out();
    return taken;
}

class TerminalKeys : public KeyDevice {
public:
    void pump() override { pump_terminal(); }
    bool has_key() override { return !queue.empty(); }
    bool take_key(Key* out) override {
        if (queue.empty()) return false;
        *out = queue.front();
        queue.pop_front();
        return true;
    }
};

TerminalKeys terminal_keys;
KeyDevice* device = &terminal_keys;

// Keys typed while the program waits for something else (room on the
// caller's line) come in at the wait, as into the PC's keyboard buffer:
// left at the terminal they would end every such wait at once, a spin.
// Whatever came (a key, a mouse report) ends the wait, as it did before.
bool take_typed_keys() {
    if (device != &terminal_keys || console_is_headless() || !wait_fd_was_ready(renderer_input_fd()))
        return false;
    return pump_terminal() > 0;
}

}  // namespace

void slots::plug_keys(KeyDevice* k) {
    device = k ? k : &terminal_keys;
    queue.clear();
    reset_decoder();
}

void keyboard_pump() { device->pump(); }

bool key_available() {
    // Looked at for every text shown: a headless terminal has nothing to read.
    if (device == &terminal_keys && console_is_headless()) return !queue.empty();
    device->pump();
    return device->has_key();
}

Key read_key() {
    for (;;) {
        device->pump();
        Key k;
        if (device->take_key(&k)) return k;
        device->before_wait();
        wait_for_input(-1);
    }
}

}  // namespace platform
