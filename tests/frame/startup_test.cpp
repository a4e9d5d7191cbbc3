/*
 * Checks how the door starts, from the defaults set by init through the configuration file, the
 * work file names and local mode to a full door_startup, and then how it answers signals. Start-up
 * can end the process and signals change it for good, so many tests run in an EXPECT_EXIT child
 * that reports through its exit code, since its variables are out of the parent's reach. Files
 * such as $door.err and the capture file survive the child and are read by the parent. The last
 * test feeds images made from a DOOR32.SYS through the ordinary start-up.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "frame_fixture.h"
#include "doorkit/base/allowances.h"
#include "doorkit/base/drop_files.h"
#include "doorkit/io/paging.h"
#include "platform/wait.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"

namespace frametest {
namespace {

using kit::door;
using kit::pcb_sys;

class StartupTest : public FrameTest {};

// Looks at the state straight after init, before any board file is read. The images already hold
// usable defaults, such as a local connect speed and a blank name of 25 spaces.
TEST_F(StartupTest, ModuleInitialisationDefaults) {
    ::setenv("COMSPEC", "/bin/sh", 1);
    init({"cfg", "dir"});
    ::unsetenv("COMSPEC");
    // The variable has been unset by now, so the value must have been taken during init.
    EXPECT_EQ(door().comspec, "/bin/sh");
    // door_startup later changes this to "Lintel", which the local start-up test checks.
    EXPECT_EQ(door().program_name, "Sillway");
    EXPECT_EQ(pcb_sys().display(), "-1");
    EXPECT_EQ(pcb_sys().connect_speed(), "Local");
    EXPECT_EQ(pcb_sys().opening_speed(), "19200");
    EXPECT_EQ(pcb_sys().full_name(), std::string(25, ' '));
    EXPECT_EQ(kit::user_rec().u8(0), 0);
    EXPECT_EQ(kit::activity_code(), '0');
    EXPECT_TRUE(kit::caller_log_name().empty());
}

// In local mode no PCBOARD.SYS is read for the caller: local_setup takes the name from USERS
// record 1 and the logon time from the clock, 10:30 or minute 630. One user record is therefore
// enough here.
TEST_F(StartupTest, LocalSetUp) {
    UserFixture sysop;
    sysop.name = "SYSOP";
    make_board(SysFixture{}, {sysop}, {{5, "-1"}});
    ::setenv("LTLDRIVE_Q", board().c_str(), 1);
    init({"NONE", "Q:\\", "LOCAL"});
    // door_startup turns this on for the LOCAL argument. The test calls local_setup directly, so
    // it has to set it itself.
    door().local_mode = true;
    kit::local_setup();
    ::unsetenv("LTLDRIVE_Q");
    EXPECT_EQ(door().mode_letter, 'K');
    EXPECT_EQ(door().full_name, "SYSOP");
    EXPECT_EQ(door().first_name, "SYSOP");
    EXPECT_EQ(door().connect_speed, "Local");
    EXPECT_TRUE(door().no_caller);
    EXPECT_EQ(pcb_sys().time_on(), "10:30");
    EXPECT_EQ(pcb_sys().logon_minute(), 630);
    EXPECT_EQ(pcb_sys().time_limit(), 120);
    EXPECT_EQ(pcb_sys().user_record(), 1);
    EXPECT_EQ(pcb_sys().caller_alarm(), "-1");
    EXPECT_EQ(pcb_sys().graphics(), 'Y') << "PCBOARD.DAT line 5 turns colour on";
    EXPECT_TRUE(kit::graphics_mode());
    EXPECT_EQ(door().home_dir, dir.string());
}

// Two failures with the same exit code, 99, told apart by the text in $door.err: first no
// PCBOARD.DAT, then a USERS file without a record 1.
TEST_F(StartupTest, LocalModeNeedsPcboardDatAndUsersRecordOne) {
    init({"NONE", board(), "LOCAL"});
    door().local_mode = true;
    EXPECT_EXIT(kit::local_setup(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(read_file(path("$door.err")).find("PCBOARD.DAT"), std::string::npos);
    // Removed so that the second check cannot be met by a message left from the first.
    fs::remove(path("$door.err"));
    make_board(SysFixture{}, {}, {});   // an empty USERS file
    init({"NONE", board(), "LOCAL"});
    door().local_mode = true;
    EXPECT_EXIT(kit::local_setup(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(read_file(path("$door.err")).find("Error reading USER record"), std::string::npos);
}

TEST_F(StartupTest, ConfigurationFileFirstLetter) {
    struct Case { std::string content; std::string speed; bool bios; bool draws_local; };
    const Case cases[] = {
        {"interrupt\r\nanything\r\n", "2400", false, true},
        {"Hardware\r\n", "2400", false, true},
        {"pcboard draws\r\n", "2400", true, false},
        {"interrupt\r\n", "Local", true, true},   // a local call: no effect
        {"bios\r\n", "2400", true, true},
        {"", "2400", true, true},
        {"\r\ninterrupt\r\n", "2400", true, true},   // only the first line counts
    };
    for (const auto& c : cases) {
        write_file(path("door.cnf"), c.content);
        init({(dir / "door.cnf").string(), board()});
        // Must stand between init, which puts "Local" into the image, and read_config_file, which
        // ignores the letters on a local call.
        pcb_sys().set_connect_speed(c.speed);
        kit::read_config_file();
        EXPECT_EQ(door().bios_serial_mode, c.bios) << c.content;
        EXPECT_EQ(door().kit_draws_local, c.draws_local) << c.content;
        EXPECT_EQ(door().home_dir, dir.string());
    }
}

// Upper-case NONE means no configuration file. In lower case it is a file name like others: read
// when the file exists, and fatal when it does not.
TEST_F(StartupTest, ConfigurationNameNone) {
    init({"NONE", board()});
    kit::read_config_file();   // reads nothing
    write_file(path("none"), "interrupt\r\n");
    init({"none", board()});
    pcb_sys().set_connect_speed("2400");
    kit::read_config_file();
    EXPECT_FALSE(door().bios_serial_mode) << "\"none\" is an ordinary file name";
    fs::remove(path("none"));
    init({"none", board()});
    EXPECT_EXIT(kit::read_config_file(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(read_file(path("$door.err")).find(" Error: Can't open: none"), std::string::npos);
}

// Record byte 394 gives the number in the scratch and mail names, and the extension is put in
// upper case: 7 and ".zip" give "7.ZIP". The capture file takes the node number when networked,
// and CAPFILE replaces it altogether.
TEST_F(StartupTest, WorkFileNames) {
    init({"NONE", board()});
    kit::user_rec().set_u8(394, 7);
    kit::pcb_dat().compress_ext = ".zip";
    kit::build_work_file_names();
    EXPECT_EQ(door().scratch_file, "7.ZIP");
    EXPECT_EQ(door().mail_file, "7.ZIP");
    EXPECT_EQ(door().result_file, "\\$DOOR.RES");
    EXPECT_EQ(door().capture_file, "DEBUG.OUT");
    kit::pcb_dat().networked = true;
    kit::pcb_dat().node_number = "3";
    kit::build_work_file_names();
    EXPECT_EQ(door().capture_file, "DEBUG3.OUT");
    ::setenv("CAPFILE", "/var/log/door.cap", 1);
    kit::build_work_file_names();
    ::unsetenv("CAPFILE");
    EXPECT_EQ(door().capture_file, "/var/log/door.cap");
}

// One argument is too few; start-up needs at least the configuration name and the board directory.
// The error file opens with the program's title line, followed by the message.
TEST_F(StartupTest, TooFewArgumentsIsFatal) {
    init({"cfg"});
    EXPECT_EXIT(kit::door_startup(), ::testing::ExitedWithCode(99), "");
    std::string err = read_file(path("$door.err"));
    EXPECT_NE(err.find("Lintel 3.1\xE1 of 09-22-89\r\n Error:  Invalid command parameters\r\n"), std::string::npos)
        << err;
}

TEST_F(StartupTest, LocalStartUpOnABoard) {
    UserFixture sysop;
    sysop.name = "SYSOP";
    make_board(SysFixture{}, {sysop});
    init({"NONE", board(), "LOCAL"});
    // The facts to check exist only in the child, so it sums them up in its exit code: 5 when all
    // hold, 6 when one does not. A line port of -1 means no serial line in use.
    EXPECT_EXIT(
        {
            kit::door_startup();
            std::exit(door().local_mode && door().program_name == "Lintel" && kit::line_port() == -1 ? 5 : 6);
        },
        ::testing::ExitedWithCode(5), "");
}

// Two door sessions in one process: what the first leaves behind (the
// event notice shown, a scan code pending, a command word, a carrier check
// cut short) does not reach the second.
TEST_F(StartupTest, ASecondSessionInTheSameProcessStartsClean) {
    SysFixture sys;
    sys.speed = "Local";
    // Turns an event on for 10:45, a quarter of an hour after the test clock's 10:30, so that the
    // first session shows its event notice.
    make_board(sys, {UserFixture{}, UserFixture{}}, {{112, "-1"}, {113, "10:45"}});
    const std::vector<std::string> args = {"NONE", board()};
    // One whole session start, in the order needed: screen, file names from the arguments, then
    // start-up. It runs twice in the same child, so state kept in statics would carry over if
    // these calls did not reset it.
    auto session = [&] {
        kit::local_screen_init();
        kit::init_file_names(args);
        kit::door_startup();
    };
    // Puts a caller on a scripted line and then drops the carrier. The flag must be cleared
    // because with no caller there would be no carrier to lose.
    auto carrier_lost = [] {
        bbtest::attach_scripted_line();
        kit::door().no_caller = false;
        bbtest::line_set_carrier(false);
    };
    EXPECT_EXIT(
        {
            session();
            const bool first_notice = !kit::reduction_notice_pending();
            bbtest::keyboard_push(platform::keys::F(10));
            kit::local_read_key();
            kit::set_command_line("WORD REST");
            kit::first_word();
            carrier_lost();
            int hook = platform::wait_add_before_block_id([] { throw 1; });
            try {
                // The hook throws as soon as the check is about to wait, which leaves it half
                // done. The second session repeats the check without the hook, and it must run
                // through and set must_end.
                kit::end_call_if_carrier_lost();
            } catch (int) {
            }
            platform::wait_remove_before_block(hook);
            bbtest::detach_line();

            session();
            bool clean = !kit::reduction_notice_pending() && !kit::local_key_pressed() &&
                         kit::command_word().empty() && !kit::must_end();
            carrier_lost();
            kit::end_call_if_carrier_lost();
            std::exit(first_notice && clean && kit::must_end() ? 5 : 6);
        },
        ::testing::ExitedWithCode(5), "");
}

// The key wait and the page stop run the door's time check once the door
// has started.
TEST_F(StartupTest, StartUpHooksTheTimeCheckIntoTheKeyWait) {
    // With logon at 10:00 and a limit of 60 minutes, 11:30 is past the end. Both get_key and
    // more_check must notice this by themselves, so must_end is cleared in between to test the
    // second one separately.
    SysFixture sys;
    sys.speed = "Local";
    make_board(sys, {UserFixture{}, UserFixture{}});
    init({"NONE", board()});
    EXPECT_EXIT(
        {
            kit::door_startup();
            set_clock(11, 30);
            bool ok = kit::get_key() == kit::key_no_more_input && kit::must_end();
            kit::set_must_end(false);
            ok = ok && kit::more_check() && kit::must_end();
            std::exit(ok ? 5 : 6);
        },
        ::testing::ExitedWithCode(5), "");
}

// Reaching exit code 7 is the proof: by default each of the three signals would have killed the
// child first.
TEST_F(StartupTest, CtrlCAndBreakDoNotStopTheDoor) {
    EXPECT_EXIT(
        {
            kit::install_break_protection();
            std::raise(SIGINT);
            std::raise(SIGQUIT);
            std::raise(SIGPIPE);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

// The stop watchdog's alarm gives the terminal back before it ends the door.
TEST_F(StartupTest, WatchdogAlarmEndsTheDoorThroughItsHandler) {
    // The child must still die of SIGALRM after its handler has run. The default action would end
    // it in the same way, so the handler's presence is checked first, with code 8 if it is not
    // there. Code 9 would mean that the signal was survived.
    EXPECT_EXIT(
        {
            kit::install_break_protection();
            struct sigaction cur{};
            sigaction(SIGALRM, nullptr, &cur);
            if (cur.sa_handler == SIG_DFL) std::exit(8);
            std::raise(SIGALRM);
            std::exit(9);
        },
        ::testing::KilledBySignal(SIGALRM), "");
}

// The signal only sets a flag, which hangup_signalled reports, and the process goes on. The flag
// is read beforehand too, so one that was already set would not pass.
TEST_F(StartupTest, HangUpIsCarrierLossNotDeath) {
    EXPECT_EXIT(
        {
            kit::install_break_protection();
            bool before = kit::hangup_signalled();
            std::raise(SIGHUP);
            std::exit(!before && kit::hangup_signalled() ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(StartupTest, HangUpWithoutACallerEndsTheCall) {
    // Local mode: the hang-up is the local terminal going away.
    init({"NONE", board(), "LOCAL"});
    door().no_caller = true;
    // The first time check shows that the limit alone does not end the call. SIGTERM counts as a
    // hang-up as well, and it takes effect at the next time check, not inside the signal handler.
    EXPECT_EXIT(
        {
            kit::install_break_protection();
            kit::check_time_exceeded();
            bool before = kit::must_end();
            std::raise(SIGTERM);
            kit::check_time_exceeded();
            std::exit(!before && kit::must_end() ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
    // With a caller on line the carrier check decides.
    door().no_caller = false;
    // A fresh child, which does not inherit the signal raised in the first one. Here must_end has
    // to stay off, so the expected codes are the other way round.
    EXPECT_EXIT(
        {
            kit::install_break_protection();
            std::raise(SIGHUP);
            kit::check_time_exceeded();
            std::exit(kit::must_end() ? 8 : 7);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(StartupTest, DebugLogGetsTheStartLine) {
    UserFixture sysop;
    sysop.name = "SYSOP";
    make_board(SysFixture{}, {sysop});
    init({"NONE", board(), "LOCAL"});
    ::setenv("LTLDEBUG", "on", 1);
    ::setenv("CAPFILE", (dir / "cap.out").c_str(), 1);
    // The child writes the capture file during start-up, and the parent reads it below. Both
    // variables must be set before the child starts, and they are cleared afterwards so that later
    // tests do not log.
    EXPECT_EXIT(
        {
            kit::door_startup();
            std::exit(door().debug_log_on ? 5 : 6);
        },
        ::testing::ExitedWithCode(5), "");
    ::unsetenv("LTLDEBUG");
    ::unsetenv("CAPFILE");
    std::string cap = read_file(dir / "cap.out");
    // The first 30 characters are the whole start line with its CR LF: date, time, connect speed
    // and user name.
    EXPECT_EQ(cap.substr(0, 30), "12-22-26 10:30 (Local) SYSOP\r\n") << cap;
}

// The kit reads the filled images as it reads PCBoard's own files.
class DropImagesInTheKit : public FrameTest {};

// Fills a PCBOARD.SYS and a USERS image from the parsed caller, then starts the door on them as on
// a real board. The real name is used, not the alias "Countess".
TEST_F(DropImagesInTheKit, StartUpAndTimeAccountingRunUnchanged) {
    // DOOR32.SYS of a telnet caller on descriptor 5, record 1, 45 minutes left.
    auto p = kit::parse_door32_sys("2\r\n5\r\n38400\r\nStarlight BBS 1.2\r\n1\r\nADA LOVELACE\r\n"
                                   "Countess\r\n30\r\n45\r\n1\r\n3\r\n");
    ASSERT_TRUE(p.ok()) << p.error;
    kit::PcboardSys sys;
    kit::UsersRecord user;
    // The second argument is the current minute of the day, 630 for 10:30. It matches the test
    // clock, so no time counts as used at the start.
    kit::fill_pcboard_images(p.caller, 10 * 60 + 30, sys, user);
    // Comes first because it writes default files, and the two writes below put the filled images
    // in their place. USERS then holds a single record, the one the caller is given.
    make_board(SysFixture{}, {});
    write_file(path("PCBOARD.SYS"), std::string(sys.bytes.begin(), sys.bytes.end()));
    write_file(path("USERS"), std::string(user.bytes.begin(), user.bytes.end()));
    start_remote();
    EXPECT_EQ(kit::door().full_name, "ADA LOVELACE");
    EXPECT_EQ(kit::door().first_name, "ADA");
    EXPECT_EQ(kit::door().connect_speed, "38400");
    EXPECT_FALSE(kit::door().no_caller);
    EXPECT_TRUE(kit::door().ansi_on);
    EXPECT_EQ(kit::door().security_level, 30);
    EXPECT_EQ(kit::time_left(), 45);
    set_clock(10, 50);
    // The clock has moved from 10:30 to 10:50, so 20 of the 45 minutes are used and 25 remain.
    EXPECT_EQ(kit::minutes_used(), 20);
    EXPECT_EQ(kit::time_left(), 25);
}

}  // namespace
}  // namespace frametest
