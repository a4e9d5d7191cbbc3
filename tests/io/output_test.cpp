/*
 * Tests the path of a text from the display calls to the caller's line, the local screen, the
 * debug log and the printer. Along that path the kit cuts long texts, adds colour sequences,
 * expands macros on request and handles keys that arrive during output. Much of this rests on
 * state kept between calls, such as the last colour sent, the line count, the typeahead and the
 * current line, so the order of calls within a test matters. Tests that change environment
 * variables or the printer device put them back at the end.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include "io_fixture.h"
#include "doorkit/base/macros.h"
#include "doorkit/base/printer.h"
#include "platform/printer.h"
#include "platform/runtime_error.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"
#include "tests/support/console_bells.h"

namespace iotest {
namespace {

using platform::screen;

class Output : public IoTest {};

// Gives the length of each separate write to the line, which shows how a text was split up;
// line_sent only shows the joined result.
std::vector<std::size_t> piece_sizes() {
    std::vector<std::size_t> v;
    for (const auto& s : bbtest::line_sends()) v.push_back(s.second.size());
    return v;
}

TEST_F(Output, LongTextNearTheBottomGoesOutInPiecesAndSparesTheStatusRows) {
    caller_on_line();
    draw_status_rows();
    kit::set_cursor(1, 22);
    std::string text;
    // The letters repeat every 26, which does not divide 80, so the three screen rows begin
    // differently, with A, C and E, and a row in the wrong place is noticed.
    for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>('A' + i % 26));
    kit::display_text(text);
    // Five texts (79, 1, 79, 1, 40), and the line takes them in one write.
    EXPECT_EQ(piece_sizes(), (std::vector<std::size_t>{200}));
    EXPECT_EQ(bbtest::line_sent(), text);
    EXPECT_TRUE(status_rows_intact());
    // The window scrolled once: the first 80 characters are now on row 21.
    EXPECT_EQ(row(21), text.substr(0, 80));
    EXPECT_EQ(row(22), text.substr(80, 80));
    EXPECT_EQ(row(23).substr(0, 40), text.substr(160));
}

TEST_F(Output, StatusRowsSurviveScrollingOutput) {
    draw_status_rows();
    kit::set_cursor(1, 1);
    for (int i = 0; i < 60; ++i) kit::display_line("line " + std::to_string(i));
    EXPECT_TRUE(status_rows_intact());
    EXPECT_EQ(row(22).substr(0, 7), "line 59");
    EXPECT_EQ(kit::cursor_row(), 23);
    EXPECT_EQ(kit::line_count(), 61);
}

// Every way a text reaches the local screen, each scrolled through the
// window many times: the status rows stay put and the window scrolls.
TEST_F(Output, EveryLocalPathSparesTheStatusRows) {
    const std::string wide(100, 'w');
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so the wide text is
        // passed as an argument.
        void (*write)(int i, const std::string& wide);
        std::string last_row;   // start of row 22, the last line written
    } cases[] = {
        {"fast console",
         [](int i, const std::string&) { kit::fast_console_write("fast " + std::to_string(i) + "\r\n"); },
         "fast 59"},
        {"standard output",
         [](int, const std::string& w) { kit::std_output_write(w + "\r\n"); },
         std::string(20, 'w')},
        {"window writer",
         [](int i, const std::string&) { kit::window_write("win " + std::to_string(i) + "\r\n"); },
         "win 59"},
        {"display_text",
         [](int i, const std::string&) { kit::display_text("shown " + std::to_string(i) + "\r\n"); },
         "shown 59"},
        {"display_text, wide",
         [](int, const std::string& w) { kit::display_text(w + "\r\n"); },
         std::string(20, 'w')},
    };
    for (const auto& c : cases) {
        // Clearing first keeps rows left by the previous case from satisfying this one. A wide
        // line of 100 characters wraps after 80, which leaves 20 on row 22.
        screen().clear(0x07);
        draw_status_rows();
        kit::set_cursor(1, 1);
        for (int i = 0; i < 60; ++i) c.write(i, wide);
        EXPECT_TRUE(status_rows_intact()) << c.name;
        EXPECT_EQ(row(22).substr(0, c.last_row.size()), c.last_row) << c.name;
        EXPECT_EQ(kit::cursor_row(), 23) << c.name;
        EXPECT_EQ(kit::cursor_column(), 1) << c.name;
    }
}

TEST_F(Output, FullWindowScrollsTheWholeScreen) {
    draw_status_rows();
    kit::set_full_window();
    kit::set_cursor(1, 25);
    kit::fast_console_write("a\r\n");
    // With the full window the status rows scroll too. The "a" replaced the first T of row 25,
    // which then moved to row 24, and the S row moved from 24 to 23.
    EXPECT_EQ(row(24), "a" + std::string(79, 'T'));
    EXPECT_EQ(row(23), std::string(80, 'S'));
    EXPECT_EQ(row(25), std::string(80, ' '));
}

TEST_F(Output, LineFeedFirstShowsOnlyTheLineFeedLocally) {
    caller_on_line();
    kit::set_cursor(5, 3);
    kit::display_text("\nabc");
    // The line gets the whole text, while the screen gets only the line feed: the cursor goes down
    // one row, keeps column 5, and "abc" is drawn nowhere.
    EXPECT_EQ(bbtest::line_sent(), "\nabc");
    EXPECT_EQ(kit::cursor_row(), 4);
    EXPECT_EQ(kit::cursor_column(), 5);
    EXPECT_EQ(row(4), std::string(80, ' '));
    EXPECT_EQ(row(3), std::string(80, ' '));
}

TEST_F(Output, Cp437HighBytesAreCharacters) {
    kit::set_cursor(1, 1);
    // 0x9B can introduce a control sequence on 8-bit terminals, but here it must be drawn as a
    // character. The literal is split because the hex escape would otherwise take in the following
    // "1". The X sits at index 6, and its attribute 0x07 shows that "1;31m" was not obeyed.
    kit::display_text("\x9B" "1;31mX\xC9\xCD\xBB");
    EXPECT_EQ(screen().at(0, 0).ch, 0x9B);
    EXPECT_EQ(row(1).substr(0, 10), "\x9B" "1;31mX\xC9\xCD\xBB");
    EXPECT_EQ(screen().at(6, 0).attr, 0x07);
}

TEST_F(Output, AnsiColoursReachTheLocalConsole) {
    kit::set_graphics_mode(true);
    kit::set_cursor(1, 1);
    kit::show_red("hot");
    kit::display_text(kit::color_default());
    kit::display_text("!");
    EXPECT_EQ(row(1).substr(0, 4), "hot!");
    // Code "1;31" is red, 4, plus the intensity bit, 8, which makes 0x0C.
    EXPECT_EQ(screen().at(0, 0).attr, 0x0C);
    EXPECT_EQ(screen().at(3, 0).attr, 0x07);
}

TEST_F(Output, ColourCache) {
    kit::set_graphics_mode(true);
    EXPECT_EQ(kit::color_red(), "\x1b[1;31m");
    // Asking for the colour already in force gives an empty string, so repeats cost nothing on the
    // line.
    EXPECT_EQ(kit::color_red(), "");
    EXPECT_EQ(kit::color_green(), "\x1b[1;32m");
    kit::forget_last_color();  // what showing a display file leaves
    EXPECT_EQ(kit::color_green(), "\x1b[1;32m");
    EXPECT_EQ(kit::last_color_sent(), "\x1b[1;32m");
    kit::set_color_code(0, "0;1;37");
    // The code names no background, so black, 40, is added to what is sent.
    EXPECT_EQ(kit::color_escape(0), "\x1b[0;1;37;40m");
    kit::set_color_code(0, "0;37");
    EXPECT_EQ(kit::color_escape(0), "\x1b[0;37;40m");
    EXPECT_EQ(kit::color_escape(0), "");   // the cache holds the code as given
    EXPECT_EQ(kit::last_color_sent(), "\x1b[0;37m");
    kit::set_color_code(0, "0");
}

// A code that leaves a colour at the terminal's default names the PC's
// grey on black instead: on a terminal with a light background the
// default is dark text on white.
TEST_F(Output, ResetsNameGreyOnBlack) {
    // Parameters are read from left to right, and only a colour left at the default is filled in.
    // "0;44" names a background and gains just 37, while "1;31" resets nothing and stays as it is.
    // In "0;38;5;0" the last 0 is a palette index belonging to 38, not a reset, so the foreground
    // counts as named and only 40 is added. In "7;0" the reset comes last, so both are added.
    struct Case {
        const char* code;
        const char* sent;
    } cases[] = {
        {"0", "\x1b[0;37;40m"},           {"0;37", "\x1b[0;37;40m"},      {"0;1;33", "\x1b[0;1;33;40m"},
        {"0;44", "\x1b[0;44;37m"},         {"0;37;44", "\x1b[0;37;44m"},   {"1;31", "\x1b[1;31m"},
        {"", "\x1b[;37;40m"},              {"39", "\x1b[39;37m"},          {"1;49", "\x1b[1;49;40m"},
        {"0;38;5;0", "\x1b[0;38;5;0;40m"}, {"7;0", "\x1b[7;0;37;40m"},     {"0;x", "\x1b[0;x;37;40m"},
    };
    kit::set_graphics_mode(true);
    for (const auto& c : cases) {
        kit::set_color_code(4, c.code);
        kit::forget_last_color();  // the colour goes out again
        EXPECT_EQ(kit::color_escape(4), c.sent) << c.code;
    }
    kit::set_color_code(4, "1;34");
}

TEST_F(Output, ClearHomesTheCursorAndClearsToBlackWithGraphics) {
    caller_on_line();
    kit::clear_screen();
    // Terminals differ on whether an erase moves the cursor, so the home sequence is sent
    // explicitly.
    EXPECT_EQ(bbtest::line_sent(), "\x1b[2J\x1b[H");
    bbtest::line_clear_sent();
    kit::set_graphics_mode(true);
    kit::clear_screen();
    // Black is selected before the erase because many terminals fill the cleared cells with the
    // current background.
    EXPECT_EQ(bbtest::line_sent(), "\x1b[40m\x1b[2J\x1b[H");
}

TEST_F(Output, FileSequencesForTheCallersTerminal) {
    // Only a full erase, "2J", gets a home sequence, placed directly after it so that a cursor
    // move in the file, such as "5;1H", still has the last word. Partial erases pass unchanged.
    // Colour sequences are completed by the same rule as the kit's own codes.
    struct Case {
        std::string text, sent;
    } cases[] = {
        {"plain", "plain"},
        {"\x1b[2J", "\x1b[2J\x1b[H"},
        {"a\x1b[2Jb\x1b[2J", "a\x1b[2J\x1b[Hb\x1b[2J\x1b[H"},
        {"\x1b[2J\x1b[5;1H", "\x1b[2J\x1b[H\x1b[5;1H"},
        {"\x1b[0J\x1b[J\x1b[K", "\x1b[0J\x1b[J\x1b[K"},
        {"\x1b[0;1;36mHi\x1b[0m", "\x1b[0;1;36;40mHi\x1b[0;37;40m"},
        {"\x1b[m\x1b[33m", "\x1b[;37;40m\x1b[33m"},
        {"\x1b[0;1;36", "\x1b[0;1;36"},   // cut off: left for the terminal
        {"\x1b" "c\x1b", "\x1b" "c\x1b"},
    };
    for (auto& c : cases) {
        // The call edits its argument in place, so it works on a copy and the original stays
        // available for the failure message.
        std::string t = c.text;
        kit::pc_screen_sequences(t);
        EXPECT_EQ(t, c.sent) << c.text;
    }
}

// The last bytes of a call that had colour turn every attribute off; a
// call without colour gets nothing.
TEST_F(Output, ResetAtTheEndOnlyAfterColour) {
    caller_on_line();
    kit::reset_caller_attributes();
    EXPECT_EQ(bbtest::line_sent(), "");
    kit::set_graphics_mode(true);
    kit::show_red("x");
    // The caller's terminal is still red when graphics go off, so the final reset has to depend on
    // colour having been sent, not on the current mode. White asked for after the switch adds
    // nothing.
    kit::set_graphics_mode(false);   // the sysop's printer echo key
    kit::display_text(kit::color_white());
    kit::reset_caller_attributes();
    EXPECT_EQ(bbtest::line_sent(), "\x1b[1;31mx\x1b[0m");
}

TEST_F(Output, GraphicsOffSendsNoColour) {
    caller_on_line();
    const char* names[] = {"red", "green", "yellow", "magenta", "cyan", "white", "default"};
    std::string got;
    got += kit::color_red();
    got += kit::color_green();
    got += kit::color_yellow();
    got += kit::color_magenta();
    got += kit::color_cyan();
    got += kit::color_white();
    got += kit::color_default();
    EXPECT_EQ(got, "") << names[0];
    // A suppressed colour must not be remembered as sent, or the first real request after graphics
    // come on could be skipped as a repeat.
    EXPECT_EQ(kit::last_color_sent(), "");
    kit::show_red("x");
    kit::send_default_color();
    EXPECT_EQ(bbtest::line_sent(), "x");
}

TEST_F(Output, ExpandMacros) {
    struct Case {
        // The text parameter replaces $3$ and the number replaces $5W$. $4$ has no value here and
        // disappears, which gives "Hi Bob, !".
        const char* param;
        std::uint16_t number;
        std::string in, out;
    } cases[] = {
        {"", 42, "$5W$ of $5W$", "42 of 42"},
        {"", 7, "plain text", "plain text"},
        {"", 65535, "($5W$)", "(65535)"},
        {"Bob", 0, "Hi $3$, $4$!", "Hi Bob, !"},
        // A token is expanded only in the text it was written in, never in
        // a value put into it: its own, a later one, or one formed across
        // the value's edge.
        {"<$3$>", 0, "$3$", "<$3$>"},
        {"@HOMEPHONE@ $5W$", 9, "($3$) node $5W$", "(@HOMEPHONE@ $5W$) node 9"},
        {"$5", 9, "$3$W$", "$5W$"},
        // Still ten replacements of a token at most.
        {"", 3, "$5W$$5W$$5W$$5W$$5W$$5W$$5W$$5W$$5W$$5W$$5W$", "3333333333$5W$"},
        // Controls in a value become spaces.
        {"a\x1b[2Jb\r\nc", 0, "[$3$]", "[a [2Jb  c]"},
        {"", 0, "@NUMCALLS@", "{numcalls}"},
    };
    for (const auto& c : cases) {
        kit::set_macro_text_param(c.param);
        kit::set_macro_number_param(c.number);
        std::string s = c.in;
        kit::expand_macros(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST_F(Output, ExpandMacrosCutsTo255) {
    kit::set_macro_text_param(std::string(65, 'x'));
    std::string s;
    // Eight values of 65 make 520 characters. The limit falls inside the fourth value, after 3 *
    // 65 = 195 plus 60 more, so a value may be cut in the middle.
    for (int i = 0; i < 8; ++i) s += "$3$";
    kit::expand_macros(s);
    EXPECT_EQ(s, std::string(255, 'x'));
}

TEST_F(Output, DisplayTextNeverExpandsButMacroTextDoes) {
    caller_on_line();
    kit::set_macro_number_param(5);
    kit::display_text("$5W$");
    kit::display_macro_text("$5W$");
    // The first four characters are the token sent as written, and the final 5 is the expanded
    // one.
    EXPECT_EQ(bbtest::line_sent(), "$5W$5");
}

TEST_F(Output, TextIsCutTo240) {
    caller_on_line();
    kit::display_text(std::string(300, 'z'));
    // The remaining 60 characters are dropped, not sent in a second piece.
    EXPECT_EQ(bbtest::line_sent(), std::string(240, 'z'));
}

TEST_F(Output, BellWithCallerAlarmOffIsSilentLocally) {
    caller_on_line();
    bbtest::ConsoleBells bells;
    kit::pcb_sys().set_caller_alarm(false);
    kit::display_bell();
    EXPECT_EQ(bells.count(), 0);
    kit::pcb_sys().set_caller_alarm(true);
    kit::display_bell();
    EXPECT_EQ(bells.count(), 1);
    // The alarm setting silences only the local bell; the caller gets both.
    EXPECT_EQ(bbtest::line_sent(), "\a\a");
}

TEST_F(Output, LocalCopyGates) {
    caller_on_line();
    kit::set_cursor(1, 1);
    kit::pcb_sys().set_display(false);
    kit::display_text("one");
    kit::pcb_sys().set_display(true);
    kit::door().kit_draws_local = false;
    kit::display_text("two");
    kit::door().kit_draws_local = true;
    kit::display_text("three");
    // Either switch alone stops the local copy. The third text starts at column 1, so the
    // suppressed ones did not move the cursor, yet the line received all three.
    EXPECT_EQ(row(1).substr(0, 6), "three ");
    EXPECT_EQ(bbtest::line_sent(), "onetwothree");
}

TEST_F(Output, CurrentLineFollowsTheLocalLine) {
    kit::display_text("Name? ");
    kit::display_text("Bob");
    EXPECT_EQ(kit::current_line(), "Name? Bob");
    kit::display_newline();
    EXPECT_EQ(kit::current_line(), "");
}

TEST_F(Output, CurrentLineIsCutAt255) {
    kit::display_text(std::string(200, 'a'));
    kit::display_text(std::string(100, 'b'));
    // Only 55 of the 100 new characters fit, 200 + 55 = 255. Once the line is full, later text is
    // dropped and the beginning is kept.
    EXPECT_EQ(kit::current_line(), std::string(200, 'a') + std::string(55, 'b'));
    kit::display_text("c");
    EXPECT_EQ(kit::current_line(), std::string(200, 'a') + std::string(55, 'b'));
}

TEST_F(Output, CtrlKAbortIsAnnouncedOnce) {
    caller_on_line();
    kit::display_text("text");
    kit::set_typeahead("yn");
    bbtest::line_receive("\x0b");
    // Ctrl-K, 0x0B, is consumed as a command, so no character is reported ready. It marks the line
    // count as aborted and throws away the typeahead, since those keys were meant for prompts that
    // will not come.
    EXPECT_FALSE(kit::poll_char_ready());
    EXPECT_EQ(kit::line_count(), kit::line_count_abort);
    EXPECT_EQ(kit::typeahead(), "");
    bbtest::line_clear_sent();
    kit::display_text("more");
    EXPECT_EQ(bbtest::line_sent(), "^K\r\nmore");
    EXPECT_EQ(kit::line_count(), 2001);
    // The abort outlasts its notice: the count has moved on to 2001, but a request for a key still
    // returns key_aborted.
    EXPECT_EQ(kit::get_key(), kit::key_aborted);
}

TEST_F(Output, LocalKeysDuringOutput) {
    bbtest::keyboard_push(platform::key_for_char('y'));
    kit::display_text("a");
    // This key is taken from the keyboard without entering the typeahead, which still holds only
    // "y".
    bbtest::keyboard_push(platform::Key{227, 0});
    kit::display_text("b");
    EXPECT_EQ(kit::typeahead(), "y");
    // Character 11 is Ctrl-K, which has the same effect from the local keyboard as from the line.
    bbtest::keyboard_push(platform::Key{11, 0x25});
    kit::display_text("c");
    EXPECT_EQ(kit::typeahead(), "");
    EXPECT_EQ(kit::line_count(), kit::line_count_abort);
}

TEST_F(Output, TypeaheadNeverOverflows) {
    kit::set_typeahead(std::string(128, 'k'));
    bbtest::keyboard_push(platform::key_for_char('z'));
    kit::display_text("a");
    // At 128 characters the buffer is full, and a new key is discarded rather than pushing out an
    // older one.
    EXPECT_EQ(kit::typeahead().size(), 128u);
    EXPECT_EQ(kit::typeahead()[127], 'k');
}

// Binary mode keeps carriage returns visible to the comparison. A file that cannot be opened reads
// as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(Output, DebugLogWithAndWithoutCap) {
    // The process id keeps test processes running at the same time from sharing a log file.
    std::string path = ::testing::TempDir() + "io_debug_" + std::to_string(::getpid()) + ".out";
    std::remove(path.c_str());
    kit::door().capture_file = path;
    kit::open_debug_log();
    ASSERT_TRUE(kit::debug_log_open());
    kit::display_text("xy");
    ::setenv("CAP", "ON", 1);
    kit::display_text("ab");
    kit::display_text("abc");
    ::setenv("CAP", "on", 1);
    kit::display_text("def");
    ::unsetenv("CAP");
    kit::close_debug_log();
    // With CAP set to "ON", a text longer than two characters is wrapped as "@@", text, line end,
    // so "abc" is wrapped and "ab" is not. The value is case-sensitive: under "on", "def" is
    // written plainly.
    EXPECT_EQ(read_file(path), "xyab@@abc\r\ndef");
    std::remove(path.c_str());
}

TEST_F(Output, DebugLogLineIgnoresCap) {
    std::string path = ::testing::TempDir() + "io_debugln_" + std::to_string(::getpid()) + ".out";
    std::remove(path.c_str());
    kit::door().capture_file = path;
    // Nothing is open yet, so this line is dropped without an error and must not appear in the
    // file.
    kit::debug_log_writeln("closed");
    kit::open_debug_log();
    ::setenv("CAP", "ON", 1);
    kit::debug_log_writeln("12-22-26 10:00 (LOCAL) SYSOP");
    kit::display_text("ab");
    ::unsetenv("CAP");
    kit::close_debug_log();
    EXPECT_EQ(read_file(path), "12-22-26 10:00 (LOCAL) SYSOP\r\nab");
    std::remove(path.c_str());
}

TEST_F(Output, DebugLogWriteFailureIsARunTimeError) {
    kit::door().capture_file = "/dev/full";
    kit::open_debug_log();
    ASSERT_TRUE(kit::debug_log_open());
    bool raised = false;
    try {
        // On Linux /dev/full opens normally but refuses writes for lack of space. Buffering can
        // delay the error past the first text, so up to 2000 characters are written to force it
        // out.
        for (int i = 0; i < 10; ++i) kit::display_text(std::string(200, 'x'));
    } catch (const platform::RuntimeError& e) {
        raised = true;
        EXPECT_NE(e.code, 0);
    }
    EXPECT_TRUE(raised);
    // The failure also closes the log, so later output does not run into the same error.
    EXPECT_FALSE(kit::debug_log_open());
}

TEST_F(Output, PrinterEchoAndTimeOut) {
    bbtest::printer_use_script();
    kit::pcb_dat().printer_port = 2;
    kit::pcb_sys().set_printer(true);
    kit::set_printer_echo(true);
    kit::display_text("hello");
    EXPECT_EQ(bbtest::printer_script_output(2), "hello");
    // The script lets port 2 take two more characters and then fail, so "wo" of "world" is
    // printed. The kit answers by switching off the echo and the printer flag.
    bbtest::printer_script_fail_after(2, 2);
    kit::display_text("world");
    EXPECT_EQ(bbtest::printer_script_output(2), "hellowo");
    EXPECT_FALSE(kit::printer_echo());
    EXPECT_EQ(kit::pcb_sys().printer(), " 0");
    kit::pcb_dat().printer_port = 0;
    // With port 0 there is no printer to write to, and the call just has to return.
    kit::print_text("none");
    bbtest::printer_use_devices();
}

}  // namespace
}  // namespace iotest
