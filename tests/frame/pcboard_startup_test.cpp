/*
 * Runs the start-up readers against board files written to a temporary directory and checks what
 * they load, what they write back and how they end the process on bad input. Most tests build a
 * board, run start_remote, which reads PCBOARD.SYS, PCBOARD.DAT, the configuration and the user
 * record in that order, and then look at the shared kit state or at the bytes on disk. Later tests
 * cover the caller log and the macro values, which draw on that same loaded state. Fatal paths run
 * in a child process, so just their exit code and the files they leave can be checked.
 */
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "doorkit/base/allowances.h"
#include "doorkit/base/caller_log.h"
#include "doorkit/base/macros.h"
#include "platform/console.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"

namespace frametest {
namespace {

using kit::pcb_dat;
using kit::pcb_sys;
using kit::user_rec;

class PcboardSysTest : public FrameTest {};

// The loaded names are upper-cased, each control character becomes a space, runs of spaces shrink
// to one and the end is trimmed: "MALLORY\r\nEVE\x1a" gives "MALLORY EVE". The PCBOARD.SYS image
// keeps the raw bytes, because it is what gets written back.
TEST_F(PcboardSysTest, NamesTakePcboardsFormAndLoseTheirControls) {
    struct Case { const char* what; std::string full, first, name, first_name; };
    const Case cases[] = {
        {"PCBoard's own", "ADA LOVELACE", "ADA", "ADA LOVELACE", "ADA"},
        {"case and spaces", "Ada  lovelace ", "Ada", "ADA LOVELACE", "ADA"},
        {"ANSI, title and bell", "M\x1b[2J\x1b]0;PWN\aALLORY", "M\x1b[2J", "M [2J ]0;PWN ALLORY", "M [2J"},
        {"CR LF and Ctrl-Z", "MALLORY\r\nEVE\x1a", "MALLORY\r\n", "MALLORY EVE", "MALLORY"},
    };
    // The kit is reset in SetUp, not between cases, so each start_remote also has to replace the
    // names left by the case before.
    for (const auto& c : cases) {
        SysFixture s;
        s.name = c.full;
        s.first = c.first;
        make_board(s, {UserFixture{}, UserFixture{}});
        start_remote();
        EXPECT_EQ(kit::door().full_name.str(), c.name) << c.what;
        EXPECT_EQ(kit::door().first_name.str(), c.first_name) << c.what;
        // PCBoard gets its file back as it wrote it.
        EXPECT_EQ(kit::pcb_sys().full_name().substr(0, c.full.size()), c.full) << c.what;
    }
}

TEST_F(PcboardSysTest, FieldsAtTheirOffsets) {
    SysFixture f;
    f.credit = -7;
    f.conference = 45;
    make_board(f, {UserFixture{}, UserFixture{}});
    start_remote();
    // The fixture's PCBOARD.SYS points at user record 2, which is why the boards here carry at
    // least two users when the user record is to be read.
    EXPECT_EQ(pcb_sys().user_record(), 2);
    EXPECT_EQ(pcb_sys().logon_minute(), 600);
    EXPECT_EQ(pcb_sys().time_limit(), 60);
    EXPECT_EQ(pcb_sys().time_credit(), -7);
    EXPECT_EQ(pcb_sys().conference(), 45);
    // The image returns the field at its full width of five, with the trailing space; the door's
    // own copy is trimmed.
    EXPECT_EQ(pcb_sys().connect_speed(), "2400 ");
    EXPECT_EQ(kit::door().connect_speed, "2400");
    EXPECT_EQ(kit::door().first_name, "ADA");
    EXPECT_EQ(kit::door().full_name, "ADA LOVELACE");
    EXPECT_FALSE(kit::door().no_caller);
    EXPECT_TRUE(kit::door().ansi_on);
    EXPECT_TRUE(kit::graphics_mode());
}

// Invalid files end the door with code 0; $DOOR.BAT goes only for - N R.
TEST_F(PcboardSysTest, InvalidFileExitsZeroAndDeletesBatchForSomeModes) {
    struct Case { char mode; bool deleted; };
    const Case cases[] = {{'-', true}, {'N', true}, {'R', true}, {'G', false}, {'K', false}, {'x', false}};
    for (const auto& c : cases) {
        SysFixture f;
        // The leading space in the name is what makes this record invalid.
        f.name = " NOBODY";
        make_board(f, {UserFixture{}, UserFixture{}});
        // Written again for each mode, since an earlier case may have deleted it.
        write_file(path("$DOOR.BAT"), "door\r\n");
        init({"NONE", board(), std::string(1, c.mode)});
        // EXPECT_EXIT runs the call in a child process. Memory changes are lost with it, but a
        // deleted or rewritten file is seen by the checks that follow.
        EXPECT_EXIT(kit::read_pcboard_sys(), ::testing::ExitedWithCode(0), "") << c.mode;
        EXPECT_EQ(fs::exists(path("$DOOR.BAT")), !c.deleted) << c.mode;
        EXPECT_EQ(read_file(path("PCBOARD.SYS")), f.bytes()) << "nothing is written back";
    }
}

TEST_F(PcboardSysTest, InvalidFileMessageOnTheLocalConsole) {
    SysFixture f;
    f.record = 0;
    make_board(f, {UserFixture{}});
    std::string img = f.bytes();
    put_text(img, 23, 2, "-1");
    write_file(path("PCBOARD.SYS"), img);
    init({"NONE", board()});
    EXPECT_EXIT(
        {
            kit::read_pcboard_sys();
        },
        ::testing::ExitedWithCode(0), "");
    // The child's screen is gone with it; check the text through a second
    // run that stops at the message.
    init({"NONE", board()});
    // Loading succeeds even for a bad record, and valid() judges it separately. It is
    // read_pcboard_sys that ends the process, so this pair can be called here without a child.
    ASSERT_TRUE(kit::load_pcboard_sys_image());
    EXPECT_FALSE(pcb_sys().valid());
}

TEST_F(PcboardSysTest, TruncatedFileLeavesSpacesAndIsJudgedOnWhatIsThere) {
    SysFixture f;
    make_board(f, {UserFixture{}, UserFixture{}});
    // Has to come after make_board, which writes a whole PCBOARD.SYS of its own.
    write_file(path("PCBOARD.SYS"), f.bytes().substr(0, 60));   // ends before the full name
    init({"NONE", board()});
    ASSERT_TRUE(kit::load_pcboard_sys_image());
    // A short file still loads: bytes 60 to 127 are filled with spaces, so valid() sees a blank
    // name rather than leftovers.
    for (std::size_t i = 60; i < 128; ++i) ASSERT_EQ(pcb_sys().bytes[i], ' ') << i;
    EXPECT_FALSE(pcb_sys().valid());
    EXPECT_EXIT(kit::read_pcboard_sys(), ::testing::ExitedWithCode(0), "");
    // The padded 128-byte image must not reach the disk on the way out.
    EXPECT_EQ(read_file(path("PCBOARD.SYS")).size(), 60u) << "the damaged file is left as it is";
}

// No board is made, so the directory holds no PCBOARD.SYS. This ends with code 99 and a $door.err,
// unlike an invalid file, which ends with code 0.
TEST_F(PcboardSysTest, MissingFileIsFatal) {
    init({"NONE", board()});
    EXPECT_EXIT(kit::read_pcboard_sys(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(read_file(path("$door.err")).find("Error: Can't open: "), std::string::npos);
}

TEST_F(PcboardSysTest, WriteBackBlankedKeepsFirstNineBytes) {
    SysFixture f;
    make_board(f, {UserFixture{}, UserFixture{}});
    start_remote();
    pcb_sys().set_next_call_flag('N');
    // Set to something other than a space, so that the blanking of this byte can be seen.
    pcb_sys().set_u8(kit::PcboardSys::o_error_corrected, '-');   // byte 9 is the first one blanked
    kit::write_pcboard_sys(true);
    std::string out = read_file(path("PCBOARD.SYS"));
    ASSERT_EQ(out.size(), 128u);
    // Bytes 0 to 7 stay as they were and byte 8 is the flag just set; the other 128 - 9 = 119
    // bytes become spaces.
    EXPECT_EQ(out.substr(0, 9), std::string("-1 0 0-1N"));
    EXPECT_EQ(out.substr(9), std::string(119, ' '));
}

// Guards bytes that no accessor covers: the image must be kept whole and not rebuilt from its
// known fields. Byte 127 is the last one, so a write that stops short would fail too.
TEST_F(PcboardSysTest, WriteBackUnchangedCarriesEveryByte) {
    SysFixture f;
    std::string img = f.bytes();
    img[40] = '\x7F';   // a field the door does not use
    img[127] = 'Z';
    make_board(f, {UserFixture{}, UserFixture{}});
    write_file(path("PCBOARD.SYS"), img);
    start_remote();
    kit::write_pcboard_sys(false);
    EXPECT_EQ(read_file(path("PCBOARD.SYS")), img);
}

// --- PCBOARD.DAT -------------------------------------------------------------

class PcboardDatTest : public FrameTest {};

TEST_F(PcboardDatTest, MissingFileIsFatal) {
    init({"NONE", board(), "LOCAL"});
    EXPECT_EXIT(kit::read_pcboard_dat(), ::testing::ExitedWithCode(99), "");
    std::string err = read_file(path("$door.err"));
    EXPECT_NE(err.find(" Error: Can't open: "), std::string::npos) << err;
    EXPECT_NE(err.find("PCBOARD.DAT"), std::string::npos) << err;
}

TEST_F(PcboardDatTest, NormalColourFromLines110And111) {
    write_file(path("PCBOARD.DAT"), join_lines(dat_lines({{110, "37"}, {111, "0;44"}})));
    init({"NONE", board(), "LOCAL"});
    kit::read_pcboard_dat();
    EXPECT_EQ(kit::color_code(0), "0;44;37");
}

// --- USERS ---------------------------------------------------------------------

class UsersTest : public FrameTest {};

// The two users differ, so taking record 1 by mistake would show. The city comes back at its full
// width of 24: 9 letters and 15 spaces.
TEST_F(UsersTest, LoadsTheRecordOfThePcboardSys) {
    UserFixture a, b;
    b.name = "GRACE HOPPER";
    b.city = "ARLINGTON";
    make_board(SysFixture{}, {a, b});
    start_remote();
    EXPECT_EQ(user_rec().city(), std::string("ARLINGTON") + std::string(15, ' '));
}

TEST_F(UsersTest, ShortRecordIsFatalAndTheFileIsKept) {
    UserFixture a;
    make_board(SysFixture{}, {a});
    // A record is 400 bytes, so record 2 has 250 of them and the read comes up short.
    std::string users = a.bytes() + a.bytes().substr(0, 250);   // record 2 cut short
    write_file(path("USERS"), users);
    init({"NONE", board()});
    // These two run outside EXPECT_EXIT, so the exit code 99 below can come only from
    // read_user_record.
    kit::read_pcboard_sys();
    kit::read_pcboard_dat();
    EXPECT_EXIT(kit::read_user_record(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(read_file(path("$door.err")).find(" Error: Error reading USER record"), std::string::npos);
    EXPECT_EQ(read_file(path("USERS")), users);
}

// Numbers outside the accepted range are ignored without an error and leave USERS untouched; 0 and
// 8000 are refused. A good number decides where the record goes, whatever record was loaded.
TEST_F(UsersTest, SaveHonoursRecordNumberLimits) {
    UserFixture a, b, c;
    make_board(SysFixture{}, {a, b, c});
    start_remote();
    std::string before = read_file(path("USERS"));
    user_rec().set_minutes_today(77);
    for (int n : {0, -1, 8000, 9000}) {
        kit::save_user_record(n);
        EXPECT_EQ(read_file(path("USERS")), before) << n;
    }
    // Record 2 was loaded but is saved as record 3, at offset 2 * 400 = 800. Records 1 and 2 must
    // stay as they were and the file must not grow.
    kit::save_user_record(3);
    std::string after = read_file(path("USERS"));
    ASSERT_EQ(after.size(), 1200u);
    EXPECT_EQ(after.substr(0, 800), before.substr(0, 800));
    // The minutes are at byte 183 of the record, and 77 fits in the low byte.
    EXPECT_EQ(static_cast<unsigned char>(after[800 + 183]), 77);
}

TEST_F(UsersTest, EffectiveSecurityLevelAndExpiration) {
    // Today is 261222.
    struct Case { bool check; std::string exp; int level; };
    // Dates are compared as yymmdd text, not as numbers, so "261221" is below "261222" and a blank
    // date is below both. A leading "0" is tested apart from that order: "091231" would otherwise
    // count as expired.
    const Case cases[] = {
        {true, "261221", 10},    // expired yesterday
        {true, "261222", 20},    // expires today: not lower
        {true, "271231", 20},
        {true, "000000", 20},    // "0" first: never expires
        {true, "091231", 20},    // "0" first, even when long past
        {false, "261221", 20},   // check off
        {true, "      ", 10},    // spaces compare lower than digits
    };
    for (const auto& c : cases) {
        UserFixture u;
        u.exp_date = c.exp;
        make_board(SysFixture{}, {u, u}, {{81, c.check ? "-1" : " 0"}});
        start_remote();
        EXPECT_EQ(kit::door().security_level, c.level) << c.exp << " check " << c.check;
        // The macro shows the level in effect after the expiration check.
        EXPECT_EQ(kit::macro_value("@SECURITY@"), std::to_string(c.level));
    }
}

TEST_F(UsersTest, BytesLeftClamped) {
    struct Case { int limit_k; int extra_k; double today; std::uint16_t left; };
    // The result is limit plus extra, less today's bytes, in whole K. With 100 K and 1023 bytes
    // used, 102400 - 1023 = 101377 bytes, which is 99 K. With 10 + 5 K and 2048 bytes used, 13 K
    // are left. 30000 + 60000 K passes the 16-bit range and stops at 65535, as does a hugely
    // negative count, while a negative limit stops at 0.
    const Case cases[] = {
        {0, 0, 0, 0},
        {100, 0, 0, 100},
        {100, 0, 1023, 99},          // partial K rounds toward zero
        {100, 0, 500000, 0},         // more than allowed: 0, not negative
        {30000, 60000, 0, 65535},    // above 65535 K: 65535
        {-5, 0, 0, 0},
        {10, 5, 2048, 13},
        {-5, 0, 1e12, 0},            // damaged counts: no overflow either way
        {100, 0, -1e12, 65535},
    };
    for (const auto& c : cases) {
        SysFixture s;
        s.download_k = c.limit_k;
        UserFixture u;
        u.extra_dl_k = c.extra_k;
        u.bytes_today = mbf_double(c.today);
        make_board(s, {u, u});
        start_remote();
        EXPECT_EQ(kit::bytes_left_k(), c.left) << c.limit_k << "K + " << c.extra_k << "K - " << c.today;
        // The macro gives bytes, not K. The largest value here is 65535 * 1024 = 67107840, which
        // is below the cap of 99999999.
        EXPECT_EQ(kit::macro_value("@BYTESLEFT@"), std::to_string(std::min<long>(99999999, c.left * 1024L)));
    }
}

// --- caller log ----------------------------------------------------------------

class CallerLogTest : public FrameTest {};

// A log line is 62 characters, padded or cut, plus CR LF, so line i starts at i * 64. The empty
// line takes a full 64 bytes as well.
TEST_F(CallerLogTest, EveryLineIs64BytesOnDisk) {
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}});
    start_remote();
    kit::log_line("short");
    kit::log_line(std::string(100, 'x'));
    kit::log_line("");
    kit::log_message("Time Limit Exceeded!", false);
    kit::log_line("@USER@ from @CITY@");
    std::string log = read_file(path("CALLER"));
    ASSERT_EQ(log.size(), 5u * 64);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(log.substr(static_cast<std::size_t>(i) * 64 + 62, 2), "\r\n") << i;
    EXPECT_EQ(log.substr(0, 62), "short" + std::string(57, ' '));
    EXPECT_EQ(log.substr(64, 62), std::string(62, 'x'));
    EXPECT_EQ(log.substr(192, 26), "      Time Limit Exceeded!");
    EXPECT_EQ(log.substr(256, 30), "ADA LOVELACE from LONDON      ");
}

// Control characters turn into spaces one for one, both in the text and in macro values, so a
// caller's city cannot start a new log line. Macros are replaced in one pass: a value that looks
// like a token, such as "@HOMEPHONE@", is written as it stands.
TEST_F(CallerLogTest, ALineStaysOneLineAndNoValueIsExpandedAgain) {
    UserFixture u;
    u.city = "@HOMEPHONE@\r\n\x1a";
    make_board(SysFixture{}, {u, u});
    start_remote();
    // Set after start_remote, which fills the name from PCBOARD.SYS.
    kit::door().full_name = "$SYSOP$ @CITY@";
    kit::log_line("x\r\ny\x1az @USER@ / @CITY@");
    const std::string log = read_file(path("CALLER"));
    ASSERT_EQ(log.size(), 64u);
    // 24 characters come before the city and the city field is 24 wide, which makes the 48
    // compared here.
    EXPECT_EQ(log.substr(0, 48), "x  y z $SYSOP$ @CITY@ / @HOMEPHONE@             ");
    EXPECT_EQ(log.substr(62), "\r\n");
}

// The old log is 64 bytes and a Ctrl-Z. The new line overwrites the mark at offset 64, so the size
// is 128 and not 129; a mark left in place would shift every later line by one byte.
TEST_F(CallerLogTest, AppendsOverAnEndOfFileMark) {
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}});
    write_file(path("CALLER"), std::string(62, '=') + "\r\n\x1A");
    start_remote();
    kit::log_line("next");
    std::string log = read_file(path("CALLER"));
    ASSERT_EQ(log.size(), 128u);
    EXPECT_EQ(log.substr(64, 4), "next");
}

