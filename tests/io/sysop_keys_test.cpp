/*
 * Presses the sysop's function, cursor, Alt and Shift keys and checks what each leaves in the
 * kit's state, on the local screen and on the line to the caller. The fixture puts a caller on the
 * line, sets up the rows and then empties the record of sent bytes, so what line_sent() returns
 * later comes from the test itself. Most tests hand a scan code straight to sysop_key through
 * press(). The line input test queues the key on the keyboard instead, so that it passes through
 * input_line.
 */
#include <fstream>
#include <regex>
#include <sstream>

#include "console_fixture.h"
#include "doorkit/base/allowances.h"
#include "doorkit/base/printer.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/io/paging.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/kit/scripted_line.h"

namespace iotest {
namespace {

using platform::Key;
namespace keys = platform::keys;

// Binary mode keeps the CR of each line end, which the log comparisons count on. A file that
// cannot be opened gives an empty string, so a missing log shows up as a failed comparison.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the content is written out before
// the key under test looks for the file.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class SysopKeys : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        caller_on_line();
        init_rows();
        // Cleared last, so that nothing the steps above may send counts against the tests that
        // expect an empty line.
        bbtest::line_clear_sent();
    }
    void press(std::uint8_t scan) { kit::sysop_key(scan); }
    bbtest::ScratchDir dir{"bbkeys"};
};

TEST_F(SysopKeys, FlagKeysToggle) {
    struct Case {
        std::uint8_t scan;
        std::size_t offset;
    } cases[] = {
        {kit::scan::f3, kit::PcboardSys::o_printer},
        {kit::scan::f4, kit::PcboardSys::o_page_bell},
        {kit::scan::f7, kit::PcboardSys::o_caller_alarm},
        {kit::scan::f9, kit::PcboardSys::o_display},
    };
    for (const auto& c : cases) {
        // Only the first character decides: "-1" and "-0" both turn to " 0", while " 0" and "X1"
        // both turn to "-1". A flag that holds an odd text thus still ends in one of the two
        // normal forms.
        for (const char* start : {"-1", " 0", "-0", "X1"}) {
            kit::pcb_sys().set_text(c.offset, 2, start);
            press(c.scan);
            EXPECT_EQ(kit::pcb_sys().text(c.offset, 2), start[0] == '-' ? " 0" : "-1") << int(c.scan) << start;
        }
    }
    EXPECT_EQ(bbtest::line_sent(), "");
}

TEST_F(SysopKeys, NextCallLetters) {
    struct Case {
        char before;
        std::uint8_t scan;
        char after;
    } cases[] = {
        {' ', kit::scan::alt_n, 'N'}, {'N', kit::scan::alt_n, ' '}, {'X', kit::scan::alt_n, 'N'},
        {' ', kit::scan::alt_x, 'X'}, {'X', kit::scan::alt_x, ' '}, {'N', kit::scan::alt_x, 'X'},
    };
    // A key puts its letter over a blank or the other key's letter, and blanks the flag if its own
    // letter is already there: Alt-N makes 'X' an 'N', but 'N' a space.
    for (const auto& c : cases) {
        kit::pcb_sys().set_next_call_flag(c.before);
        press(c.scan);
        EXPECT_EQ(kit::pcb_sys().next_call_flag(), c.after) << c.before << int(c.scan);
        // The status row shows the flag at once, in F0.
        EXPECT_EQ(cells(24, 73, 73), std::string(1, c.after));
        EXPECT_EQ(attrs(24, 73, 73), "F0 ");
    }
}

TEST_F(SysopKeys, UpAndDownChangeTheTimeLeft) {
    kit::set_time_adjust(kit::adjust_time);
    kit::pcb_sys().set_time_limit(60);
    kit::pcb_sys().set_logon_minute(kit::current_minute());
    const int before = kit::time_left();
    press(kit::scan::up);
    EXPECT_EQ(kit::time_left(), before + 5);
    press(kit::scan::down);
    press(kit::scan::down);
    // One step up and two down: 5 - 10 leaves 5 minutes less than at the start.
    EXPECT_EQ(kit::time_left(), before - 5);
}

TEST_F(SysopKeys, F8ThrowsTheCallerOff) {
    kit::set_caller_log_name("CALLER.LOG");
    // F8 sends this file's text to the caller, so it has to exist before the key is pressed.
    write_file("LTLDUMP", "Goodbye from the sysop.\r\n");
    press(kit::scan::f8);
    EXPECT_TRUE(kit::must_end());
    const std::string sent = bbtest::line_sent();
    EXPECT_NE(sent.find("Goodbye from the sysop."), std::string::npos) << sent;
    // Logged, never shown.
    EXPECT_EQ(sent.find("Automatic Disconnect"), std::string::npos);
    // The whole log is compared, so the disconnect must leave this one line and nothing else.
    EXPECT_EQ(slurp("CALLER.LOG"), kit::pad_to_width("      Automatic Disconnect Completed!", 62) + "\r\n");
    EXPECT_EQ(kit::get_key(), kit::key_no_more_input);
}

TEST_F(SysopKeys, F9BlanksTheScreenAndF9AgainBringsTheRowsBack) {
    kit::set_cursor(1, 1);
    kit::display_text("before");
    EXPECT_EQ(cells(1, 1, 6), "before");
    press(kit::scan::f9);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    kit::display_text("hidden");
    EXPECT_EQ(row(1), std::string(80, ' '));
    // F9 silences the local screen alone; the caller still gets the text.
    EXPECT_NE(bbtest::line_sent().find("hidden"), std::string::npos);
    press(kit::scan::f9);
    EXPECT_EQ(cells(24, 1, 9), " (2400E) ");
    EXPECT_EQ(cells(25, 66, 79), "0 (Home)=Help ");
    kit::display_text("shown");
    EXPECT_EQ(cells(1, 1, 5), "shown");
}

