#include <gtest/gtest.h>

#include "platform/text_screen.h"

using platform::Cell;
using platform::TextScreen;

namespace {

void fill_rows(TextScreen& s) {
    for (int r = 0; r < s.rows(); ++r)
        for (int c = 0; c < TextScreen::cols; ++c) s.write_char(c, r, static_cast<std::uint8_t>('A' + r % 26), 0x07);
}

}  // namespace

TEST(TextScreen, StartsBlankInGreyOnBlackWithUnderlineCursor) {
    TextScreen s;
    EXPECT_EQ(s.rows(), 25);
    EXPECT_EQ(s.row_text(24), std::string(80, ' '));
    EXPECT_EQ(s.at(79, 24), (Cell{' ', 0x07}));
    EXPECT_EQ(s.cursor_col(), 0);
    EXPECT_FALSE(s.cursor_hidden());
}

TEST(TextScreen, ColumnsPastTheEndRunIntoTheNextRowLikeVideoMemory) {
    TextScreen s;
    s.write_char(85, 0, 'X', 0x1E);
    EXPECT_EQ(s.at(5, 1), (Cell{'X', 0x1E}));
    // Outside the whole screen: a scratch cell, nothing visible changes.
    TextScreen before = s;
    s.write_char(0, 25, 'Y', 0x70);
    s.write_char(-1, 0, 'Y', 0x70);
    s.at(80 * 30, 0).ch = 'Z';
    EXPECT_EQ(s.cells(), before.cells());
    const TextScreen& cs = s;
    EXPECT_EQ(cs.at(0, 99), Cell{});
}

TEST(TextScreen, CursorIsClampedAndShapeBit5Hides) {
    TextScreen s;
    s.set_cursor(100, 40);
    EXPECT_EQ(s.cursor_col(), 79);
    EXPECT_EQ(s.cursor_row(), 24);
    s.set_cursor(-3, -3);
    EXPECT_EQ(s.cursor_col(), 0);
    EXPECT_EQ(s.cursor_row(), 0);
    s.set_cursor_shape(0x20, 0);
    EXPECT_TRUE(s.cursor_hidden());
    s.set_cursor_shape(0, 7);
    EXPECT_FALSE(s.cursor_hidden());
    EXPECT_EQ(s.cursor_start(), 0);
    EXPECT_EQ(s.cursor_end(), 7);
}

TEST(TextScreen, ScrollUpMovesOnlyTheWindowAndFillsWithTheAttribute) {
    struct Case {
        int lines;
        const char* row0;  // first letters of rows 0..4 afterwards in columns 10..19
    };
    const Case cases[] = {
        {1, "BCD  "},   // rows 0-3 is the window; row 3 new
        {2, "CD   "},
        {0, "     "},   // 0 lines clears
        {9, "     "},   // more than the window clears
    };
    for (const Case& c : cases) {
        TextScreen s;
        fill_rows(s);
        s.scroll_up(10, 0, 19, 3, c.lines, 0x4F);
        std::string got;
        for (int r = 0; r < 5; ++r) got.push_back(static_cast<char>(s.at(10, r).ch));
        std::string want = c.row0;
        want[4] = 'E';
        EXPECT_EQ(got, want) << "lines " << c.lines;
        EXPECT_EQ(s.at(9, 0).ch, 'A') << "left of the window untouched";
        EXPECT_EQ(s.at(20, 3).ch, 'D') << "right of the window untouched";
        EXPECT_EQ(s.at(19, 3).attr, 0x4F);
        EXPECT_EQ(s.at(10, 4).attr, 0x07);
    }
}

TEST(TextScreen, ScrollDownInsertsAtTheTop) {
    TextScreen s;
    fill_rows(s);
    s.scroll_down(0, 22, 79, 24, 1, 0x70);
    EXPECT_EQ(s.row_text(22), std::string(80, ' '));
    EXPECT_EQ(s.at(0, 22).attr, 0x70);
    EXPECT_EQ(s.row_text(23), std::string(80, 'W'));
    EXPECT_EQ(s.row_text(24), std::string(80, 'X'));
    EXPECT_EQ(s.row_text(21), std::string(80, 'V'));
}

TEST(TextScreen, WindowsOutsideTheScreenAreClippedOrIgnored) {
    TextScreen s;
    fill_rows(s);
    s.scroll_up(70, 20, 200, 200, 0, 0x07);   // clipped to 70..79, 20..24
    EXPECT_EQ(s.at(79, 24).ch, ' ');
    EXPECT_EQ(s.at(69, 24).ch, 'Y');
    TextScreen before = s;
    s.scroll_up(10, 5, 5, 8, 1, 0x07);        // right left of left: nothing
    s.scroll_down(0, 9, 79, 3, 1, 0x07);      // bottom above top: nothing
    EXPECT_EQ(s.cells(), before.cells());
}

TEST(TextScreen, ResizeKeepsWhatFits) {
    TextScreen s;
    s.write_char(3, 2, 'Q', 0x1F);
    s.set_cursor(0, 24);
    s.resize(50);
    EXPECT_EQ(s.rows(), 50);
    EXPECT_EQ(s.at(3, 2), (Cell{'Q', 0x1F}));
    EXPECT_EQ(s.at(0, 49), Cell{});
    s.resize(10);
    EXPECT_EQ(s.cursor_row(), 9);
    EXPECT_EQ(s.row_text(10), "");
}
