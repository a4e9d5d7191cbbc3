#include "platform/text_screen.h"

#include <algorithm>

namespace platform {

TextScreen::TextScreen(int rows) : rows_(std::max(1, rows)), cells_(static_cast<size_t>(rows_) * cols) {}

void TextScreen::resize(int rows) {
    rows = std::max(1, rows);
    cells_.resize(static_cast<size_t>(rows) * cols);
    rows_ = rows;
    set_cursor(cursor_col_, cursor_row_);
}

Cell& TextScreen::at(int col, int row) {
    long idx = static_cast<long>(row) * cols + col;
    if (idx < 0 || idx >= static_cast<long>(cells_.size())) {
        scratch_ = Cell{};
        return scratch_;
    }
    return cells_[static_cast<size_t>(idx)];
}

const Cell& TextScreen::at(int col, int row) const {
    static const Cell blank{};
    long idx = static_cast<long>(row) * cols + col;
    if (idx < 0 || idx >= static_cast<long>(cells_.size())) return blank;
    return cells_[static_cast<size_t>(idx)];
}

void TextScreen::set_cursor(int col, int row) {
    cursor_col_ = std::clamp(col, 0, cols - 1);
    cursor_row_ = std::clamp(row, 0, rows_ - 1);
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
    if (w.left == 0 && w.right == cols - 1) {
        // Whole rows are one block of video memory: the common case of text scrolling.
        auto first = cells_.begin() + static_cast<long>(w.top) * cols;
        auto end = cells_.begin() + static_cast<long>(w.bottom + 1) * cols;
        auto kept_end = std::copy(first + static_cast<long>(lines) * cols, end, first);
        std::fill(kept_end, end, Cell{' ', attr});
        return;
    }
    for (int r = w.top; r <= w.bottom; ++r) {
        int src = r + lines;
        for (int c = w.left; c <= w.right; ++c)
            cells_[static_cast<size_t>(r) * cols + c] =
                src <= w.bottom ? cells_[static_cast<size_t>(src) * cols + c] : Cell{' ', attr};
    }
}

void TextScreen::scroll_down(int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
    Window w = clip(left, top, right, bottom, rows_);
    if (!w.ok) return;
    int height = w.bottom - w.top + 1;
    if (lines <= 0 || lines > height) lines = height;
    for (int r = w.bottom; r >= w.top; --r) {
        int src = r - lines;
        for (int c = w.left; c <= w.right; ++c)
            cells_[static_cast<size_t>(r) * cols + c] =
                src >= w.top ? cells_[static_cast<size_t>(src) * cols + c] : Cell{' ', attr};
    }
}

void TextScreen::clear(std::uint8_t attr) {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', attr});
}

std::string TextScreen::row_text(int row) const {
    std::string s;
    if (row < 0 || row >= rows_) return s;
    s.reserve(cols);
    for (int c = 0; c < cols; ++c) s.push_back(static_cast<char>(cells_[static_cast<size_t>(row) * cols + c].ch));
    return s;
}

TextScreen& screen() {
    static TextScreen s(25);
    return s;
}

}  // namespace platform
