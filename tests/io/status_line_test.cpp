#include "console_fixture.h"
#include "doorkit/base/printer.h"

namespace iotest {
namespace {

class StatusLine : public ConsoleTest {};

const std::string status70 = "70";

// Row 1 of the normal layout for the fixture caller, columns 1..79.
std::string normal_row1(const std::string& prefix) {
    std::string s = prefix + "(2400E) JOHN DOE - " + "SPRINGFIELD, IL         ";
    s += std::string(static_cast<std::size_t>(53 - 1 - static_cast<int>(s.size())), ' ');
    s += "Brainbrawl 2.0 09:41 10:00 ";
    return s;
}

TEST_F(StatusLine, NormalLayoutCellByCell) {
    init_rows();
    const std::string row1 = normal_row1(" ");
    ASSERT_EQ(row1.size(), 79u);
    EXPECT_EQ(cells(24, 1, 79), row1);
    // The next-call flag at column 73 in F0, everything else of the row in 70.
    EXPECT_EQ(attrs(24, 1, 72), repeat_attr(status70, 72));
    EXPECT_EQ(attrs(24, 73, 73), "F0 ");
    EXPECT_EQ(attrs(24, 74, 79), repeat_attr(status70, 6));

    std::string row2 = " (12-21-26)  #On=5  Sec0=20  Up=3/0k  Dn=7/0k  (A)";
    row2 += std::string(65 - row2.size(), ' ');
    row2 += "0 (Home)=Help ";
    ASSERT_EQ(row2.size(), 79u);
    EXPECT_EQ(cells(25, 1, 79), row2);
    EXPECT_EQ(attrs(25, 1, 79), repeat_attr(status70, 79));
    // Column 80 is never written: the bottom-right cell would scroll the screen.
    EXPECT_EQ(attrs(24, 80, 80), "07 ");
    EXPECT_EQ(attrs(25, 80, 80), "07 ");
    // The window is back above the rows, in the normal attribute.
    EXPECT_EQ(kit::window_limit(), 23);
    EXPECT_EQ(kit::text_attr(), 0x0F);
    EXPECT_TRUE(kit::status_line_shown());
}

TEST_F(StatusLine, NormalLayoutFlagsAndNetworkedNode) {
    kit::pcb_dat().networked = true;
    kit::pcb_sys().set_printer(true);
    kit::pcb_sys().set_page_bell(true);
    kit::pcb_sys().set_next_call_flag('X');
    kit::set_printer_echo(true);
    kit::door().security_level = 0;
    kit::set_activity_code('7');
    init_rows();
    std::string row1 = normal_row1("3 ");
    row1[72] = 'X';
    EXPECT_EQ(cells(24, 1, 79), row1);
    EXPECT_EQ(attrs(24, 1, 2), "0F 70 ");
    EXPECT_EQ(attrs(24, 73, 73), "F0 ");
    // No security level: no caller history, only the flags.
    // The node prefix leads the first row only.
    std::string row2 = "  (PBA)P";
    row2 += std::string(65 - row2.size(), ' ');
    row2 += "7 (Home)=Help ";
    EXPECT_EQ(cells(25, 1, 79), row2);
    EXPECT_EQ(attrs(25, 1, 79), repeat_attr(status70, 79));
}

TEST_F(StatusLine, HelpLayout) {
    init_rows();
    kit::draw_status_line(1);
    std::string row1 = "  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.1\xE1";
    row1 += std::string(78 - row1.size(), ' ');
    EXPECT_EQ(cells(24, 1, 78), row1);
    // Padding stops at 79: the normal layout's last space stays.
    EXPECT_EQ(cells(24, 79, 79), " ");
    EXPECT_EQ(cells(25, 1, 79),
              "  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  ");
    EXPECT_EQ(attrs(24, 1, 79), repeat_attr(status70, 79));
    EXPECT_EQ(attrs(25, 1, 79), repeat_attr(status70, 79));
}

TEST_F(StatusLine, ConferenceLayout) {
    kit::pcb_dat().networked = true;
    init_rows();
    kit::draw_status_line(2);
    std::string row1 = "3       M.........1.........2.........3.........4.........5.........6.........";
    EXPECT_EQ(cells(24, 1, 78), row1.substr(0, 78));
    EXPECT_EQ(attrs(24, 1, 2), "0F 70 ");
    std::string row2 = " Areas:  ";
    row2 += std::string(78 - row2.size(), ' ');
    EXPECT_EQ(cells(25, 1, 78), row2);
    EXPECT_EQ(attrs(25, 1, 78), repeat_attr(status70, 78));
}

TEST_F(StatusLine, CallerDetailsNeverShowThePassword) {
    init_rows();
    kit::draw_status_line(3);
    std::string row1 = "  555-123-4567  /  555-765-4321   E/D: 271231  P/W: ************";
    row1 += std::string(78 - row1.size(), ' ');
    EXPECT_EQ(cells(24, 1, 78), row1);
    std::string row2 = "  C1: " + kit::pad_to_width("Plays trivia", 30) + "   C2: " + kit::pad_to_width("Knows the sysop", 30);
    row2 += std::string(78 - row2.size(), ' ');
    EXPECT_EQ(cells(25, 1, 78), row2);
    EXPECT_EQ(attrs(24, 1, 79), repeat_attr(status70, 79));
    EXPECT_EQ(attrs(25, 1, 79), repeat_attr(status70, 79));
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r).find("SWORD"), std::string::npos) << r;
    // The next redraw brings the normal layout back.
    kit::draw_status_line(0);
    EXPECT_EQ(cells(24, 1, 79), normal_row1(" "));
}

