#include "platform/ansi_console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shared/bytes.h"

namespace platform {

namespace {
// ANSI colour order (black red green yellow blue magenta cyan white) to the
// PC's (black blue green cyan red magenta brown grey).
constexpr std::uint8_t ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int max_param_value = 9999;
// A sequence still open after this many bytes is no sequence: the text after
// a stray ESC [ " must not vanish for good.
constexpr int max_sequence_bytes = 256;
}  // namespace

AnsiConsole::AnsiConsole(TextScreen& screen) : s_(screen) {}

void AnsiConsole::reset() {
    set_attr(0x07);
    wrap_ = true;
    state_ = State::Ground;
    nparams_ = 0;
    saved_col_ = saved_row_ = 0;
}

void AnsiConsole::set_scroll_bottom(int row) { scroll_bottom_ = row; }

int AnsiConsole::scroll_bottom() const {
    int last = s_.rows() - 1;
    if (scroll_bottom_ < 0 || scroll_bottom_ > last) return last;
    return scroll_bottom_;
}

void AnsiConsole::write(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const auto b = static_cast<std::uint8_t>(*p);
        if (b == '\r' && state_ == State::Ground) {
            // Every line end's CR, without the walk through put().
            s_.set_cursor(0, s_.cursor_row());
            ++p;
            continue;
        }
        if (state_ != State::Ground || !plain(b)) {
            put(b);
            ++p;
            continue;
        }
        // Plain text runs to the next control or ESC (all below 20 hex).
        const char* run = p;
        p = bb::find_control(p, end);
        printable_run(reinterpret_cast<const std::uint8_t*>(run), static_cast<std::size_t>(p - run));
    }
}

// Characters into cells with one colour: the bytes interleaved with it
// sixteen at a time where the processor has SSE2 (every x86-64 has), which
// the compiler does not do for the plain loop.
namespace {
void put_cells(Cell* __restrict cell, const std::uint8_t* __restrict from, std::size_t n, std::uint8_t attr) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(static_cast<char>(attr));
    const auto sixteen = [&](std::size_t at) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + at), _mm_unpacklo_epi8(c, a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + at + 8), _mm_unpackhi_epi8(c, a));
    };
    const auto eight = [&](std::size_t at) {
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + at), _mm_unpacklo_epi8(c, a));
    };
    if (n >= 16) {
        for (; i + 16 <= n; i += 16) sixteen(i);
        // The rest as the last sixteen, over cells already put: the same values.
        if (i < n) sixteen(n - 16);
        return;
    }
    if (n >= 8) {
        eight(0);
        eight(n - 8);
        return;
    }
#endif
    for (; i < n; ++i) cell[i] = Cell{from[i], attr};
}
}  // namespace

// Plain text goes into the row in pieces up to its end: every line the door
// shows passes here, one cell at a time was most of the screen's cost.
void AnsiConsole::printable_run(const std::uint8_t* p, std::size_t n) {
    if (!wrap_) {
        for (std::size_t i = 0; i < n; ++i) printable(p[i]);
        return;
    }
    while (n > 0) {
        const int col = s_.cursor_col(), row = s_.cursor_row();
        const std::size_t k = std::min(n, static_cast<std::size_t>(TextScreen::cols - col));
        put_cells(s_.cursor_cell(), p, k, attr_);
        p += k;
        n -= k;
        if (col + static_cast<int>(k) < TextScreen::cols) {
            s_.set_cursor(col + static_cast<int>(k), row);
        } else {
            s_.set_cursor(0, row);
            line_feed();
        }
    }
}

void AnsiConsole::put(std::uint8_t b) {
    switch (state_) {
    case State::Ground:
        if (b == 27) {
            state_ = State::Escape;
        } else if (b < 0x20) {
            control(b);
        } else {
            printable(b);
        }
        return;
    case State::Escape:
        if (b == '[') {
            state_ = State::Csi;
            nparams_ = 0;
            for (int& p : params_) p = -1;
            private_ = false;
            bad_ = false;
            in_quote_ = false;
            seq_len_ = 0;
            return;
        }
        // Not a sequence: the ESC shows as its glyph, like the BIOS does.
        state_ = State::Ground;
        printable(27);
        put(b);
        return;
    case State::Csi:
        csi_byte(b);
        return;
    }
}

void AnsiConsole::csi_byte(std::uint8_t b) {
    if (++seq_len_ > max_sequence_bytes) {
        state_ = State::Ground;
        put(b);
        return;
    }
    // Key reassignment carries quoted strings; skip them whole.
    if (in_quote_) {
        if (b == '"') in_quote_ = false;
        return;
    }
    if (b == '"') {
        in_quote_ = true;
        bad_ = true;
        return;
    }
    if (b >= '0' && b <= '9') {
        if (nparams_ == 0) nparams_ = 1;
        int& p = params_[nparams_ - 1];
        p = std::min(max_param_value, (p < 0 ? 0 : p) * 10 + (b - '0'));
        return;
    }
    if (b == ';') {
        if (nparams_ == 0) nparams_ = 1;
        if (nparams_ < max_params)
            ++nparams_;
        else
            bad_ = true;
        return;
    }
    if (b == '?' || b == '=') {
        private_ = true;
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        state_ = State::Ground;
        if (!bad_) dispatch(b);
        return;
    }
    if (b >= 0x20 && b < 0x40) {
        bad_ = true;  // intermediates: nothing ANSI.SYS knows
        return;
    }
    // A control or a high byte inside a sequence ends it unfinished.
    state_ = State::Ground;
    put(b);
}

int AnsiConsole::param(int i, int dflt) const {
    if (i >= nparams_ || params_[i] < 0) return dflt;
    return params_[i];
}