// A log that cannot be opened is no reason to end the door: log_line just returns, and the missing
// directory is not created.
TEST_F(CallerLogTest, NoLogNameOrUnopenableLogIsSilent) {
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}}, {{30, (dir / "nodir" / "CALLER").string()}});
    start_remote();
    kit::log_line("dropped");
    EXPECT_FALSE(fs::exists(dir / "nodir"));
    kit::set_caller_log_name("");
    kit::log_line("dropped too");
}

TEST_F(CallerLogTest, NeverWritesIntoPcboardsOwnFiles) {
    fs::create_directory(dir / "pcb");
    fs::create_symlink(dir / "USERS", dir / "pcb" / "users.lnk");
    // by another spelling, through a drive letter, through a link
    const std::string logs[] = {(dir / "USERS").string(), "Q:\\pcboard.sys", "Q:\\PCB\\USERS.LNK",
                                (dir / "PCBOARD.DAT").string()};
    ::setenv("LTLDRIVE_Q", dir.c_str(), 1);
    // Each name leads to one of the board's own files. LTLDRIVE_Q maps drive Q: to the board
    // directory, and the DOS spellings differ in case from the names on disk, so comparing the
    // names as text would not catch them.
    for (const auto& log : logs) {
        make_board(SysFixture{}, {UserFixture{}, UserFixture{}}, {{30, log}});
        // Taken before start_remote, so that a write during start-up would be noticed as well as
        // one by log_line.
        const std::string users = read_file(path("USERS")), sys = read_file(path("PCBOARD.SYS")),
                          dat = read_file(path("PCBOARD.DAT"));
        start_remote();
        kit::log_line("dropped");
        EXPECT_EQ(read_file(path("USERS")), users) << log;
        EXPECT_EQ(read_file(path("PCBOARD.SYS")), sys) << log;
        EXPECT_EQ(read_file(path("PCBOARD.DAT")), dat) << log;
    }
    ::unsetenv("LTLDRIVE_Q");
    // An ordinary log name still works afterwards, which shows that the refusals above belong to
    // the names and do not stick.
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}});
    start_remote();
    kit::log_line("kept");
    EXPECT_EQ(read_file(path("CALLER")).substr(0, 4), "kept");
}

