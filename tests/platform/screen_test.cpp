/*
 * Checks an 80-column character screen held in memory, first on its own, then through the renderer
 * that sends it to a terminal. The screen tests compare cells and row text with values worked out
 * beforehand or with a plain model that copies rows. The renderer tests mostly open a pty, change
 * the shared platform::screen(), refresh, and search the bytes that reach the master side. drain()
 * hands back only what came since the last call, so a test that measures a change first draws a
 * baseline and drains it. Screen, cursor shape and clock outlive a single test, which is why tests
 * clear or restore them.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_screen.h"

using platform::Cell;
using platform::TextScreen;

namespace {

// Row r is filled with the letter 'A' + r % 26, so on 25 rows a cell's letter (A to Y) tells which
// row it came from after a scroll.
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
    // Cells are counted as row * 80 + column: column 85 of row 0 is cell 85, which is row 1,
    // column 5.
    s.write_char(85, 0, 'X', 0x1E);
    EXPECT_EQ(s.at(5, 1), (Cell{'X', 0x1E}));
    // Outside the whole screen: a scratch cell, nothing visible changes.
    TextScreen before = s;
    // 25 rows of 80 make 2000 cells. Row 25 starts at cell 2000, the first past the end, column -1
    // lies just before the start, and 80 * 30 = 2400 is written through the reference that at()
    // returns.
    s.write_char(0, 25, 'Y', 0x70);
    s.write_char(-1, 0, 'Y', 0x70);
    s.at(80 * 30, 0).ch = 'Z';
    EXPECT_EQ(s.cells(), before.cells());
    const TextScreen& cs = s;
    // The 'Z' written out of range above must not come back here: an out-of-range read gives a
    // default cell, not what an earlier stray write left.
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
    // 0x20 is bit 5 alone in the start value. The next call has the bit clear, so the cursor shows
    // again and start and end read back as given.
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
    // With 1 line, window rows A B C D become B C D and a blank. Both 0 and any count above the
    // window's height of 4 leave it empty.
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
        // Row 4 is below the window's bottom row 3, so its E must survive in each case; the table
        // only holds a space in that place.
        want[4] = 'E';
        EXPECT_EQ(got, want) << "lines " << c.lines;
        // Columns 9 and 20 are the direct neighbours of the window 10..19, so an edge that is off
        // by one shows up here.
        EXPECT_EQ(s.at(9, 0).ch, 'A') << "left of the window untouched";
        EXPECT_EQ(s.at(20, 3).ch, 'D') << "right of the window untouched";
        // Row 3 is newly filled in all four cases, so its last column must carry the scroll's
        // attribute, while row 4 keeps the old one.
        EXPECT_EQ(s.at(19, 3).attr, 0x4F);
        EXPECT_EQ(s.at(10, 4).attr, 0x07);
    }
}

// Text scrolling turns the rows; what is seen must be what copying the rows
// would give: the window moved up, the rows below it (the status lines) kept,
// run-on columns and the row-major cells following the turned rows.
TEST(TextScreen, TextScrollingKeepsTheRowsBelowTheWindowAndTheCellOrder) {
    struct Case {
        int bottom, lines;
        int then_bottom;  // a second run of scrolls with the bottom moved
    } cases[] = {{24, 1, 24}, {22, 1, 22}, {23, 2, 21}, {20, 3, 24}, {0, 1, 22}, {22, 1, 24}};
    // Each case is taken by copy because its bottom is replaced halfway through the run.
    for (Case c : cases) {
        TextScreen s;
        std::vector<std::string> want(25);
        for (int r = 0; r < 25; ++r) {
            want[static_cast<std::size_t>(r)] = std::string(80, static_cast<char>('A' + r));
            for (int col = 0; col < 80; ++col) s.write_char(col, r, static_cast<std::uint8_t>('A' + r), 0x07);
        }
        // The model copies rows in place. Going upwards in r is what makes this right: row r +
        // lines is read before it is overwritten. With 0 lines it would copy each row onto itself,
        // so the clears below blank the model directly instead.
        auto scrolled = [&](int lines) {
            for (int r = 0; r <= c.bottom; ++r)
                want[static_cast<std::size_t>(r)] =
                    r + lines <= c.bottom ? want[static_cast<std::size_t>(r + lines)] : std::string(80, ' ');
        };
        // Sixty rounds of one line take a turned set of 25 rows round more than twice, so wrapping
        // is covered. From round 30 on the window may end at another row, while the rows are
        // already turned.
        for (int round = 0; round < 60; ++round) {
            if (round == 30) c.bottom = c.then_bottom;
            s.scroll_up(0, 0, 79, c.bottom, c.lines, 0x1E);
            scrolled(c.lines);
            // A fresh letter in the bottom row after each scroll makes rows distinguishable once
            // the original letters have scrolled away.
            s.write_char(0, c.bottom, static_cast<std::uint8_t>('a' + round % 26), 0x07);
            want[static_cast<std::size_t>(c.bottom)][0] = static_cast<char>('a' + round % 26);
            // True in rounds 6, 13, 20 and so on. The round's parity then decides the size: round
            // 6 clears just the window, round 13 takes one more row, and the limit of 24 stays on
            // the screen.
            if (round % 7 == 6) {
                // A clear of the turned rows, now and then with one row below them.
                const int clear_bottom = std::min(24, c.bottom + round % 2);
                s.scroll_up(0, 0, 79, clear_bottom, 0, 0x1E);
                for (int r = 0; r <= clear_bottom; ++r) want[static_cast<std::size_t>(r)] = std::string(80, ' ');
                s.write_char(2, 0, 'z', 0x07);
                want[0][2] = 'z';
            }
        }
        for (int r = 0; r < 25; ++r)
            EXPECT_EQ(s.row_text(r), want[static_cast<std::size_t>(r)]) << "bottom " << c.bottom << " row " << r;
        EXPECT_EQ(s.at(80 + 5, 3).ch, static_cast<std::uint8_t>(want[4][5])) << "column 85 is row 4's column 5";
        const std::vector<Cell>& cells = s.cells();
        // cells() must give rows in the order seen, whatever order they are stored in: row r,
        // column 1 is at r * 80 + 1.
        for (int r = 0; r < 25; ++r)
            EXPECT_EQ(cells[static_cast<std::size_t>(r) * 80 + 1].ch, static_cast<std::uint8_t>(want[static_cast<std::size_t>(r)][1]));
        // Column 1 is used because column 0 of this row was rewritten with 0x07 after the scroll.
        EXPECT_EQ(s.at(1, c.bottom).attr, 0x1E) << "the new row in the scroll's attribute";
        // One more scroll just before the resize, so that resize has to bring over scrolled rows
        // in the order seen and add blank rows after them.
        s.scroll_up(0, 0, 79, c.bottom, 1, 0x07);
        scrolled(1);
        s.resize(30);
        EXPECT_EQ(s.row_text(24), want[24]);
        EXPECT_EQ(s.row_text(29), std::string(80, ' '));
    }
}

TEST(TextScreen, ScrollDownInsertsAtTheTop) {
    TextScreen s;
    fill_rows(s);
    // The window holds W, X, Y in rows 22 to 24. One line down puts a blank in row 22, moves W and
    // X down and drops Y; V in row 21 is above the window.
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
    // The cursor is put on the last row so that shrinking to 10 rows has to pull it up to row 9.
    s.set_cursor(0, 24);
    s.resize(50);
    EXPECT_EQ(s.rows(), 50);
    EXPECT_EQ(s.at(3, 2), (Cell{'Q', 0x1F}));
    EXPECT_EQ(s.at(0, 49), Cell{});
    s.resize(10);
    EXPECT_EQ(s.cursor_row(), 9);
    // A row outside the screen gives an empty string, not 80 spaces.
    EXPECT_EQ(s.row_text(10), "");
}

// The renderer on a real pty: what it sends for what changed.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/console.h"
#include "platform/renderer.h"
#include "pty_terminal.h"
#include "tests/support/devices.h"

TEST(Renderer, HeadlessWithoutATerminal) {
    EXPECT_TRUE(platform::console_is_headless());
    EXPECT_EQ(platform::terminal_rows(), 25);
    // Refresh and close must do no harm without a terminal, and a failed open must leave the
    // program headless.
    platform::renderer_refresh();
    platform::console_close();
    EXPECT_FALSE(platform::console_open("/nonexistent/tty"));
    EXPECT_FALSE(platform::console_open("/dev/null"));  // not a terminal
    EXPECT_TRUE(platform::console_is_headless());
}

TEST(Renderer, DrawsOnlyWhatChanged) {
    PtyTerminal term("xterm-256color", 30);
    ASSERT_TRUE(term.ok());
    EXPECT_FALSE(platform::console_is_headless());
    EXPECT_EQ(platform::terminal_rows(), 30);
    // The screen takes the terminal's 30 rows at opening. A resize later on does not change it,
    // and a terminal with fewer than 25 rows still gets a 25-row screen, as tests below show.
    EXPECT_EQ(platform::screen().rows(), 30);
    platform::screen().clear();
    platform::renderer_refresh();
    term.drain();
    platform::renderer_refresh();
    EXPECT_LT(term.drain().size(), 8u) << "nothing changed, next to nothing sent";
    // One cell changes. Its block takes three bytes, and the limit of 60 leaves room for moving
    // and colouring but not for a whole row of 80 cells.
    platform::screen().write_char(40, 10, 0xDB, 0x0C);
    platform::renderer_refresh();
    std::string out = term.drain();
    EXPECT_NE(out.find("\xE2\x96\x88"), std::string::npos);  // the full block, in UTF-8
    EXPECT_LT(out.size(), 60u) << out;
}

TEST(Renderer, LongOutputIsDrawnWithoutWaitsButNotPerWrite) {
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    // This must follow the PtyTerminal, whose constructor switches to the real clock.
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 0));
    platform::console_write("\x1b[2J");
    platform::renderer_refresh();
    term.drain();
    platform::console_write("abc");
    // A write 20 ms after the last refresh draws nothing. At 20 + 40 = 60 ms the next write draws
    // all that is pending, so the five letters arrive as one run without any refresh or wait.
    bbtest::advance_fake_clock(20);
    platform::console_write("d");
    EXPECT_EQ(term.drain().find("ab"), std::string::npos);
    bbtest::advance_fake_clock(40);
    platform::console_write("e");
    EXPECT_NE(term.drain().find("abcde"), std::string::npos);
    bbtest::use_real_clock();
}

TEST(Renderer, MonochromeTerminalsGetReverseVideo) {
    PtyTerminal term("vt100");
    ASSERT_TRUE(term.ok());
    platform::screen().clear();
    platform::renderer_refresh();
    term.drain();
    // 0x70 is black on grey, the reverse of the normal 0x07, which a terminal without colours can
    // only show as reverse video.
    for (int c = 0; c < 5; ++c) platform::screen().write_char(c, 24, 'S', 0x70);
    platform::renderer_refresh();
    std::string out = term.drain();
    EXPECT_TRUE(out.find("\x1b[7m") != std::string::npos || out.find("\x1b[0;7m") != std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[3"), std::string::npos) << "no colours on vt100";
}

TEST(Renderer, EightColourTerminalsShowBrightAsBold) {
    PtyTerminal term("screen");
    ASSERT_TRUE(term.ok());
    platform::screen().clear();
    platform::renderer_refresh();
    term.drain();
    // all 128 colour combinations fit and keep their own pairs
    for (int a = 0; a < 128; ++a) platform::screen().write_char(a % 80, a / 80, 'x', static_cast<std::uint8_t>(a));
    // 0x0C is red (4) plus the brightness bit (8). With eight colours it has to come out as bold
    // and colour 31, not as one of the bright numbers 90 to 97.
    platform::screen().write_char(0, 5, 'B', 0x0C);
    platform::renderer_refresh();
    std::string out = term.drain();
    EXPECT_NE(out.find("\x1b[0;1m"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[9"), std::string::npos) << "no bright colour numbers on an 8-colour terminal";
    EXPECT_NE(out.find("\x1b[31m"), std::string::npos);
}

TEST(Renderer, SuspendGivesTheTerminalBackAndResumeTakesItAgain) {
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    const int fd = platform::renderer_input_fd();
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    // With ISIG and ICANON off, Ctrl-C and single keys arrive as plain bytes instead of raising
    // signals or waiting for Enter.
    EXPECT_FALSE(t.c_lflag & ISIG);
    EXPECT_FALSE(t.c_lflag & ICANON);
    EXPECT_FALSE(t.c_iflag & BRKINT);
    platform::console_suspend();
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ISIG);
    platform::console_resume();
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_FALSE(t.c_lflag & ISIG);
    // The renderer's own descriptors go with it; the terminal's modes stay.
    const int look = open(term.slave_path(), O_RDWR | O_NOCTTY);
    ASSERT_GE(look, 0);
    platform::console_close();
    // fcntl fails on a closed descriptor, which shows that the renderer let go of its own. The
    // modes are then read through the second descriptor, opened beforehand.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    ASSERT_EQ(tcgetattr(look, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    close(look);
    platform::console_close();  // twice is fine
    EXPECT_TRUE(platform::console_is_headless());
}

TEST(Renderer, ATerminalThatHangsUpIsDroppedAndTheProgramGoesOnHeadless) {
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    bbtest::keyboard_use_terminal();
    // Set after the PtyTerminal has chosen the real clock. Under the fake clock a wait's length
    // can be checked to the millisecond, as done below with t0 + 1000.
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10, 0, 0));
    term.hang_up();
    // A hung-up terminal reads as ready for ever: seen once at most, then dropped.
    int ready = 0;
    for (int i = 0; i < 5 && platform::wait_for_input(1000); ++i) ++ready;
    EXPECT_LE(ready, 1);
    EXPECT_TRUE(platform::console_is_headless());
    EXPECT_EQ(platform::renderer_input_fd(), -1);
    const std::int64_t t0 = platform::monotonic_ms();
    EXPECT_FALSE(platform::wait_for_input(1000));
    EXPECT_EQ(platform::monotonic_ms(), t0 + 1000) << "the wait ran to its timeout";
    // Output without a terminal still has to be accepted.
    platform::console_write("the door goes on");
    platform::renderer_refresh();
    EXPECT_FALSE(platform::key_available());
    EXPECT_EQ(platform::terminal_rows(), 25);
    platform::console_close();
    bbtest::use_real_clock();
}

TEST(Renderer, ATerminalThatStopsReadingDoesNotStallTheProgram) {
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    platform::screen().clear();
    platform::renderer_refresh();
    term.drain();
    // Fill the terminal's input until it takes no more, as a window that
    // stopped reading would.
    const int fill = open(term.slave_path(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fill, 0);
    const std::string junk(4096, 'j');
    // The descriptor is non-blocking, so write returns -1 once the line is full and the loop ends
    // instead of hanging.
    while (write(fill, junk.data(), junk.size()) > 0) {
    }
    platform::screen().write_char(10, 10, 'W', 0x0E);
    platform::renderer_refresh();  // returns: nothing can be written now
    // The terminal reads again; the kernel moves what waits to it on its
    // own time, so read until the line has room before drawing. Where the
    // first draw found a little room after all, its bytes come out here.
    std::string shown;
    // At most 200 polls of 10 ms, about two seconds, so a line that never gets room fails the test
    // rather than blocking it.
    for (int tries = 0; tries < 200; ++tries) {
        shown += term.drain();
        pollfd room{fill, POLLOUT, 0};
        if (::poll(&room, 1, 10) == 1) break;
    }
    close(fill);
    platform::renderer_refresh();
    shown += term.drain();
    EXPECT_NE(shown.find('W'), std::string::npos) << "drawn once the terminal reads again";
}

TEST(Renderer, AResizeRedrawsTheWholeScreenAtTheNextDraw) {
    PtyTerminal term("xterm-256color", 25);
    ASSERT_TRUE(term.ok());
    platform::screen().clear();
    const std::string msg = "still on the screen";
    for (size_t i = 0; i < msg.size(); ++i)
        platform::screen().write_char(static_cast<int>(i), 3, static_cast<std::uint8_t>(msg[i]), 0x07);
    platform::renderer_refresh();
    term.drain();
    // Sets the new size on the pty and raises SIGWINCH; the redraw is expected from the next
    // refresh.
    term.resize(30, 100);
    platform::renderer_refresh();
    std::string out = term.drain();
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "cleared first";
    EXPECT_NE(out.find(msg), std::string::npos) << "unchanged cells drawn again";
    EXPECT_EQ(platform::terminal_rows(), 30);
    EXPECT_EQ(platform::screen().rows(), 25) << "the program keeps its screen";
    term.resize(20, 80);  // smaller than the screen: the rows that fit
    platform::renderer_refresh();
    out = term.drain();
    EXPECT_NE(out.find(msg), std::string::npos);
    platform::renderer_refresh();
    EXPECT_LT(term.drain().size(), 8u) << "and then only what changes again";
}

// The PC's insert cursor is taller than the normal underline; a terminal
// shows it as a bar where it can set its cursor's style, else as its very
// visible cursor. Whatever ends the program, the normal cursor comes back.
TEST(Renderer, TheInsertCursorLooksDifferentFromTheNormalOne) {
    {
        PtyTerminal term("xterm-256color");
        ASSERT_TRUE(term.ok());
        auto& s = platform::screen();
        // The shape is a range of scan lines. 6..7 and 13..14 are two lines high and count as
        // normal; 5..7 and 9..14 are three and six lines high and count as insert.
        s.set_cursor_shape(6, 7);
        platform::renderer_refresh();
        EXPECT_EQ(term.drain().find(" q"), std::string::npos) << "the normal cursor sends no style";
        s.set_cursor_shape(5, 7);
        platform::renderer_refresh();
        EXPECT_NE(term.drain().find("\x1b[6 q"), std::string::npos) << "insert: a bar";
        s.set_cursor_shape(9, 14);   // the monochrome insert cursor
        platform::renderer_refresh();
        EXPECT_EQ(term.drain().find(" q"), std::string::npos) << "still the bar, not sent again";
        s.set_cursor_shape(13, 14);
        platform::renderer_refresh();
        EXPECT_NE(term.drain().find("\x1b[2 q"), std::string::npos) << "normal again: the block";
        // Left in the insert shape so that closing has a cursor style to undo.
        s.set_cursor_shape(5, 7);
        platform::renderer_refresh();
        term.drain();
        platform::console_close();
        EXPECT_NE(term.drain().find("\x1b[2 q"), std::string::npos) << "the block back at the end";
        // The shape belongs to the shared screen, not to this terminal, so it is reset for the
        // next block.
        s.set_cursor_shape(6, 7);
    }
    {
        PtyTerminal term("linux");   // no cursor styles: the very visible cursor
        ASSERT_TRUE(term.ok());
        auto& s = platform::screen();
        platform::renderer_refresh();
        term.drain();
        s.set_cursor_shape(5, 7);
        platform::renderer_refresh();
        std::string out = term.drain();
        EXPECT_NE(out.find("\x1b[?8c"), std::string::npos) << out;
        EXPECT_EQ(out.find(" q"), std::string::npos);
        s.set_cursor_shape(6, 7);
        platform::renderer_refresh();
        EXPECT_NE(term.drain().find("\x1b[?0c"), std::string::npos);
    }
}

// On a terminal with fewer rows than the screen, the view follows the
// cursor: the row where the program writes and waits stays in sight.
TEST(Renderer, ASmallTerminalKeepsTheCursorRowInView) {
    PtyTerminal term("xterm-256color", 20);
    ASSERT_TRUE(term.ok());
    auto& s = platform::screen();
    ASSERT_EQ(s.rows(), 25);
    s.clear();
    auto put = [&](int row, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i) s.write_char(static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), 0x07);
    };
    put(0, "top line");
    put(24, "Press any key");
    // Column 13 is just behind the 13 letters of the prompt. Twenty rows that include row 24 can
    // only be rows 5 to 24, so row 0 is out of sight and row 10, used next, is in it.
    s.set_cursor(13, 24);
    platform::renderer_refresh();
    std::string out = term.drain();
    EXPECT_NE(out.find("Press any key"), std::string::npos) << "the prompt on row 25 is shown";
    EXPECT_EQ(out.find("top line"), std::string::npos) << "row 1 scrolled out of the 20 rows";
    s.set_cursor(0, 10);   // still in view: the view stays
    platform::renderer_refresh();
    EXPECT_EQ(term.drain().find("Press any key"), std::string::npos);
    s.set_cursor(0, 0);
    platform::renderer_refresh();
    out = term.drain();
    EXPECT_NE(out.find("top line"), std::string::npos) << "back at the top";
    EXPECT_EQ(out.find("Press any key"), std::string::npos);
    int rows = 0, cols = 0;
    platform::terminal_size(&rows, &cols);
    EXPECT_EQ(rows, 20);
    EXPECT_EQ(cols, 80);
    term.resize(24, 70);
    // The new size is reported without a refresh in between.
    platform::terminal_size(&rows, &cols);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(cols, 70);
}

TEST(Renderer, CloseLeavesTheScreenTextOnTheTerminal) {
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    platform::screen().clear();
    const char* msg = "Fatal Error 7 : Define IO_Setfields before IO_DefineMsg";
    for (int i = 0; msg[i]; ++i) platform::screen().write_char(i, 11, static_cast<std::uint8_t>(msg[i]), 0x07);
    platform::screen().write_char(0, 24, 0xC9, 0x70);
    platform::renderer_refresh();
    term.drain();
    platform::console_close();
    std::string out = term.drain();
    // the alternate screen ends first, then the rows in plain text
    size_t rmcup = out.find("\x1b[?1049l");
    // The carriage return directly after the message shows that the row's trailing blanks are not
    // sent.
    size_t text = out.find(std::string(msg) + "\r");
    ASSERT_NE(text, std::string::npos) << out;
    EXPECT_LT(rmcup, text);
    EXPECT_NE(out.find("\xE2\x95\x94\r", text), std::string::npos);  // CP437 C9 as UTF-8
    // The pattern is a line end followed by two empty rows. Rows 12 to 23 are blank, and at most
    // one empty row may stand for them.
    EXPECT_EQ(out.find("\n\r\r\n\r\r\n", text), std::string::npos) << "empty rows shrink to one";
}

TEST(Renderer, Cp437FormsForTheScreenAndTheKeyboard) {
    struct Case {
        unsigned char byte;
        char32_t shown;
    };
    const Case shown[] = {{0x00, U' '}, {0x01, 0x263A}, {0x41, U'A'}, {0x7F, 0x2302},
                          {0x9B, 0x00A2}, {0xC9, 0x2554}, {0xFF, 0x00A0}};
    for (const Case& c : shown) EXPECT_EQ(platform::cp437_to_unicode(c.byte), c.shown) << int(c.byte);
    struct Typed {
        char32_t typed;
        int byte;
    };
    // The two directions are not exact inverses: byte 0x7F is shown as 0x2302, yet typing 0x2302
    // gives -1, meaning no byte. A typed control code such as 0x03 stays itself.
    const Typed typed[] = {{U'A', 0x41}, {0x03, 0x03}, {0x263A, 0x01}, {0x00E9, 0x82},
                           {0x2554, 0xC9}, {0x20AC, -1}, {0x2302, -1}};
    for (const Typed& t : typed)
        EXPECT_EQ(platform::cp437_from_unicode(t.typed), t.byte) << std::hex << unsigned(t.typed);
}