void AnsiConsole::control(std::uint8_t b) {
    int col = s_.cursor_col(), row = s_.cursor_row();
    switch (b) {
    case 0:
        return;
    case 7:
        if (bell_) bell_();
        return;
    case 8:
        if (col > 0) s_.set_cursor(col - 1, row);
        return;
    case 9: {
        // DOS expands a tab to spaces up to the next multiple of 8.
        int stop = std::min((col / 8 + 1) * 8, TextScreen::cols);
        for (int i = col; i < stop; ++i) printable(' ');
        return;
    }
    case 10:
        line_feed();
        return;
    case 13:
        s_.set_cursor(0, row);
        return;
    default:
        printable(b);  // the other controls are glyphs on the PC
        return;
    }
}

void AnsiConsole::line_feed() {
    int row = s_.cursor_row();
    int bottom = scroll_bottom();
    if (row == bottom) {
        s_.scroll_up(0, 0, TextScreen::cols - 1, bottom, 1, attr_);
    } else if (row < s_.rows() - 1) {
        s_.set_cursor(s_.cursor_col(), row + 1);
    }
}

void AnsiConsole::printable(std::uint8_t b) {
    int col = s_.cursor_col(), row = s_.cursor_row();
    s_.write_char(col, row, b, attr_);
    if (col < TextScreen::cols - 1) {
        s_.set_cursor(col + 1, row);
    } else if (wrap_) {
        s_.set_cursor(0, row);
        line_feed();
    }
}

void AnsiConsole::dispatch(std::uint8_t f) {
    int col = s_.cursor_col(), row = s_.cursor_row();
    int last_row = s_.rows() - 1, last_col = TextScreen::cols - 1;
    if (private_) {
        // Modes: only line wrap (7) changes what is drawn; video mode
        // numbers keep the one text mode we have.
        if ((f == 'h' || f == 'l') && param(0, -1) == 7) wrap_ = (f == 'h');
        return;
    }
    switch (f) {
    case 'H':
    case 'f':
        s_.set_cursor(std::clamp(param(1, 1), 1, last_col + 1) - 1, std::clamp(param(0, 1), 1, last_row + 1) - 1);
        break;
    case 'A':
        s_.set_cursor(col, std::max(0, row - std::max(1, param(0, 1))));
        break;
    case 'B':
        s_.set_cursor(col, std::min(last_row, row + std::max(1, param(0, 1))));
        break;
    case 'C':
        s_.set_cursor(std::min(last_col, col + std::max(1, param(0, 1))), row);
        break;
    case 'D':
        s_.set_cursor(std::max(0, col - std::max(1, param(0, 1))), row);
        break;
    case 's':
        saved_col_ = col;
        saved_row_ = row;
        break;
    case 'u':
        s_.set_cursor(saved_col_, saved_row_);
        break;
    case 'J':
        switch (param(0, 0)) {
        case 0:
            s_.scroll_up(col, row, last_col, row, 0, attr_);
            if (row < last_row) s_.scroll_up(0, row + 1, last_col, last_row, 0, attr_);
            break;
        case 1:
            if (row > 0) s_.scroll_up(0, 0, last_col, row - 1, 0, attr_);
            s_.scroll_up(0, row, col, row, 0, attr_);
            break;
        case 2:
            s_.scroll_up(0, 0, last_col, last_row, 0, attr_);
            s_.set_cursor(0, 0);
            break;
        }
        break;
    case 'K':
        switch (param(0, 0)) {
        case 0: s_.scroll_up(col, row, last_col, row, 0, attr_); break;
        case 1: s_.scroll_up(0, row, col, row, 0, attr_); break;
        case 2: s_.scroll_up(0, row, last_col, row, 0, attr_); break;
        }
        break;
    case 'm':
        sgr();
        break;
    case 'h':
    case 'l':
        if (param(0, -1) == 7) wrap_ = (f == 'h');
        break;
    default:
        // 'p' (key reassignment), 'n' (status report) and the rest act or
        // answer; they are dropped.
        break;
    }
}

void AnsiConsole::set_attr(std::uint8_t a) {
    fg_ = a & 0x07;
    bg_ = (a >> 4) & 0x07;
    bold_ = a & 0x08;
    blink_ = a & 0x80;
    reversed_ = concealed_ = false;
    attr_ = a;
}

void AnsiConsole::sgr() {
    int n = nparams_ == 0 ? 1 : nparams_;
    for (int i = 0; i < n; ++i) {
        int p = param(i, 0);
        if (p == 0) {
            fg_ = 7; bg_ = 0;
            bold_ = blink_ = reversed_ = concealed_ = false;
        } else if (p == 1) {
            bold_ = true;
        } else if (p == 5 || p == 6) {
            blink_ = true;
        } else if (p == 7) {
            reversed_ = true;
        } else if (p == 8) {
            concealed_ = true;
        } else if (p == 22) {
            bold_ = false;
        } else if (p == 25) {
            blink_ = false;
        } else if (p == 27) {
            reversed_ = false;
        } else if (p == 28) {
            concealed_ = false;
        } else if (p >= 30 && p <= 37) {
            fg_ = ansi_to_pc[p - 30];
        } else if (p >= 40 && p <= 47) {
            bg_ = ansi_to_pc[p - 40];
        }
    }
    std::uint8_t fg = reversed_ ? bg_ : fg_, bg = reversed_ ? fg_ : bg_;
    if (concealed_) fg = bg;
    attr_ = static_cast<std::uint8_t>(fg | (bold_ ? 0x08 : 0) | (bg << 4) | (blink_ ? 0x80 : 0));
}

}  // namespace platform
