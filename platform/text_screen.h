#pragma once
// The PC's text-mode video memory: 80 columns by rows of (CP437 character,
// attribute) cells, with the BIOS cursor and the BIOS scroll/clear services.
// Pure memory; the renderer draws it on the sysop's terminal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

class TextScreen {
public:
    static constexpr int cols = 80;

    explicit TextScreen(int rows = 25);
    int rows() const { return rows_; }
    // Keeps the cells that still fit; new rows are blank in 07.
    void resize(int rows);

    // 0-based, BIOS style. Like video memory, a column past 79 runs on into
    // the next row; a position outside the whole screen lands in a scratch
    // cell that is never shown.
    // Inline, with set_cursor: the kit asks for them for every text.
    Cell& at(int col, int row) {
        const long idx = static_cast<long>(row) * cols + col;
        if (idx < 0 || idx >= static_cast<long>(cells_.size())) [[unlikely]] {
            scratch_ = Cell{};
            return scratch_;
        }
        return cells_[index(static_cast<int>(idx / cols)) + static_cast<std::size_t>(idx % cols)];
    }
    const Cell& at(int col, int row) const;
    // The cell under the cursor, which is always on the screen: at() without
    // its checks, for the console's runs of text.
    Cell* cursor_cell() { return &cells_[index(cursor_row_) + static_cast<std::size_t>(cursor_col_)]; }

    void set_cursor(int col, int row) {  // clamped to the screen
        cursor_col_ = col < 0 ? 0 : col > cols - 1 ? cols - 1 : col;
        cursor_row_ = row < 0 ? 0 : row > rows_ - 1 ? rows_ - 1 : row;
    }
    int cursor_col() const { return cursor_col_; }
    int cursor_row() const { return cursor_row_; }
    // BIOS scan lines; bit 5 (0x20) of start_line hides the cursor.
    void set_cursor_shape(int start_line, int end_line);
    int cursor_start() const { return cursor_start_; }
    int cursor_end() const { return cursor_end_; }
    bool cursor_hidden() const { return (cursor_start_ & 0x20) != 0; }

    void write_char(int col, int row, std::uint8_t ch, std::uint8_t attr);
    // BIOS video functions 6 and 7 on the inclusive window; lines 0 (or more
    // than the window's height) clears the window in attr.
    void scroll_up(int left, int top, int right, int bottom, int lines, std::uint8_t attr);
    void scroll_down(int left, int top, int right, int bottom, int lines, std::uint8_t attr);
    void clear(std::uint8_t attr = 0x07);

    std::string row_text(int row) const;  // the row's 80 characters, for tests
    const std::vector<Cell>& cells() const;  // row-major, row 0 first

private:
    // The rows down to the text's scroll bottom are kept in a ring: a scroll
    // of the text moves where row 0 is instead of copying the screen for
    // every line shown. The rows below it (the status lines) stay put.
    // top_ stays below ring_rows_: one subtraction instead of a division,
    // which this runs for every text shown.
    std::size_t index(int row) const {
        int stored = row;
        if (row < ring_rows_) {
            stored += top_;
            if (stored >= ring_rows_) stored -= ring_rows_;
        }
        return static_cast<std::size_t>(stored) * cols;
    }
    void unturn() const;  // the ring back to row 0 first
    Cell* row_cells(int row) { return &cells_[index(row)]; }
    void scroll_rows_up(int bottom, int lines, std::uint8_t attr);

    int rows_;
    mutable std::vector<Cell> cells_;
    mutable int top_ = 0;  // the stored row that is row 0
    int ring_rows_;        // rows 0 .. ring_rows_ - 1 are the ring
    Cell scratch_;
    int cursor_col_ = 0, cursor_row_ = 0;
    int cursor_start_ = 6, cursor_end_ = 7;
};

// The process's one local screen; inline, as the kit asks for it several
// times for every text shown.
inline TextScreen& screen() {
    static TextScreen s(25);
    return s;
}

}  // namespace platform
