/*
 * Exercises the window writer, the clearing calls, local key reading and screen set-up by placing
 * the cursor, writing text and reading back cells, attributes and the cursor. Positions given to
 * set_cursor count from 1, column first, while screen().at counts from 0, so set_cursor(80, 23)
 * and at(79, 22) mean the same cell. In the default layout the window ends at row 23, and the
 * status rows below it must survive scrolling.
 */
#include "io_fixture.h"
#include "tests/support/devices.h"
#include "tests/support/console_bells.h"

namespace iotest {
namespace {

using platform::screen;

class LocalScreen : public IoTest {};

TEST_F(LocalScreen, LineFeedOnWindowBottomScrollsOnlyTheWindow) {
    draw_status_rows();
    kit::set_cursor(1, 1);
    kit::window_write("top");
    kit::set_cursor(1, 23);
    kit::window_write("last\n");
    EXPECT_EQ(row(22).substr(0, 4), "last");
    EXPECT_EQ(row(23), std::string(80, ' '));
    EXPECT_EQ(kit::cursor_row(), 23);
    // A line feed keeps the column, so the cursor stays just after the four letters of "last".
    EXPECT_EQ(kit::cursor_column(), 5);
    EXPECT_TRUE(status_rows_intact());
}

TEST_F(LocalScreen, CharacterInColumn80OfLastRowScrollsToColumn1) {
    draw_status_rows();
    kit::set_cursor(80, 23);
    kit::set_normal_attr();
    kit::window_write("x");
    // Written on row 23, index 22, the character moved up one row because filling column 80
    // scrolls at once.
    EXPECT_EQ(screen().at(79, 21).ch, 'x');
    EXPECT_EQ(screen().at(79, 21).attr, 0x0F);
    EXPECT_EQ(kit::cursor_column(), 1);
    EXPECT_EQ(kit::cursor_row(), 23);
    EXPECT_TRUE(status_rows_intact());
}

TEST_F(LocalScreen, ControlCharacters) {
    struct Case {
        const char* text;
        int col;
    } cases[] = {
        {"\t", 8}, {"\t\t", 16}, {"abc\t", 8}, {"a\b\b\b", 1}, {"abc\r", 1}, {"\x1b[2J", 5},
    };
    // Tabs stop at columns 8 and 16, and backspace stops at column 1.
    for (const auto& c : cases) {
        kit::set_cursor(1, 5);
        kit::window_write(c.text);
        EXPECT_EQ(kit::cursor_column(), c.col) << c.text;
        EXPECT_EQ(kit::cursor_row(), 5) << c.text;
    }
    // ESC is a character for the window writer, never a sequence.
    EXPECT_EQ(screen().at(0, 4).ch, 0x1B);
}

TEST_F(LocalScreen, BellGoesToTheConsole) {
    bbtest::ConsoleBells bells;
    kit::set_cursor(3, 3);
    kit::window_write("\a");
    EXPECT_EQ(bells.count(), 1);
    EXPECT_EQ(kit::cursor_column(), 3);
}

TEST_F(LocalScreen, ClearAndScrollUseTheAttribute) {
    kit::set_cursor(1, 1);
    kit::window_write("hello");
    kit::set_status_attr();
    kit::set_cursor(3, 1);
    kit::clear_to_line_end();
    EXPECT_EQ(row(1).substr(0, 3), "he ");
    EXPECT_EQ(screen().at(2, 0).attr, 0x70);
    EXPECT_EQ(screen().at(1, 0).attr, 0x07);
    kit::set_normal_attr();
    kit::clear_window();
    EXPECT_EQ(screen().at(0, 24).attr, 0x0F);
    EXPECT_EQ(kit::cursor_column(), 1);
    EXPECT_EQ(kit::cursor_row(), 1);
}

TEST_F(LocalScreen, ExtendedKeyReadsAsZeroThenScanCode) {
    bbtest::keyboard_push(platform::keys::F(10));
    bbtest::keyboard_push(platform::key_for_char('a'));
    ASSERT_TRUE(kit::local_key_pressed());
    EXPECT_EQ(kit::local_read_key(), 0);
    // The scan code is still pending after the zero, so a key must be reported between the two
    // reads.
    EXPECT_TRUE(kit::local_key_pressed());
    EXPECT_EQ(kit::local_read_key(), 0x44);
    EXPECT_EQ(kit::local_read_key(), 'a');
    EXPECT_FALSE(kit::local_key_pressed());
}

TEST_F(LocalScreen, WindowBottomFollowsTheRowCountUnlessOvcrt) {
    screen().resize(50);
    kit::local_screen_init();
    // Two rows stay reserved for status: 50 - 2 = 48.
    EXPECT_EQ(kit::window_bottom(), 48);
    EXPECT_EQ(kit::window_limit(), 50);
    EXPECT_TRUE(kit::fast_console_output());

    ::setenv("OVCRT", "1", 1);
    kit::local_screen_init();
    EXPECT_EQ(kit::window_bottom(), 23);
    EXPECT_FALSE(kit::fast_console_output());
    ::unsetenv("OVCRT");
}

}  // namespace
}  // namespace iotest
