/*
 * Checks the ways a door run can end: handing the caller back, a forced log-off, a fatal error, a
 * run-time error or a signal. A test writes a small board, sets up the run and then calls the
 * ending. Endings that leave the process run in the child of a death test, so the parent sees none
 * of their changes in memory and judges by the exit code and the files left behind. What the
 * caller or the local screen was shown reaches the parent the same way, through files written by
 * exit handlers. logoff_processing returns, so its tests call it directly and look at the state in
 * memory as well.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

#include "frame_fixture.h"
#include "doorkit/base/macros.h"
#include "platform/runtime_error.h"
#include "platform/wait.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"

namespace frametest {
namespace {

using kit::pcb_sys;
using kit::user_rec;

// What the child of a death test leaves behind for the parent to check:
// the caller's bytes, written when the child exits.
std::string g_sent_path;
// std::atexit takes a function without arguments, which is why the path is a global.
void dump_sent() { write_file(g_sent_path, bbtest::line_sent()); }

class ExitTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        g_sent_path = (dir / "sent.out").string();
    }
    // Call it before EXPECT_EXIT: the child then has both the line and the exit handler, and
    // writes the bytes when it ends.
    void caller_on_line() {
        bbtest::attach_scripted_line();
        std::atexit(dump_sent);
    }
    std::string sent() const { return read_file(dir / "sent.out"); }
    // Cuts the log into records of 64 bytes, 62 of text and CR LF. A partial record at the end is
    // not returned, but fails the size check after the loop.
    std::vector<std::string> log_lines() const {
        std::string log = read_file(dir / "CALLER");
        std::vector<std::string> v;
        for (std::size_t i = 0; i + 64 <= log.size(); i += 64) {
            EXPECT_EQ(log.substr(i + 62, 2), "\r\n");
            v.push_back(log.substr(i, 62));
        }
        EXPECT_EQ(log.size() % 64, 0u);
        return v;
    }
    // n counts from 1: record 2 starts at byte 400. A USERS file that ends before the record
    // starts makes substr throw.
    std::string user_record_bytes(int n) const {
        return read_file(dir / "USERS").substr(static_cast<std::size_t>(n - 1) * 400, 400);
    }
};

// Outside gtest's try block, as in the program: an exception that nobody
// catches reaches std::terminate.
[[noreturn]] __attribute__((noinline)) void throw_bad_alloc() { throw std::bad_alloc(); }
// noexcept is what keeps the exceptions from gtest: one that would leave this function ends in
// std::terminate. Any word not tested here, such as "terminate", goes there directly.
[[noreturn]] void escape(const std::string& what) noexcept {
    if (what == "runtime") platform::raise_runtime_error(106);
    if (what == "bad_alloc") throw_bad_alloc();
    std::terminate();
}

// Not null: UBSan stops a store through null before it faults.
volatile int* volatile nowhere = reinterpret_cast<volatile int*>(16);

// s may have at most 62 characters; the subtraction is unsigned, so a longer one would ask for a
// huge string and throw.
std::string pad62(const std::string& s) { return s + std::string(62 - s.size(), ' '); }

TEST_F(ExitTest, RuntimeErrorText) {
    // The address is split into its upper and lower 16 bits, four hex digits each: 0x12F3A is 0001
    // and 2F3A.
    EXPECT_EQ(kit::runtime_error_text(200, 0x12F3A), "Runtime error: 200 PC=0001:2F3A");
    EXPECT_EQ(kit::runtime_error_text(2, 0), "Runtime error: 2 PC=0000:0000");
}

TEST_F(ExitTest, HandingBackLeavesTheCallerLoggedIn) {
    SysFixture s;
    s.logon_minute = 600;
    UserFixture u;
    // Two records, because SysFixture names record 2 as the caller's.
    make_board(s, {u, u});
    start_remote();
    caller_on_line();
    pcb_sys().set_time_credit(4);   // the sysop's adjustment goes back to PCBoard
    EXPECT_EXIT(kit::door_exit(), ::testing::ExitedWithCode(0), "");
    std::string out = sent();
    EXPECT_NE(out.find("<LINTEL 3.1\xE1>\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Returning to system.  Please wait...\r\n"), std::string::npos) << out;
    std::string expect = s.bytes();
    // The credit's two bytes are the one difference allowed; the rest of the file must come back
    // byte for byte.
    put_i16(expect, 78, 4);
    EXPECT_EQ(read_file(path("PCBOARD.SYS")), expect);
    EXPECT_FALSE(fs::exists(path("CALLER"))) << "the caller log gets nothing";
}

TEST_F(ExitTest, LocalRunWritesUsersRecordOneAndNotPcboardSys) {
    UserFixture a, b;
    a.name = "SYSOP";
    a.minutes_today = 3;
    make_board(SysFixture{}, {a, b});
    std::string sys_before = read_file(path("PCBOARD.SYS"));
    init({"NONE", board(), "LOCAL"});
    kit::door().local_mode = true;
    kit::local_setup();
    EXPECT_EQ(kit::door().mode_letter, 'K');
    EXPECT_EQ(kit::door().full_name, "SYSOP");
    user_rec().set_minutes_today(42);
    EXPECT_EXIT(kit::door_exit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(path("PCBOARD.SYS")), sys_before);
    std::string rec = user_record_bytes(1);
    // Byte 183 is the low byte of the minutes. The file held 3 there, so 42 can only come from the
    // record in memory.
    EXPECT_EQ(static_cast<unsigned char>(rec[183]), 42);
    // PCBOARD.SYS names record 2, but a local run belongs to record 1 and must leave the other
    // alone.
    EXPECT_EQ(user_record_bytes(2), b.bytes());
    EXPECT_FALSE(fs::exists(path("CALLER")));
}

TEST_F(ExitTest, LocalRunEndingForcedDoesNoLogOff) {
    UserFixture a;
    a.name = "SYSOP";
    make_board(SysFixture{}, {a});
    std::string sys_before = read_file(path("PCBOARD.SYS"));
    init({"NONE", board(), "LOCAL"});
    kit::door().local_mode = true;
    kit::local_setup();
    kit::set_must_end(true);
    EXPECT_EXIT(kit::door_exit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(path("PCBOARD.SYS")), sys_before);
    EXPECT_FALSE(fs::exists(path("CALLER")));
    // The fixture's 261220 is not the test's day, 12-22-26, so a date written by a log-off would
    // show.
    EXPECT_EQ(user_record_bytes(1).substr(87, 6), a.last_on) << "no log-off bookkeeping";
}

TEST_F(ExitTest, ForcedLogOffWhenTimeIsOver) {
    SysFixture s;
    s.logon_minute = 600;         // 10:00, 60 minutes
    UserFixture u;
    u.last_on = "261201";
    u.minutes_today = 50;
    make_board(s, {u, u}, {{78, "-1"}});
    // The hour that began at 10:00 is over at 11:00, so 11:01 is past the limit. The minutes count
    // both ends: 61 between the two times and one more make the 62 below.
    set_clock(11, 1);
    start_remote('-');
    caller_on_line();
    // Called in the parent, so must_end can be checked here; the child starts with it set, and
    // door_exit then logs the caller off instead of handing back.
    kit::check_time_exceeded();
    ASSERT_TRUE(kit::must_end());
    EXPECT_EXIT(kit::door_exit(), ::testing::ExitedWithCode(0), "");

    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], pad62("      Time Limit Exceeded!"));
    EXPECT_EQ(lines[1], pad62("      Minutes Used: 62"));
    EXPECT_EQ(lines[2], pad62("12-22-26 (11:01)  ADA LOVELACE Off Abnormally"));
    EXPECT_EQ(lines[3], std::string(62, '*'));

    std::string sys = read_file(path("PCBOARD.SYS"));
    ASSERT_EQ(sys.size(), 128u);
    EXPECT_EQ(sys.substr(0, 8), s.bytes().substr(0, 8));
    EXPECT_EQ(sys[8], 'X') << "a blank next-call flag becomes X with line 78";
    EXPECT_EQ(sys.substr(9), std::string(119, ' '));

    std::string rec = user_record_bytes(2);
    EXPECT_EQ(rec.substr(87, 6), "261222") << "date last on";
    EXPECT_EQ(rec.substr(93, 5), "10:00") << "time last on is the logon time";
    // The 50 minutes belong to 261201, an earlier day, so the field holds 62 and not 112.
    EXPECT_EQ(static_cast<unsigned char>(rec[183]), 62) << "a new day: minutes restart";
    EXPECT_NE(sent().find("Minutes Used: 62"), std::string::npos);
}

TEST_F(ExitTest, LogOffLineForms) {
    struct Case { char mode; bool networked; std::string line; };
    // Mode 'G' reads "Automatically", the other two "Abnormally"; on a network the node number
    // stands in brackets before the name.
    const Case cases[] = {
        {'G', false, "12-22-26 (10:30)  ADA LOVELACE Off Automatically"},
        {'N', false, "12-22-26 (10:30)  ADA LOVELACE Off Abnormally"},
        {'-', true, "12-22-26 (10:30) (4) ADA LOVELACE Off Abnormally"},
    };
    for (const auto& c : cases) {
        // The log must start absent, since the size check below counts the records of this one
        // log-off.
        fs::remove(path("CALLER"));
        make_board(SysFixture{}, {UserFixture{}, UserFixture{}},
                   {{90, c.networked ? "-1" : " 0"}, {91, "4"}, {30, (dir / "CALLER").string()}});
        start_remote(c.mode);
        kit::set_must_end(true);
        kit::logoff_processing();
        std::string log_name = c.networked ? "CALLER4" : "CALLER";
        std::string log = read_file(dir / log_name);
        ASSERT_EQ(log.size(), 3u * 64) << c.mode;
        // The log-off line is the second of the three records, so it starts at byte 64.
        EXPECT_EQ(log.substr(64, 62), pad62(c.line));
        fs::remove(dir / log_name);
        EXPECT_TRUE(kit::logoff_done());
    }
}

TEST_F(ExitTest, LogOffOverMidnight) {
    SysFixture s;
    s.logon_minute = 23 * 60 + 58;
    s.credit = 1;
    UserFixture u;
    // The clock stands on the 23rd after midnight, the same day as this date, so the 10 minutes
    // are kept and added to.
    u.last_on = "261223";
    u.minutes_today = 10;
    make_board(s, {u, u});
    set_clock(0, 3, 23);
    start_remote();
    kit::set_must_end(true);
    kit::logoff_processing();
    EXPECT_EQ(kit::macro_number_param(), 6) << "23:58 to 00:03 counts 6 minutes";
    // 00:00 to 00:03 counts 4 minutes, both ends included; the 2 before midnight stay out. With
    // the credit of 1 that gives 13.
    EXPECT_EQ(user_rec().minutes_today(), 10 + 4 - 1) << "only today's part, less the credit";
}

TEST_F(ExitTest, QuietLogOff) {
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}});
    start_remote();
    kit::set_must_end(true);
    kit::set_command_line("QUIT");
    kit::logoff_processing();
    EXPECT_TRUE(kit::quiet_logoff());
    // The second log-off runs on the state of the first, so it shows that the quiet flag is
    // cleared again and not only set.
    kit::set_command_line("G");
    kit::logoff_processing();
    EXPECT_FALSE(kit::quiet_logoff());
}

TEST_F(ExitTest, ForcedLogOffShowsTheLogOffScreenUnlessQuiet) {
    write_file(path("LOGOFF"), "Bye $FIRST$\r\n;line two\r\n");
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}}, {{47, (dir / "LOGOFF").string()}});
    struct Case { const char* command; bool shown; } cases[] = {{"", true}, {"G", true}, {"QUIT", false}};
    for (const auto& c : cases) {
        start_remote();
        // Attached anew for each case: QUIT comes after two cases that showed the screen, and
        // their bytes must not be found in its output.
        bbtest::attach_scripted_line();
        kit::set_must_end(true);
        kit::set_command_line(c.command);
        kit::logoff_processing();
        const std::string out = bbtest::line_sent();
        // $FIRST$ becomes the first name, and the semicolon that opens the second line comes out
        // as a space.
        EXPECT_EQ(out.find("Bye ADA\r\n line two\r\n") != std::string::npos, c.shown) << c.command << out;
        // Quiet drops the screen only; the minutes are still shown.
        EXPECT_NE(out.find("Minutes Used: "), std::string::npos);
    }
}

TEST_F(ExitTest, ConferenceRule) {
    struct Case { int conference; const char* extconf; int result; };
    // Conferences up to 39 are kept. From 40 on the number becomes 0 unless EXTCONF is "on", in
    // capitals or small letters.
    const Case cases[] = {{45, nullptr, 0}, {45, "ON", 45}, {45, "on", 45}, {45, "OFF", 0},
                          {39, nullptr, 39}, {40, nullptr, 0}};
    for (const auto& c : cases) {
        SysFixture s;
        s.conference = c.conference;
        UserFixture u;
        u.last_conf = c.conference;
        make_board(s, {u, u});
        start_remote();
        caller_on_line();
        // The child inherits the environment, so this must come before EXPECT_EXIT. Unsetting it
        // keeps a value from the tester's own shell out of the cases without one.
        if (c.extconf) ::setenv("EXTCONF", c.extconf, 1); else ::unsetenv("EXTCONF");
        EXPECT_EXIT(kit::door_exit(), ::testing::ExitedWithCode(0), "");
        ::unsetenv("EXTCONF");
        EXPECT_EQ(static_cast<unsigned char>(read_file(path("PCBOARD.SYS"))[65]), c.result) << c.conference;
        EXPECT_EQ(static_cast<unsigned char>(user_record_bytes(2)[192]), c.result) << c.conference;
    }
}

TEST_F(ExitTest, FatalWritesDoorErrAndExits99) {
    SysFixture s;
    make_board(s, {UserFixture{}, UserFixture{}});
    start_remote();
    caller_on_line();
    std::string users_before = read_file(path("USERS"));
    EXPECT_EXIT(kit::door_fatal("Something broke"), ::testing::ExitedWithCode(99), "");
    EXPECT_EQ(read_file(path("$door.err")), "12-22-26 10:30 Sillway 3.1\xE1 of 09-22-89\r\n Something broke\r\n");
    EXPECT_EQ(log_lines(), std::vector<std::string>{pad62("      Something broke")});
    EXPECT_NE(sent().find("Fatal Error!  Returning to system...\r\n"), std::string::npos);
    EXPECT_EQ(read_file(path("PCBOARD.SYS")), s.bytes()) << "nothing written back";
    EXPECT_EQ(read_file(path("USERS")), users_before);
}

// The local screen's rows with the attribute of their first character,
// written when a death test's child ends.
std::string g_screen_path;
// Each row becomes its attribute in decimal, a space and the text, for example "15 Usage:
// PROGRAM"; the test takes the lines apart again by that space and the line ends.
void dump_screen() {
    std::string out;
    for (int r = 0; r < platform::screen().rows(); ++r)
        out += std::to_string(platform::screen().at(0, r).attr) + " " + platform::screen().row_text(r) + "\n";
    write_file(g_screen_path, out);
}

// After the caller's yellow the kit's own lines still come in the normal
// attribute: the usage text, the file layer's error line, the fatal header.
TEST_F(ExitTest, KitMessagesIgnoreTheCallersLastColour) {
    g_screen_path = (dir / "screen.out").string();
    fs::create_directory(path("PCBOARD.SYS"));   // refuses to open as a file
    struct Case { std::vector<std::string> args; const char* line; } cases[] = {
        {{"NONE"}, "Usage:   PROGRAM"},
        {{"NONE", board()}, " DOS error [ACCESS DENIED]"},
        {{"NONE", board()}, "12-22-26 10:30 Lintel"},
    };
    for (const auto& c : cases) {
        init(c.args);
        EXPECT_EXIT(
            {
                std::atexit(dump_screen);
                platform::console_write("\x1b[1;33mYELLOW");
                kit::door_startup();
            },
            ::testing::ExitedWithCode(99), "");
        const std::string screen = read_file(g_screen_path);
        // The space is the one between attribute and text, so a match normally starts at the
        // beginning of a row.
        const auto at = screen.find(std::string(" ") + c.line);
        ASSERT_NE(at, std::string::npos) << screen;
        // Takes what lies between the last line end and the match, the row's attribute. On the
        // first row rfind gives npos; npos + 1 wraps to 0 and the length to at, so the number
        // still comes out whole.
        EXPECT_EQ(screen.substr(screen.rfind('\n', at) + 1, at - screen.rfind('\n', at) - 1), "15") << c.line;
    }
}

TEST_F(ExitTest, FatalAppendsToAnExistingErrorFile) {
    write_file(path("$door.err"), "old\r\n");
    init({"NONE", board()});
    kit::door().program_name = "Lintel";
    EXPECT_EXIT(kit::door_error("Can't open: X"), ::testing::ExitedWithCode(99), "");
    // door_error puts "Error: " before its text, which door_fatal does not do.
    EXPECT_EQ(read_file(path("$door.err")), "old\r\n12-22-26 10:30 Lintel 3.1\xE1 of 09-22-89\r\n Error: Can't open: X\r\n");
}

// Run-time errors of every kind end in door_fatal with exit code 99.
TEST_F(ExitTest, ExitHandlerTurnsRunTimeErrorsIntoTheFatalPath) {
    struct Case { const char* what; std::string text; };
    // The texts stop at "PC=" because the address differs from build to build. The number tells
    // the kinds apart; the exit code is 99 for each of them.
    const Case cases[] = {
        {"runtime", " Runtime error: 106 PC="},
        {"segv", " Runtime error: 204 PC="},
        {"fpe", " Runtime error: 200 PC="},
        {"terminate", " Runtime error: 204 PC="},
        {"bad_alloc", " Runtime error: 203 PC="},
    };
    for (const auto& c : cases) {
        // Reports are appended to this file, so one left from the case before could satisfy the
        // check: two cases share number 204.
        fs::remove(path("$door.err"));
        init({"NONE", board()});
        std::string what = c.what;
        EXPECT_EXIT(
            {
                kit::install_exit_handler();
                if (what == "segv") std::raise(SIGSEGV);
                if (what == "fpe") std::raise(SIGFPE);
                escape(what);
            },
            ::testing::ExitedWithCode(99), "")
            << c.what;
        std::string err = read_file(path("$door.err"));
        EXPECT_NE(err.find(c.text), std::string::npos) << c.what << ": " << err;
    }
}

// A memory fault while the fatal path runs (here in its pause) gets the plain
// report and ends: no second entry, no loop on the faulting instruction.
TEST_F(ExitTest, FaultInsideTheFatalPathGetsThePlainReport) {
    init({"NONE", board()});
    kit::door().program_name = "Lintel";
    EXPECT_EXIT(
        {
            kit::install_exit_handler();
            platform::wait_add_before_block([] { *nowhere = 1; });
            kit::door_fatal("Something broke");
        },
        ::testing::ExitedWithCode(204), "Runtime error 204 at [0-9A-F]{4}:[0-9A-F]{4}\\.");
    // The report was written before the pause, and the fault adds no second one to the file.
    EXPECT_EQ(read_file(path("$door.err")), "12-22-26 10:30 Lintel 3.1\xE1 of 09-22-89\r\n Something broke\r\n");
}

TEST_F(ExitTest, RunTimeErrorWithoutTheHandlerGetsThePlainReport) {
    // No install_exit_handler here: the error number itself is the exit code, and the report goes
    // to standard error instead of the error file.
    EXPECT_EXIT(kit::fatal_runtime_error(200, 0x10), ::testing::ExitedWithCode(200),
                "Runtime error 200 at 0000:0010\\.");
    EXPECT_FALSE(fs::exists(path("$door.err")));
}

}  // namespace
}  // namespace frametest