TEST_F(StatusLine, LongProgramNameOverwritesTheEndOfALongCity) {
    kit::door().program_name = "ABCDEFGHIJKLMNOPQRST";
    kit::door().full_name = "JOHN JACOB JINGLEHEIMER";
    kit::user_rec().set_text(kit::UsersRecord::o_city, 24, "NORTH SAINT PAUL HEIGHTS");
    init_rows();
    // " (2400E) " + 23 + " - " ends at column 35; the city would run to 59,
    // but the name starts at 67 - 20 = 47.
    std::string expect = " (2400E) JOHN JACOB JINGLEHEIMER - NORTH SAINT";
    ASSERT_EQ(expect.size(), 46u);
    EXPECT_EQ(cells(24, 1, 46), expect);
    EXPECT_EQ(cells(24, 47, 79), "ABCDEFGHIJKLMNOPQRST 09:41 10:00 ");
}

TEST_F(StatusLine, PadToColumnMovesBackWhenPast) {
    struct Case {
        int from, to, cursor_after;
        std::string written;
    } cases[] = {
        {10, 14, 14, "    "},
        {14, 14, 14, ""},
        {20, 14, 14, ""},
    };
    for (const auto& c : cases) {
        platform::screen().clear(0x07);
        kit::set_cursor(c.from, 5);
        kit::set_status_attr();
        kit::pad_to_column(c.to);
        EXPECT_EQ(kit::cursor_column(), c.cursor_after) << c.from;
        EXPECT_EQ(kit::cursor_row(), 5);
        const int written = static_cast<int>(c.written.size());
        if (written > 0) {
            EXPECT_EQ(attrs(5, c.from, c.to - 1), repeat_attr(status70, written));
        }
        EXPECT_EQ(attrs(5, c.to, c.to), "07 ") << c.from;
    }
}

TEST_F(StatusLine, CursorAndWindowAreKeptAcrossARedraw) {
    init_rows();
    kit::set_cursor(12, 7);
    kit::draw_status_line(0);
    EXPECT_EQ(kit::cursor_column(), 12);
    EXPECT_EQ(kit::cursor_row(), 7);
    // A cursor left on a status row comes back to the window's last row.
    kit::set_full_window();
    kit::set_cursor(5, 25);
    kit::draw_status_line(0);
    EXPECT_EQ(kit::cursor_column(), 5);
    EXPECT_EQ(kit::cursor_row(), 23);
    EXPECT_EQ(kit::window_limit(), 23);
}

TEST_F(StatusLine, InitPushesAScreenUpAndRemoveClearsTheRows) {
    auto& s = platform::screen();
    for (int r = 0; r < 25; ++r) s.write_char(0, r, static_cast<std::uint8_t>('a' + r), 0x07);
    kit::set_cursor(1, 25);
    kit::init_status_line();
    // Two new lines from the bottom row: row 3's text is now at row 1.
    EXPECT_EQ(cells(1, 1, 1), "c");
    EXPECT_EQ(cells(23, 1, 1), "y");
    EXPECT_EQ(kit::cursor_row(), 23);
    EXPECT_EQ(kit::cursor_column(), 1);
    EXPECT_EQ(cells(24, 1, 2), " (");

    kit::remove_status_line();
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(25), std::string(80, ' '));
    EXPECT_EQ(attrs(24, 1, 1), "0F ");
    EXPECT_EQ(kit::cursor_row(), 23);
    EXPECT_FALSE(kit::status_line_shown());
    EXPECT_EQ(kit::window_limit(), 25);
}

TEST_F(StatusLine, DisplayOffBlanksTheScreenAtTheRedraw) {
    init_rows();
    kit::window_write("some text");
    kit::pcb_sys().set_display(false);
    kit::draw_status_line(0);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    EXPECT_EQ(attrs(25, 1, 2), "0F 0F ");
    EXPECT_EQ(kit::cursor_row(), 1);
    EXPECT_EQ(kit::cursor_column(), 1);
}

TEST_F(StatusLine, ActivityChangeRedraws) {
    init_rows();
    kit::set_activity('7');
    EXPECT_EQ(cells(25, 66, 66), "7");
    platform::screen().write_char(0, 24, 'Z', 0x70);
    kit::set_activity('7');   // no change, no redraw
    EXPECT_EQ(cells(25, 1, 1), "Z");
}

// A waiting get_key redraws at elapsed seconds 2, 30, 55 and 58 of each
// minute. The wait starts so that second s falls on 10:00:00: only a redraw
// at s shows the new minute.
TEST_F(StatusLine, WaitingKeyRedrawsAtSeconds) {
    struct Case {
        int second;
        bool redraws;
    } cases[] = {{2, true}, {3, false}, {29, false}, {30, true}, {54, false}, {55, true}, {57, false}, {58, true}};
    for (const auto& c : cases) {
        bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 9, 59, 60 - c.second));
        bbtest::advance_fake_clock(500);
        kit::pcb_sys().set_time_on("09:41");
        init_rows();
        EXPECT_EQ(cells(24, 74, 78), "09:59");
        bbtest::keyboard_push_at(platform::monotonic_ms() + c.second * 1000 + 200, platform::key_for_char('k'));
        EXPECT_EQ(kit::get_key(), 'k');
        EXPECT_EQ(cells(24, 74, 78), c.redraws ? "10:00" : "09:59") << c.second;
    }
}

}  // namespace
}  // namespace iotest