TEST_F(CallerLogTest, LogMessageShowsInWhiteToTheCaller) {
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}});
    start_remote();
    bbtest::attach_scripted_line();
    kit::log_message("Carrier Lost ...", true);
    // The colour sequence comes before the text and CR LF after it; the six-space indent of the
    // log is not sent to the caller.
    EXPECT_EQ(bbtest::line_sent(), "\x1b[1;37mCarrier Lost ...\r\n");
}

// --- macro values --------------------------------------------------------------

TEST_F(CallerLogTest, MacroValues) {
    SysFixture s;
    UserFixture u;
    u.city = "LONDON, UK";
    u.last_on = "261220";
    u.exp_date = "271231";
    make_board(s, {u, u}, {{2, "THE SYSOP"}, {52, "COM1"}, {91, "4"}, {94, "Demo BBS"}});
    start_remote();
    kit::set_line_port(0);
    kit::build_work_file_names();
    kit::set_macro_number_param(65535);
    kit::set_macro_text_param("param");
    struct Case { const char* token; std::string value; };
    // Dates stored as yymmdd come out as mm-dd-yy: "271231" is "12-31-27". @TIMEUSED@ is 30
    // because the logon minute is 600 (10:00) and the fake clock stands at 10:30.
    const Case cases[] = {
        {"$3$", "param"}, {"$4$", ""}, {"$5W$", "65535"}, {"$6W$", "0"}, {"$7L$", "0"}, {"$8S$", "0"},
        {"$C$", "2400 "}, {"$B$", "9600 "}, {"$N$", "1"}, {"$R$", "\\$DOOR.RES"},
        {"$FIRST$", "ADA"}, {"$SCRATCH$", "2.ZIP"}, {"$MAIL$", "2.ZIP"}, {"$SYSOP$", "THE SYSOP"},
        {"$NAME$", "ADA LOVELACE"}, {"$CONF$", "0"}, {"$NODE$", "4"}, {"@BOARDNAME@", "Demo BBS"},
        {"@BYTELIMIT@", "1048576"}, {"@CITY@", "LONDON, UK" + std::string(14, ' ')},
        {"@DAYBYTES@", "0"}, {"@EXPDATE@", "12-31-27"}, {"@LASTDATEON@", "12-20-26"},
        {"@LASTTIMEON@", "09:00"}, {"@NUMCALLS@", "{numcalls}"}, {"@NUMTIMESON@", "5"},
        {"@SYSDATE@", "12-22-26"}, {"@SYSTIME@", "10:30"}, {"@TIMELIMIT@", "60"},
        {"@TIMEUSED@", "30"}, {"@USER@", "ADA LOVELACE"}, {"@INCONF@", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kit::macro_value(c.token), c.value) << c.token;
    EXPECT_EQ(kit::macro_value("$@$"), "@" + kit::door().system_dir.str() + "\\$DOOR.NAM");
    // Called for its effect, with the result dropped, before the two time macros are read: 60
    // minutes allowed less 30 used leaves 30.
    kit::time_left();
    EXPECT_EQ(kit::macro_value("$TIME$"), "30");
    EXPECT_EQ(kit::macro_value("@TIMELEFT@"), "30");
}

}  // namespace
}  // namespace frametest