TEST_F(SysopKeys, LayoutKeysShowTheirRowsUntilTheNextRedraw) {
    struct Case {
        std::uint8_t scan;
        std::string start;
    } cases[] = {
        {kit::scan::home, "  Alt-  N=Next"},
        {kit::scan::pgup, "       M......"},
        {kit::scan::pgdn, "  555-123-4567"},
        {0x3B, " (2400E) JOHN "},   // F1: no action, the normal rows
    };
    // Each case ends with the normal rows redrawn, so the next layout is checked against a fresh
    // start. F1 shows the normal row both before and after the redraw.
    for (const auto& c : cases) {
        press(c.scan);
        EXPECT_EQ(cells(24, 1, 14), c.start) << int(c.scan);
        kit::draw_status_line(0);
        EXPECT_EQ(cells(24, 1, 14), " (2400E) JOHN ");
    }
}

TEST_F(SysopKeys, AltPEchoesToThePrinterAndStopsColour) {
    kit::set_graphics_mode(true);
    kit::pcb_sys().set_graphics('Y');
    press(kit::scan::alt_p);
    EXPECT_TRUE(kit::printer_echo());
    EXPECT_FALSE(kit::graphics_mode());
    EXPECT_EQ(kit::pcb_sys().graphics(), 'N');
    EXPECT_EQ(cells(25, 51, 51), "P");   // "(A)P" after the caller's history
    press(kit::scan::alt_p);
    EXPECT_FALSE(kit::printer_echo());
    // Switching the echo off does not bring colour back: graphics mode stays off and the colour
    // strings stay empty.
    EXPECT_FALSE(kit::graphics_mode());
    EXPECT_EQ(kit::color_red(), "");
}

TEST_F(SysopKeys, AltFOpensAndClosesTheDebugLog) {
    kit::door().capture_file = "DEBUG.OUT";
    press(kit::scan::alt_f);
    EXPECT_TRUE(kit::debug_log_open());
    EXPECT_EQ(cells(25, 51, 51), "F");
    kit::display_text("copied");
    press(kit::scan::alt_f);
    EXPECT_FALSE(kit::debug_log_open());
    // Read only after the second press has closed the log. It holds just the text displayed
    // between the two presses.
    EXPECT_EQ(slurp("DEBUG.OUT"), "copied");
    // A log that cannot be opened stays closed, without a word.
    kit::door().capture_file = "NO/SUCH/DIR/DEBUG.OUT";
    press(kit::scan::alt_f);
    EXPECT_FALSE(kit::debug_log_open());
    EXPECT_EQ(bbtest::line_sent().find("DEBUG"), std::string::npos);
}

TEST_F(SysopKeys, AltBReportsMemoryOnTheLocalScreenOnly) {
    kit::set_cursor(1, 5);
    press(kit::scan::alt_b);
    std::string line = row(5);
    kit::trim_right(line);
    // The figures after A and behind the bracket may vary, so the pattern fixes only their shape.
    // regex_match must cover the whole string, which is why the padding of the row is trimmed
    // first.
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[A\d+/B0/R0/T0/L0\]\d+/\d+)"))) << line;
    EXPECT_EQ(kit::cursor_row(), 6);
    EXPECT_EQ(bbtest::line_sent(), "");
}

TEST_F(SysopKeys, ShiftFunctionKeysTypeTheSysopsMacros) {
    // The slot is the scan code less 0x54: 0x54 uses slot 0, 0x56 slot 2, which is not set here,
    // and 0x5D slot 9.
    kit::pcb_dat().sysop_macros[0] = "HELLO THERE";
    kit::pcb_dat().sysop_macros[9] = std::string(200, 'M');
    struct Case {
        std::uint8_t scan;
        std::string typeahead;
    } cases[] = {
        {0x54, "HELLO THERE\r"},
        {0x56, "\r"},   // Shift-F3, an empty line: a lone CR
        {0x5D, std::string(127, 'M') + "\r"},
    };
    for (const auto& c : cases) {
        // Emptied so that the text of the previous case cannot show up in this one.
        kit::set_typeahead("");
        press(c.scan);
        std::string got = kit::typeahead().str();
        if (c.scan == 0x5D) {
            // Cut to 128 with the CR: the CR itself falls off a long macro.
            EXPECT_EQ(got, std::string(128, 'M'));
        } else {
            EXPECT_EQ(got, c.typeahead) << int(c.scan);
        }
    }
}

TEST_F(SysopKeys, ShiftF3EndsTheCallersLineInput) {
    bbtest::keyboard_push(keys::ShiftF(3));
    // The line starts as "x", so the empty result proves that input_line replaced it and that the
    // macro's lone CR ended the input.
    std::string line = "x";
    kit::input_line(line, 40);
    EXPECT_EQ(line, "");
    kit::pcb_dat().sysop_macros[0] = "ADA";
    bbtest::keyboard_push(keys::ShiftF(1));
    kit::input_line(line, 40);
    EXPECT_EQ(line, "ADA");
    EXPECT_NE(bbtest::line_sent().find("ADA"), std::string::npos);
}

}  // namespace
}  // namespace iotest
