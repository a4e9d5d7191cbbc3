#include "platform/text_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

TextScreen::TextScreen(int rows)
    : rows_(std::max(1, rows)), cells_(static_cast<size_t>(rows_) * cols), ring_rows_(rows_) {}

void TextScreen::resize(int rows) {
    rows = std::max(1, rows);
    unturn();
    cells_.resize(static_cast<size_t>(rows) * cols);
    rows_ = rows;
    ring_rows_ = rows;
    set_cursor(cursor_col_, cursor_row_);
}

const Cell& TextScreen::at(int col, int row) const {
    static const Cell blank{};
    long idx = static_cast<long>(row) * cols + col;
    if (idx < 0 || idx >= static_cast<long>(cells_.size())) return blank;
    return cells_[index(static_cast<int>(idx / cols)) + static_cast<size_t>(idx % cols)];
}

void TextScreen::unturn() const {
    if (top_ == 0) return;
    std::rotate(cells_.begin(), cells_.begin() + static_cast<long>(top_) * cols,
                cells_.begin() + static_cast<long>(ring_rows_) * cols);
    top_ = 0;
}

const std::vector<Cell>& TextScreen::cells() const {
    unturn();
    return cells_;
}

void TextScreen::set_cursor_shape(int start_line, int end_line) {
    cursor_start_ = start_line & 0xFF;
    cursor_end_ = end_line & 0xFF;
}

void TextScreen::write_char(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    Cell& c = at(col, row);
    c.ch = ch;
    c.attr = attr;
}

namespace {
struct Window {
    int left, top, right, bottom;
    bool ok;
};

// n blank cells, eight at a time with SSE2 (every x86-64 has it), else four:
// a two-byte cell filled one by one (what the compiler makes of fill_n) was
// most of a scroll's or a clear's cost.
void fill_blank(Cell* to, std::size_t n, std::uint8_t attr) {
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0);
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i eight = _mm_set1_epi16(static_cast<short>(' ' | attr << 8));
    for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), eight);
    if (i == n) return;  // a whole row
#endif
    const Cell four[4] = {{' ', attr}, {' ', attr}, {' ', attr}, {' ', attr}};
    std::uint64_t pattern;
    std::memcpy(&pattern, four, sizeof pattern);
    for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(to + i), &pattern, sizeof pattern);
    for (; i < n; ++i) to[i] = four[0];
}

// Columns left..right of a row: from another row, or blank (a clear).
void fill_or_copy(Cell* to, const Cell* from, int left, int right, std::uint8_t attr) {
    const int n = right - left + 1;
    if (from) {
        std::copy_n(from + left, n, to + left);
        return;
    }
    fill_blank(to + left, static_cast<std::size_t>(n), attr);
}

Window clip(int left, int top, int right, int bottom, int rows) {
    Window w{std::max(left, 0), std::max(top, 0), std::min(right, TextScreen::cols - 1),
             std::min(bottom, rows - 1), true};
    w.ok = w.left <= w.right && w.top <= w.bottom;
    return w;
}
}  // namespace

void TextScreen::scroll_up(int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
    Window w = clip(left, top, right, bottom, rows_);
    if (!w.ok) return;
    int height = w.bottom - w.top + 1;
    if (lines <= 0 || lines > height) lines = height;
    if (w.left == 0 && w.right == cols - 1 && w.top == 0 && lines < height) {
        scroll_rows_up(w.bottom, lines, attr);
        return;
    }
    if (w.left == 0 && w.right == cols - 1 && w.top == 0 && w.bottom >= ring_rows_ - 1) {
        // A clear of the ring and the rows below it (a page of the log):
        // nothing of the ring stays, so it starts again at row 0 and the
        // rows are blanked in one run.
        top_ = 0;
        fill_blank(cells_.data(), static_cast<std::size_t>(w.bottom + 1) * cols, attr);
        return;
    }
    for (int r = w.top; r <= w.bottom; ++r) {
        int src = r + lines;
        fill_or_copy(row_cells(r), src <= w.bottom ? row_cells(src) : nullptr, w.left, w.right, attr);
    }
}

// Text scrolling: rows 0..bottom up by lines. The ring (rows 0..bottom; it
// is made so when the bottom moves) turns by lines and the rows it brings
// to the bottom are cleared.
void TextScreen::scroll_rows_up(int bottom, int lines, std::uint8_t attr) {
    if (ring_rows_ != bottom + 1) {
        unturn();
        ring_rows_ = bottom + 1;
    }
    top_ = (top_ + lines) % ring_rows_;
    for (int r = bottom - lines + 1; r <= bottom; ++r) fill_or_copy(row_cells(r), nullptr, 0, cols - 1, attr);
}

void TextScreen::scroll_down(int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
    Window w = clip(left, top, right, bottom, rows_);
    if (!w.ok) return;
    int height = w.bottom - w.top + 1;
    if (lines <= 0 || lines > height) lines = height;
    for (int r = w.bottom; r >= w.top; --r) {
        int src = r - lines;
        fill_or_copy(row_cells(r), src >= w.top ? row_cells(src) : nullptr, w.left, w.right, attr);
    }
}

void TextScreen::clear(std::uint8_t attr) {
    fill_blank(cells_.data(), cells_.size(), attr);
    top_ = 0;
}

std::string TextScreen::row_text(int row) const {
    std::string s;
    if (row < 0 || row >= rows_) return s;
    s.reserve(cols);
    for (int c = 0; c < cols; ++c) s.push_back(static_cast<char>(cells_[index(row) + static_cast<size_t>(c)].ch));
    return s;
}

}  // namespace platform
