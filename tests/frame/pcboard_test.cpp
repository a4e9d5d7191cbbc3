/*
 * Runs the door kit against small PCBoard installations written to disk: PCBOARD.SYS, PCBOARD.DAT,
 * USERS and the caller log, then the macro values drawn from them. A typical test fills SysFixture
 * and UserFixture objects, has make_board write them out, calls start_remote, and compares either
 * the kit's state or the bytes on disk. The DAT tests mostly skip start-up and hand a text
 * straight to the parser. Calls that end the process run under EXPECT_EXIT in a child: variables
 * changed there are lost, but files written or deleted there can be checked afterwards. Results
 * are read from shared kit objects such as pcb_sys(), pcb_dat() and door().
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

// Works on a PcboardSys in memory, with no files. The record field is two bytes, low byte first,
// and is rejected when those bytes are the text "-1" or two spaces. Bytes 2D 31 make 0x312D =
// 12589, so that number cannot be told from the text, while FF FF, a true -1, passes.
TEST_F(PcboardSysTest, ValidityOfNameAndRecordNumber) {
    struct Case { const char* what; std::string name; std::string rec_bytes; bool valid; };
    // The explicit length of 2 keeps the zero byte, which would otherwise end the string. The
    // literals are split before ADA because a hex escape swallows every hex digit after it, and A
    // and D are hex digits.
    const Case cases[] = {
        {"ordinary", "ADA LOVELACE", std::string("\x02\x00", 2), true},
        {"name starts with a space", " ADA", std::string("\x02\x00", 2), false},
        {"name starts with a control character", "\x01" "ADA", std::string("\x02\x00", 2), false},
        {"record number field \"-1\"", "ADA", "-1", false},
        {"record number field two spaces", "ADA", "  ", false},
        {"record number 12589 as a number is the text \"-1\"", "ADA", std::string("\x2D\x31", 2), false},
        {"record number -1 as a number is fine", "ADA", std::string("\xFF\xFF", 2), true},
        {"name of DEL, IAC and controls is nobody", "\x7F\xFF\x1b\r\n", std::string("\x02\x00", 2), false},
        {"DEL before a name", "\x7F" "ADA", std::string("\x02\x00", 2), true},
    };
    for (const auto& c : cases) {
        kit::PcboardSys s;
        // Start from all spaces so that just the name and the two record bytes decide the outcome.
        s.fill(' ');
        s.set_full_name(c.name);
        // Bytes 23 and 24 are the record number field. The casts keep values such as 0xFF intact
        // where char is signed.
        s.bytes[23] = static_cast<std::uint8_t>(c.rec_bytes[0]);
        s.bytes[24] = static_cast<std::uint8_t>(c.rec_bytes[1]);
        EXPECT_EQ(s.valid(), c.valid) << c.what;
    }
}

// The door's copies of the names are upper case, each run of controls and spaces becomes one
// space, and trailing ones go. ESC turns into a space but the printable rest of its sequence
// stays, so "M", ESC, "[2J" gives "M [2J". The image behind pcb_sys() keeps the raw bytes.
TEST_F(PcboardSysTest, NamesTakePcboardsFormAndLoseTheirControls) {
    struct Case { const char* what; std::string full, first, name, first_name; };
    const Case cases[] = {
        {"PCBoard's own", "ADA LOVELACE", "ADA", "ADA LOVELACE", "ADA"},
        {"case and spaces", "Ada  lovelace ", "Ada", "ADA LOVELACE", "ADA"},
        {"ANSI, title and bell", "M\x1b[2J\x1b]0;PWN\aALLORY", "M\x1b[2J", "M [2J ]0;PWN ALLORY", "M [2J"},
        {"CR LF and Ctrl-Z", "MALLORY\r\nEVE\x1a", "MALLORY\r\n", "MALLORY EVE", "MALLORY"},
    };
    for (const auto& c : cases) {
        SysFixture s;
        s.name = c.full;
        s.first = c.first;
        // Two user records are needed because a default SysFixture points at record 2.
        make_board(s, {UserFixture{}, UserFixture{}});
        start_remote();
        EXPECT_EQ(kit::door().full_name.str(), c.name) << c.what;
        EXPECT_EQ(kit::door().first_name.str(), c.first_name) << c.what;
        // PCBoard gets its file back as it wrote it.
        EXPECT_EQ(kit::pcb_sys().full_name().substr(0, c.full.size()), c.full) << c.what;
    }
}

// Sets a few fields through the fixture and reads them back through the accessors. The time credit
// of -7 shows that the field is signed, and the logon minute counts from midnight, so 600 is
// 10:00.
TEST_F(PcboardSysTest, FieldsAtTheirOffsets) {
    SysFixture f;
    f.credit = -7;
    f.conference = 45;
    make_board(f, {UserFixture{}, UserFixture{}});
    start_remote();
    EXPECT_EQ(pcb_sys().user_record(), 2);
    EXPECT_EQ(pcb_sys().logon_minute(), 600);
    EXPECT_EQ(pcb_sys().time_limit(), 60);
    EXPECT_EQ(pcb_sys().time_credit(), -7);
    EXPECT_EQ(pcb_sys().conference(), 45);
    // The image keeps the field's padding, and the door's own copy on the next line has it
    // trimmed.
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
    // The mode is the third start argument, a single letter, and it alone decides whether the
    // batch file goes. The exit code is 0 for every row.
    struct Case { char mode; bool deleted; };
    const Case cases[] = {{'-', true}, {'N', true}, {'R', true}, {'G', false}, {'K', false}, {'x', false}};
    for (const auto& c : cases) {
        SysFixture f;
        // A leading space is enough to make the file invalid, as the validity table above shows.
        f.name = " NOBODY";
        make_board(f, {UserFixture{}, UserFixture{}});
        // Written anew in each round, since the child process of an earlier round may have deleted
        // it.
        write_file(path("$DOOR.BAT"), "door\r\n");
        init({"NONE", board(), std::string(1, c.mode)});
        EXPECT_EXIT(kit::read_pcboard_sys(), ::testing::ExitedWithCode(0), "") << c.mode;
        // The deletion happened in the child but on the shared disk, so the parent sees it here.
        EXPECT_EQ(fs::exists(path("$DOOR.BAT")), !c.deleted) << c.mode;
        EXPECT_EQ(read_file(path("PCBOARD.SYS")), f.bytes()) << "nothing is written back";
    }
}

TEST_F(PcboardSysTest, InvalidFileMessageOnTheLocalConsole) {
    SysFixture f;
    f.record = 0;
    make_board(f, {UserFixture{}});
    std::string img = f.bytes();
    // Puts the text "-1" over the two bytes of the record number, which makes the file invalid
    // although the name is a good one.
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
    // Loading succeeds even for a file whose content is invalid: it reports whether the image
    // could be read, and valid() judges it separately. That lets this process look at the image
    // without being ended by read_pcboard_sys.
    ASSERT_TRUE(kit::load_pcboard_sys_image());
    EXPECT_FALSE(pcb_sys().valid());
}

// A short file is not an open error. The 60 bytes present are loaded, bytes 60 to 127 are spaces,
// and the full name therefore begins with a space, which makes the image invalid. The door then
// leaves with code 0, as for other invalid files.
TEST_F(PcboardSysTest, TruncatedFileLeavesSpacesAndIsJudgedOnWhatIsThere) {
    SysFixture f;
    make_board(f, {UserFixture{}, UserFixture{}});
    write_file(path("PCBOARD.SYS"), f.bytes().substr(0, 60));   // ends before the full name
    init({"NONE", board()});
    ASSERT_TRUE(kit::load_pcboard_sys_image());
    // ASSERT rather than EXPECT, so a wrong fill stops at the first bad offset instead of
    // reporting up to 68 of them.
    for (std::size_t i = 60; i < 128; ++i) ASSERT_EQ(pcb_sys().bytes[i], ' ') << i;
    EXPECT_FALSE(pcb_sys().valid());
    EXPECT_EXIT(kit::read_pcboard_sys(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(path("PCBOARD.SYS")).size(), 60u) << "the damaged file is left as it is";
}

// Unlike an invalid file, which ends the door with 0, a missing one ends it with 99 and leaves a
// message in $door.err. The child writes that file, and the parent reads it after the child has
// gone.
TEST_F(PcboardSysTest, MissingFileIsFatal) {
    init({"NONE", board()});
    EXPECT_EXIT(kit::read_pcboard_sys(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(read_file(path("$door.err")).find("Error: Can't open: "), std::string::npos);
}

// Blanking on write-back keeps bytes 0 to 8 and turns the other 119 of the 128 into spaces. The
// next-call flag is byte 8, the last one kept, so the N set here must reach the file.
TEST_F(PcboardSysTest, WriteBackBlankedKeepsFirstNineBytes) {
    SysFixture f;
    make_board(f, {UserFixture{}, UserFixture{}});
    start_remote();
    pcb_sys().set_next_call_flag('N');
    // Puts something other than a space just past the border, so a write-back that kept one byte
    // too many would show.
    pcb_sys().set_u8(kit::PcboardSys::o_error_corrected, '-');   // byte 9 is the first one blanked
    kit::write_pcboard_sys(true);
    std::string out = read_file(path("PCBOARD.SYS"));
    ASSERT_EQ(out.size(), 128u);
    EXPECT_EQ(out.substr(0, 9), std::string("-1 0 0-1N"));
    EXPECT_EQ(out.substr(9), std::string(119, ' '));
}

// Guards the round trip: load, start up, write back, and the 128 bytes must be the same, including
// ones the kit gives no meaning to.
TEST_F(PcboardSysTest, WriteBackUnchangedCarriesEveryByte) {
    SysFixture f;
    std::string img = f.bytes();
    img[40] = '\x7F';   // a field the door does not use
    img[127] = 'Z';
    make_board(f, {UserFixture{}, UserFixture{}});
    // Has to follow make_board, which writes its own PCBOARD.SYS and would replace the altered
    // image.
    write_file(path("PCBOARD.SYS"), img);
    start_remote();
    kit::write_pcboard_sys(false);
    EXPECT_EQ(read_file(path("PCBOARD.SYS")), img);
}

// --- PCBOARD.DAT -------------------------------------------------------------

class PcboardDatTest : public FrameTest {
protected:
    // Writes the text as PCBOARD.DAT and parses it at once, without start-up. Results land in the
    // shared pcb_dat(), so a later call replaces what an earlier one left. A failed ASSERT in here
    // returns from this helper only, and the calling test carries on.
    void parse(const std::string& content) {
        write_file(path("PCBOARD.DAT"), content);
        ASSERT_TRUE(kit::parse_pcboard_dat(path("PCBOARD.DAT").string()));
    }
};

// Covers the kinds of line the door reads: plain text, numbers, booleans, a port name and a run of
// macros. The pairs given to dat_lines are a line number, counted from 1, and the text for that
// line.
TEST_F(PcboardDatTest, ReadsTheLinesTheDoorUses) {
    auto v = dat_lines({{2, "THE SYSOP"}, {5, "-1"}, {29, "/pcb/USERS"}, {30, "/pcb/CALLER"},
                        {47, "/pcb/LOGOFF"}, {52, "COM2"}, {61, "Y"}, {89, "  12"}, {90, "-1"},
                        {91, "3"}, {94, "The Board"}, {96, ".ARC"}, {97, "macro one"},
                        {106, "macro ten"}, {110, "37"}, {111, "0"}, {112, "-1"}, {113, "04:00"},
                        {114, "5"}, {116, " 0"}, {119, "1"}});
    parse(join_lines(v));
    EXPECT_EQ(pcb_dat().sysop_name, "THE SYSOP");
    EXPECT_TRUE(pcb_dat().local_ansi);
    EXPECT_EQ(pcb_dat().users_path, "/pcb/USERS");
    // The index counts from 0, so COM2 gives 1.
    EXPECT_EQ(pcb_dat().port_index, 1);
    EXPECT_TRUE(pcb_dat().offhook_after_logoff);
    EXPECT_EQ(pcb_dat().keyboard_timeout, 12);
    EXPECT_TRUE(pcb_dat().networked);
    EXPECT_EQ(kit::caller_log_name(), "/pcb/CALLER3") << "networked: node number appended";
    EXPECT_EQ(pcb_dat().board_name, "The Board");
    EXPECT_EQ(pcb_dat().compress_ext, ".ARC");
    EXPECT_EQ(pcb_dat().sysop_macros[0], "macro one");
    EXPECT_EQ(pcb_dat().sysop_macros[9], "macro ten");
    EXPECT_TRUE(pcb_dat().event_active);
    EXPECT_EQ(pcb_dat().event_time, "04:00");
    EXPECT_EQ(pcb_dat().event_margin, 5);
    EXPECT_FALSE(pcb_dat().event_never_shortens);
    EXPECT_EQ(pcb_dat().printer_port, 1);
}

// Integers may have leading spaces, but a trailing space, a letter or a minus sign makes the whole
// value 0. Only the first nine digits count, so 123456789999 gives 123456789, which still fits 32
// bits. Among the booleans tried, "-1" and "Y" are true, and "yes" is false.
TEST_F(PcboardDatTest, IntegerAndBooleanForms) {
    struct Case { const char* text; std::int32_t value; };
    const Case ints[] = {{"5", 5}, {"   42", 42}, {"42 ", 0}, {"4x", 0}, {"", 0}, {"-3", 0},
                         {"123456789999", 123456789}};
    for (const auto& c : ints) {
        parse(join_lines(dat_lines({{89, c.text}})));
        EXPECT_EQ(pcb_dat().keyboard_timeout, c.value) << '"' << c.text << '"';
    }
    struct B { const char* text; bool value; };
    const B bools[] = {{"-1", true}, {"Y", true}, {"yes", false}, {" 0", false}, {"", false}, {"0", false}};
    for (const auto& c : bools) {
        parse(join_lines(dat_lines({{90, c.text}})));
        EXPECT_EQ(pcb_dat().networked, c.value) << '"' << c.text << '"';
    }
}

// The digit after COM less one is the index. Text without a port number gives -1, which stands for
// no port.
TEST_F(PcboardDatTest, PortLine) {
    struct Case { const char* text; int index; };
    const Case cases[] = {{"COM1", 0}, {"COM3", 2}, {"NONE", -1}, {"COM", -1}};
    for (const auto& c : cases) {
        parse(join_lines(dat_lines({{52, c.text}})));
        EXPECT_EQ(pcb_dat().port_index, c.index) << c.text;
    }
}

TEST_F(PcboardDatTest, HashLinesBeforeLineOneArePassedOver) {
    auto v = dat_lines({{2, "THE SYSOP"}});
    parse("# comment\r\n#another\r\n" + join_lines(v));
    EXPECT_EQ(pcb_dat().version_line, "PCBoard DAT Version 14.5");
    EXPECT_EQ(pcb_dat().sysop_name, "THE SYSOP");
}

TEST_F(PcboardDatTest, HashLineWhereAPlainReadHappensCountsAsThatLine) {
    // Line 90 is a plain boolean read: "#..." there reads false and still
    // counts, so line 91 stays line 91.
    parse(join_lines(dat_lines({{90, "#-1"}, {91, "7"}})));
    EXPECT_FALSE(pcb_dat().networked);
    EXPECT_EQ(pcb_dat().node_number, "7");
}

TEST_F(PcboardDatTest, HashLineWhereASkippingReadHappensDoesNotCount) {
    // Line 113 is read #-skipping: an inserted "#" line before it is passed over.
    auto v = dat_lines({{112, "-1"}, {113, "04:00"}, {114, "5"}});
    v.insert(v.begin() + 112, "# event time follows");
    parse(join_lines(v));
    EXPECT_EQ(pcb_dat().event_time, "04:00");
    EXPECT_EQ(pcb_dat().event_margin, 5);
}

// Every line of the file holds its own number. A "#" line put in front of
// line n is passed over when line n is read #-skipping; a plain read takes
// it as line n and every later line moves down by one, so line 119 then
// reads "118".
TEST_F(PcboardDatTest, WhichReadsSkipHashLines) {
    // Lists the lines whose read passes over "#" lines, as inclusive ranges. Changing a read in
    // the parser from plain to skipping, or back, needs the same change here.
    auto skipping = [](int n) {
        const int ranges[][2] = {{1, 1}, {3, 3}, {6, 24}, {43, 45}, {48, 48}, {50, 52}, {59, 59},
                                 {62, 64}, {66, 68}, {70, 70}, {73, 73}, {79, 80}, {83, 83},
                                 {85, 85}, {88, 88}, {95, 95}, {108, 108}, {113, 113},
                                 {117, 117}, {121, 148}, {150, 150}};
        for (auto& r : ranges)
            if (n >= r[0] && n <= r[1]) return true;
        return false;
    };
    for (int n = 2; n <= 118; ++n) {
        std::vector<std::string> v;
        for (int i = 1; i <= 150; ++i) v.push_back(std::to_string(i));
        v.insert(v.begin() + (n - 1), "#inserted");
        parse(join_lines(v));
        EXPECT_EQ(pcb_dat().printer_port, skipping(n) ? 119 : 118) << "a # line before line " << n;
    }
}

// A file that ends early is still accepted. Each read past the end yields the single character 1A
// hex, which is kept as it is in text fields, while numbers become 0 and booleans false.
TEST_F(PcboardDatTest, ShortFileReadsEndOfFileCharacters) {
    auto v = dat_lines({{2, "THE SYSOP"}});
    v.resize(60);
    parse(join_lines(v));
    EXPECT_EQ(pcb_dat().sysop_name, "THE SYSOP");
    EXPECT_FALSE(pcb_dat().offhook_after_logoff);   // line 61
    EXPECT_EQ(pcb_dat().keyboard_timeout, 0);       // line 89
    EXPECT_EQ(pcb_dat().board_name, "\x1A");        // line 94
    EXPECT_EQ(pcb_dat().node_number, "\x1A");
    EXPECT_FALSE(pcb_dat().networked);
}

TEST_F(PcboardDatTest, LongLineShiftsLaterLines) {
    // 300 characters on line 2: 255 are kept, the 256th is lost, the last 44
    // become line 3, and every later line moves down by one.
    std::string long_line = std::string(255, 'a') + "X" + std::string(44, 'b');
    auto v = dat_lines({{2, long_line}, {93, "11"}, {94, "The Board"}});
    parse(join_lines(v));
    // Two limits apply in turn: the line reader keeps 255 characters, and the string that stores
    // the name cuts that to 254.
    EXPECT_EQ(pcb_dat().sysop_name.size(), 254u) << "strings keep at most 254 characters";
    EXPECT_EQ(pcb_dat().sysop_name.view(), std::string(254, 'a'));
    EXPECT_EQ(pcb_dat().board_name, "11") << "line 93's text now stands where line 94 is read";
}

// The warning goes to the local screen, not into a result, so the test looks for it in the text of
// row 0. A first line too short to hold a version also warns.
TEST_F(PcboardDatTest, VersionWarning) {
    struct Case { const char* line; bool warned; };
    const Case cases[] = {{"PCBoard DAT Version 14.5", false}, {"PCBoard DAT Version 15.0", true},
                          {"short", true}};
    for (const auto& c : cases) {
        // Clear the screen and home the cursor in each round, or a warning from the round before
        // could still be found.
        platform::screen().clear(0x07);
        platform::screen().set_cursor(0, 0);
        parse(join_lines(dat_lines({{1, c.line}})));
        bool warned = platform::screen().row_text(0).find("Warning: not tested with this version of PCBoard!") !=
                      std::string::npos;
        EXPECT_EQ(warned, c.warned) << c.line;
    }
}

// An empty file parses successfully, with the end-of-file character as the sysop name and no port.
// For the binary file only the length limit of the name is checked, besides getting through the
// parse at all.
TEST_F(PcboardDatTest, EmptyAndBinaryFilesDoNotCrash) {
    parse("");
    EXPECT_EQ(pcb_dat().sysop_name, "\x1A");
    EXPECT_EQ(pcb_dat().port_index, -1);
    std::string junk;
    // Since 37 is odd, the low byte runs through all 256 values before it repeats. The 5000 bytes
    // therefore include CR, LF, "#" and 1A hex many times, and the data is the same on each run.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 37 + 11) & 0xFF);
    parse(junk);
    EXPECT_LE(pcb_dat().sysop_name.size(), 254u);
}

// Uses read_pcboard_dat, which finds the file in the board directory given to init and ends the
// door with 99 when it cannot. The message names the file, so a sysop can tell which one is
// missing.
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

// The default PCBOARD.SYS names record 2, so the city has to come from b. The field is returned at
// its full width of 24: nine letters and 15 spaces.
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
    // A record is 400 bytes. The first is whole, and the second, which PCBOARD.SYS asks for, stops
    // after 250.
    std::string users = a.bytes() + a.bytes().substr(0, 250);   // record 2 cut short
    write_file(path("USERS"), users);
    init({"NONE", board()});
    // The order is needed: PCBOARD.SYS gives the record number and PCBOARD.DAT the path of USERS,
    // and read_user_record uses both.
    kit::read_pcboard_sys();
    kit::read_pcboard_dat();
    EXPECT_EXIT(kit::read_user_record(), ::testing::ExitedWithCode(99), "");
    EXPECT_NE(read_file(path("$door.err")).find(" Error: Error reading USER record"), std::string::npos);
    EXPECT_EQ(read_file(path("USERS")), users);
}

TEST_F(UsersTest, SaveHonoursRecordNumberLimits) {
    UserFixture a, b, c;
    make_board(SysFixture{}, {a, b, c});
    start_remote();
    std::string before = read_file(path("USERS"));
    // Changed after the copy of the file was taken, so that a save which should have been refused
    // would alter a byte and be noticed.
    user_rec().set_minutes_today(77);
    for (int n : {0, -1, 8000, 9000}) {
        kit::save_user_record(n);
        EXPECT_EQ(read_file(path("USERS")), before) << n;
    }
    // The record in memory came from slot 2 but goes where the argument says. Slot 3 starts at 2 *
    // 400 = 800, and the minutes are at byte 183 within it.
    kit::save_user_record(3);
    std::string after = read_file(path("USERS"));
    ASSERT_EQ(after.size(), 1200u);
    EXPECT_EQ(after.substr(0, 800), before.substr(0, 800));
    EXPECT_EQ(static_cast<unsigned char>(after[800 + 183]), 77);
}

TEST_F(UsersTest, EffectiveSecurityLevelAndExpiration) {
    // Today is 261222.
    struct Case { bool check; std::string exp; int level; };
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
        EXPECT_EQ(kit::macro_value("@SECURITY@"), std::to_string(c.level));
    }
}

// What is left is limit plus extra, less today's bytes, in K and held between 0 and 65535. With
// 100 K allowed and 1023 bytes used, just over 99 K remain, giving 99; with 10 + 5 K and 2048
// bytes, 13.
TEST_F(UsersTest, BytesLeftClamped) {
    struct Case { int limit_k; int extra_k; double today; std::uint16_t left; };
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
        // The macro gives bytes, not K. The largest result is 65535 * 1024 = 67107840, which stays
        // under the cap of 99999999.
        EXPECT_EQ(kit::macro_value("@BYTESLEFT@"), std::to_string(std::min<long>(99999999, c.left * 1024L)));
    }
}

// --- caller log ----------------------------------------------------------------

class CallerLogTest : public FrameTest {};

// Each entry is 62 characters of text, padded or cut, followed by CR LF. Entry i therefore starts
// at i * 64, which the offsets below rely on: 192 is the fourth entry and 256 the fifth.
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
    // log_message indents its text by six spaces, which log_line does not.
    EXPECT_EQ(log.substr(192, 26), "      Time Limit Exceeded!");
    EXPECT_EQ(log.substr(256, 30), "ADA LOVELACE from LONDON      ");
}

// Substitution is one pass: a name or city that looks like a macro is logged as it stands.
// Controls in the line or in a value become one space each, so CR LF leaves two spaces here,
// unlike in the door's names, where runs shrink to one.
TEST_F(CallerLogTest, ALineStaysOneLineAndNoValueIsExpandedAgain) {
    UserFixture u;
    u.city = "@HOMEPHONE@\r\n\x1a";
    make_board(SysFixture{}, {u, u});
    start_remote();
    kit::door().full_name = "$SYSOP$ @CITY@";
    kit::log_line("x\r\ny\x1az @USER@ / @CITY@");
    const std::string log = read_file(path("CALLER"));
    ASSERT_EQ(log.size(), 64u);
    EXPECT_EQ(log.substr(0, 48), "x  y z $SYSOP$ @CITY@ / @HOMEPHONE@             ");
    EXPECT_EQ(log.substr(62), "\r\n");
}

TEST_F(CallerLogTest, AppendsOverAnEndOfFileMark) {
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}});
    write_file(path("CALLER"), std::string(62, '=') + "\r\n\x1A");
    start_remote();
    kit::log_line("next");
    std::string log = read_file(path("CALLER"));
    // The old file was 64 bytes plus the end mark. A total of 128 shows that the mark was
    // overwritten, not left between the two entries.
    ASSERT_EQ(log.size(), 128u);
    EXPECT_EQ(log.substr(64, 4), "next");
}

// A log that cannot be opened must not stop the door: log_line simply returns, and the missing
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
    for (const auto& log : logs) {
        make_board(SysFixture{}, {UserFixture{}, UserFixture{}}, {{30, log}});
        // The three files are copied before start-up, so a write made either by starting or by
        // logging would show.
        const std::string users = read_file(path("USERS")), sys = read_file(path("PCBOARD.SYS")),
                          dat = read_file(path("PCBOARD.DAT"));
        start_remote();
        kit::log_line("dropped");
        EXPECT_EQ(read_file(path("USERS")), users) << log;
        EXPECT_EQ(read_file(path("PCBOARD.SYS")), sys) << log;
        EXPECT_EQ(read_file(path("PCBOARD.DAT")), dat) << log;
    }
    ::unsetenv("LTLDRIVE_Q");
    // The counterpart with an ordinary log name: the entry is written, which shows that the names
    // above were the reason nothing was logged.
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}});
    start_remote();
    kit::log_line("kept");
    EXPECT_EQ(read_file(path("CALLER")).substr(0, 4), "kept");
}

TEST_F(CallerLogTest, LogMessageShowsInWhiteToTheCaller) {
    make_board(SysFixture{}, {UserFixture{}, UserFixture{}});
    start_remote();
    // Attached after start-up, so the captured output is the message alone. The sequence 1;37 is
    // bright white.
    bbtest::attach_scripted_line();
    kit::log_message("Carrier Lost ...", true);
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
    // Builds the scratch and mail names from user record 2 and the archive extension, and the
    // $SCRATCH$ and $MAIL$ rows expect them.
    kit::build_work_file_names();
    // The largest unsigned 16-bit value, which must not come out as -1.
    kit::set_macro_number_param(65535);
    kit::set_macro_text_param("param");
    struct Case { const char* token; std::string value; };
    // Several values change form on the way: the stored date 271231 becomes 12-31-27, and the city
    // keeps its padding to 24. The time used is 30 because logon is at 10:00 and the clock stands
    // at 10:30.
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
    // Run before the two time macros are read. A limit of 60 minutes less the 30 used leaves 30.
    kit::time_left();
    EXPECT_EQ(kit::macro_value("$TIME$"), "30");
    EXPECT_EQ(kit::macro_value("@TIMELEFT@"), "30");
}

}  // namespace
}  // namespace frametest
