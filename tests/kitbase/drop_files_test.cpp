/*
 * Feeds DOOR32.SYS and DOOR.SYS texts built in memory to their parsers, then turns the parsed
 * callers into the PCBoard system and user record images, checking both stages. The two builders
 * start from a good file and replace lines by number, so a case names only what differs from it. A
 * parse reports failure through ok() and an error text, which is why the tests look at ok() before
 * they use the caller. Limits on time, speed, security and record number are checked in the
 * images, where the fields are too small for what a file may say.
 */
#include "doorkit/base/drop_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/common/pcboard_files.h"

namespace kittest {
namespace {

using bbtest::SysFixture;

using kit::DropCaller;
using kit::Graphics;
using kit::LineKind;

// A file of the given lines, each replaced where asked, with this line end.
std::string lines_file(std::vector<std::string> v, const std::map<int, std::string>& given,
                       const char* eol = "\r\n") {
    for (auto& [n, s] : given) v[static_cast<std::size_t>(n - 1)] = s;
    std::string out;
    // The last line gets a line end too; a test that wants it unfinished cuts it off afterwards.
    for (auto& l : v) out += l + eol;
    return out;
}

// A telnet caller on descriptor 5.
std::string door32(const std::map<int, std::string>& given = {}, const char* eol = "\r\n") {
    // Eleven lines in file order, so key 6 replaces the real name, key 9 the minutes left (45) and
    // key 11 the node (3).
    return lines_file({"2", "5", "38400", "Starlight BBS 1.2", "17", "Ada Lovelace", "Countess", "30", "45", "1",
                       "3"},
                      given, eol);
}

// The 52-line form for a caller on COM1:.
std::string door_sys(const std::map<int, std::string>& given = {}, std::size_t count = 52) {
    std::vector<std::string> v = {
        "COM1:", "38400", "8", "2", "38400", "Y", "N", "N", "Y", "Ada Lovelace",
        "London", "020 7946 0000", "020 7946 0001", "SECRET", "30", "112", "12/20/26", "2700", "45", "GR",
        "24", "N", "1,2,3", "1", "06/30/27", "17", "Z", "4", "9", "0",
        "1024", "12/10/15", "C:\\PCB", "C:\\PCB\\GEN", "Sysop", "Countess", "00:00", "Y", "N", "Y",
        "7", "0", "12/01/26", "10:00", "09:15", "100", "0", "10", "20", "A comment",
        "12", "3"};
    // A count below 52 cuts the form short; a larger one adds empty lines at the end. This has to
    // come before the replacements, which index into the resized list.
    v.resize(count);
    return lines_file(v, given);
}

// --- DOOR32.SYS ----------------------------------------------------------------

TEST(Door32Sys, EveryFieldOfATelnetCaller) {
    auto p = kit::parse_door32_sys(door32());
    ASSERT_TRUE(p.ok()) << p.error;
    const DropCaller& c = p.caller;
    EXPECT_EQ(c.format, kit::DropFormat::door32_sys);
    EXPECT_EQ(c.line, LineKind::telnet);
    EXPECT_EQ(c.comm_handle, 5);
    EXPECT_EQ(c.speed, 38400);
    EXPECT_EQ(c.board_name, "Starlight BBS 1.2");
    EXPECT_EQ(c.record_number, 17);
    // Real name and handle come out in capitals whatever the file's case.
    EXPECT_EQ(c.real_name, "ADA LOVELACE");
    EXPECT_EQ(c.handle, "COUNTESS");
    EXPECT_EQ(c.security_level, 30);
    // The file gives minutes, the caller record holds seconds: 45 becomes 2700.
    EXPECT_EQ(c.seconds_left, 45 * 60);
    EXPECT_EQ(c.graphics, Graphics::ansi);
    EXPECT_EQ(c.node, 3);
    // None of the eleven lines says this; it follows from the telnet line, as the variants below
    // show.
    EXPECT_TRUE(c.error_free);
    // The page length and the expiration date are defaults, since DOOR32.SYS has a line for
    // neither.
    EXPECT_EQ(c.page_length, 23);
    EXPECT_EQ(c.expiration_date, "000000");
}

TEST(Door32Sys, GoodVariants) {
    struct Case {
        const char* what;
        std::string file;
        LineKind line;
        int handle;
        Graphics graphics;
        bool error_free;
    };
    // In these cases error_free is true for telnet and false for local and serial lines. A handle
    // of -1 depends on the comm type: with type 2 it means standard I/O and gives stdio_handle,
    // with type 0 it stays -1, which is also what a local caller gets when the file says 0.
    const Case cases[] = {
        {"local: the handle is no line", door32({{1, "0"}, {2, "0"}}), LineKind::local, -1, Graphics::ansi, false},
        {"serial", door32({{1, "1"}, {2, "7"}}), LineKind::serial, 7, Graphics::ansi, false},
        {"LF line ends", door32({}, "\n"), LineKind::telnet, 5, Graphics::ansi, true},
        {"no line end after the last line", door32().substr(0, door32().size() - 2), LineKind::telnet, 5,
         Graphics::ansi, true},
        {"DOS end-of-file mark and blank lines at the end", door32() + "\r\n\r\n\x1A", LineKind::telnet, 5,
         Graphics::ansi, true},
        {"lines after the eleventh", door32() + "extra\r\nmore\r\n", LineKind::telnet, 5, Graphics::ansi, true},
        {"spaces around numbers", door32({{1, " 2 "}, {2, "5\t"}}), LineKind::telnet, 5, Graphics::ansi, true},
        {"emulation 0 is plain ASCII", door32({{10, "0"}}), LineKind::telnet, 5, Graphics::none, true},
        {"emulation 3 is ANSI too", door32({{10, "3"}}), LineKind::telnet, 5, Graphics::ansi, true},
        {"handle -1: standard I/O", door32({{2, "-1"}}), LineKind::telnet, kit::stdio_handle, Graphics::ansi, true},
        {"local with handle -1", door32({{1, "0"}, {2, "-1"}}), LineKind::local, -1, Graphics::ansi, false},
        {"a handle of many digits stays a number", door32({{2, "000000000005"}}), LineKind::telnet, 5,
         Graphics::ansi, true},
    };
    for (const auto& c : cases) {
        auto p = kit::parse_door32_sys(c.file);
        ASSERT_TRUE(p.ok()) << c.what << ": " << p.error;
        EXPECT_EQ(p.caller.line, c.line) << c.what;
        EXPECT_EQ(p.caller.comm_handle, c.handle) << c.what;
        EXPECT_EQ(p.caller.graphics, c.graphics) << c.what;
        EXPECT_EQ(p.caller.error_free, c.error_free) << c.what;
        EXPECT_EQ(p.caller.real_name, "ADA LOVELACE") << c.what;
        EXPECT_EQ(p.caller.node, 3) << c.what;
    }
}

TEST(Door32Sys, DamagedFilesAreRefusedWithTheFault) {
    struct Case { const char* what; std::string file; std::string error; };
    std::string ten = door32();
    ten.resize(ten.rfind("3\r\n"));
    const Case cases[] = {
        {"empty", "", "DOOR32.SYS is empty"},
        {"line ends only", "\r\n\r\n\r\n", "DOOR32.SYS is empty"},
        {"ten lines", ten, "DOOR32.SYS has 10 lines, at least 11 expected"},
        {"one line", "2\r\n", "DOOR32.SYS has 1 line, at least 11 expected"},
        {"garbage", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\n\x89PNG\n", 15) + std::string(40, '\n') + "x",
         "DOOR32.SYS line 1 (the comm type) is not a number"},
        {"comm type 3", door32({{1, "3"}}), "DOOR32.SYS line 1 (the comm type) is not 0, 1 or 2"},
        {"negative handle other than -1", door32({{2, "-2"}}), "DOOR32.SYS line 2 (the comm handle) is not a number"},
        {"speed in words", door32({{3, "fast"}}), "DOOR32.SYS line 3 (the speed) is not a number"},
        {"record number with a sign", door32({{5, "+12"}}),
         "DOOR32.SYS line 5 (the record number) is not a number"},
        {"empty security level", door32({{8, ""}}), "DOOR32.SYS line 8 (the security level) is not a number"},
        {"minutes with a letter", door32({{9, "12a"}}), "DOOR32.SYS line 9 (the minutes left) is not a number"},
        {"emulation", door32({{10, "ANSI"}}), "DOOR32.SYS line 10 (the emulation) is not a number"},
        {"node", door32({{11, "1.5"}}), "DOOR32.SYS line 11 (the node number) is not a number"},
        {"first fault wins", door32({{3, "x"}, {9, "y"}}), "DOOR32.SYS line 3 (the speed) is not a number"},
        {"no name at all", door32({{6, " "}, {7, ""}}),
         "DOOR32.SYS gives no caller name (lines 6 and 7 are empty)"},
    };
    for (const auto& c : cases) {
        auto p = kit::parse_door32_sys(c.file);
        EXPECT_FALSE(p.ok()) << c.what;
        // The full text is compared, so rewording a message in the parser means changing it here
        // too.
        EXPECT_EQ(p.error, c.error) << c.what;
    }
}

// --- DOOR.SYS ------------------------------------------------------------------

TEST(DoorSys, EveryFieldOfTheLongForm) {
    auto p = kit::parse_door_sys(door_sys());
    ASSERT_TRUE(p.ok()) << p.error;
    const DropCaller& c = p.caller;
    EXPECT_EQ(c.format, kit::DropFormat::door_sys);
    EXPECT_EQ(c.line, LineKind::serial);
    EXPECT_EQ(c.com_port, 1);
    // DOOR.SYS names a port rather than an open handle, so the number goes to com_port and the
    // handle stays at -1.
    EXPECT_EQ(c.comm_handle, -1);
    EXPECT_EQ(c.speed, 38400);
    EXPECT_EQ(c.node, 2);
    EXPECT_EQ(c.real_name, "ADA LOVELACE");
    // The city keeps its case, unlike the two names.
    EXPECT_EQ(c.city, "London");
    EXPECT_EQ(c.home_phone, "020 7946 0000");
    EXPECT_EQ(c.data_phone, "020 7946 0001");
    EXPECT_EQ(c.security_level, 30);
    EXPECT_EQ(c.times_on, 112);
    // Dates turn from MM/DD/YY into YYMMDD: 12/20/26 becomes 261220.
    EXPECT_EQ(c.last_call_date, "261220");
    EXPECT_EQ(c.seconds_left, 2700);
    EXPECT_EQ(c.graphics, Graphics::ansi);
    EXPECT_EQ(c.page_length, 24);
    EXPECT_EQ(c.expiration_date, "270630");
    EXPECT_EQ(c.record_number, 17);
    EXPECT_EQ(c.handle, "COUNTESS");
    EXPECT_TRUE(c.error_free);
}

TEST(DoorSys, OlderShortFormsTakeDefaultsForTheMissingLines) {
    for (std::size_t count : {20u, 31u}) {
        auto p = kit::parse_door_sys(door_sys({}, count));
        ASSERT_TRUE(p.ok()) << count << ": " << p.error;
        const DropCaller& c = p.caller;
        EXPECT_EQ(c.seconds_left, 2700) << count;
        EXPECT_EQ(c.graphics, Graphics::ansi) << count;
        EXPECT_EQ(c.page_length, count == 20 ? 23 : 24) << count;
        EXPECT_EQ(c.expiration_date, count == 20 ? "000000" : "270630") << count;
        EXPECT_EQ(c.record_number, count == 20 ? 0 : 17) << count;
        EXPECT_EQ(c.handle, "") << count;
        EXPECT_FALSE(c.error_free) << count;
    }
}

TEST(DoorSys, GoodVariants) {
    struct Case {
        const char* what;
        std::map<int, std::string> given;
        LineKind line;
        int port;
        Graphics graphics;
        std::string last_call, expires;
    };
    // Dates may use slashes or dashes and two or four digits for the year. Only the last two
    // digits are kept, so 12-31-1999 becomes 991231. A blank date and 00/00/00 both become
    // "000000".
    const Case cases[] = {
        {"COM0: is local", {{1, "COM0:"}}, LineKind::local, 0, Graphics::ansi, "261220", "270630"},
        {"lower case, no colon", {{1, "com2"}}, LineKind::serial, 2, Graphics::ansi, "261220", "270630"},
        {"no graphics", {{20, "NG"}}, LineKind::serial, 1, Graphics::none, "261220", "270630"},
        {"seven-bit, lower case", {{20, "7e"}}, LineKind::serial, 1, Graphics::seven_bit, "261220", "270630"},
        {"dates with dashes and long years", {{17, "01-02-2027"}, {25, "12-31-1999"}}, LineKind::serial, 1,
         Graphics::ansi, "270102", "991231"},
        {"no expiration", {{25, "00/00/00"}}, LineKind::serial, 1, Graphics::ansi, "261220", "000000"},
        {"empty dates", {{17, ""}, {25, " "}}, LineKind::serial, 1, Graphics::ansi, "000000", "000000"},
        {"February 29 of leap years", {{17, "02/29/28"}, {25, "02-29-2000"}}, LineKind::serial, 1, Graphics::ansi,
         "280229", "000229"},
        {"the last day of each long month", {{17, "12/31/26"}, {25, "07/31/27"}}, LineKind::serial, 1,
         Graphics::ansi, "261231", "270731"},
    };
    for (const auto& c : cases) {
        auto p = kit::parse_door_sys(door_sys(c.given));
        ASSERT_TRUE(p.ok()) << c.what << ": " << p.error;
        EXPECT_EQ(p.caller.line, c.line) << c.what;
        EXPECT_EQ(p.caller.com_port, c.port) << c.what;
        EXPECT_EQ(p.caller.graphics, c.graphics) << c.what;
        EXPECT_EQ(p.caller.last_call_date, c.last_call) << c.what;
        EXPECT_EQ(p.caller.expiration_date, c.expires) << c.what;
    }
    EXPECT_TRUE(kit::parse_door_sys(door_sys({}, 60)).ok()) << "lines after the 52nd";
}

TEST(DoorSys, DamagedFilesAreRefusedWithTheFault) {
    struct Case { const char* what; std::string file; std::string error; };
    // A count between two forms counts as damage, so 51 lines are refused while 60 pass. The
    // garbage has more than 52 lines for that reason: it gets past the count and fails on the
    // port. Dates must exist in the calendar: 2100 is divisible by 100 but not by 400, so it has
    // no February 29, while the good variants accept that day for 2000.
    const Case cases[] = {
        {"empty", "", "DOOR.SYS is empty"},
        {"19 lines", door_sys({}, 19), "DOOR.SYS has 19 lines, 20, 31 or at least 52 expected"},
        {"between the forms", door_sys({}, 40), "DOOR.SYS has 40 lines, 20, 31 or at least 52 expected"},
        {"a long form cut short", door_sys({}, 51), "DOOR.SYS has 51 lines, 20, 31 or at least 52 expected"},
        {"garbage", std::string(60, '\xFF') + "\n" + std::string(60, '\n') + "x",
         "DOOR.SYS line 1 (the port) is not COM0:, COM1:, ..."},
        {"printer port", door_sys({{1, "LPT1:"}}), "DOOR.SYS line 1 (the port) is not COM0:, COM1:, ..."},
        {"no port number", door_sys({{1, "COM:"}}), "DOOR.SYS line 1 (the port) is not COM0:, COM1:, ..."},
        {"speed", door_sys({{2, "38,400"}}), "DOOR.SYS line 2 (the speed) is not a number"},
        {"node", door_sys({{4, ""}}), "DOOR.SYS line 4 (the node number) is not a number"},
        {"security", door_sys({{15, "high"}}), "DOOR.SYS line 15 (the security level) is not a number"},
        {"calls", door_sys({{16, "-3"}}), "DOOR.SYS line 16 (the number of calls) is not a number"},
        {"month 13", door_sys({{17, "13/01/26"}}), "DOOR.SYS line 17 (the last call date) is not a date MM/DD/YY"},
        {"one-digit month", door_sys({{17, "1/02/26"}}),
         "DOOR.SYS line 17 (the last call date) is not a date MM/DD/YY"},
        {"mixed separators", door_sys({{17, "01/02-26"}}),
         "DOOR.SYS line 17 (the last call date) is not a date MM/DD/YY"},
        {"seconds", door_sys({{18, "-5"}}), "DOOR.SYS line 18 (the seconds left) is not a number"},
        {"minutes", door_sys({{19, "lots"}}), "DOOR.SYS line 19 (the minutes left) is not a number"},
        {"graphics", door_sys({{20, "RIP"}}), "DOOR.SYS line 20 (the graphics) is not GR, NG or 7E"},
        {"page length", door_sys({{21, "x"}}, 31), "DOOR.SYS line 21 (the page length) is not a number"},
        {"expiration", door_sys({{25, "06/31"}}), "DOOR.SYS line 25 (the expiration date) is not a date MM/DD/YY"},
        {"February 30", door_sys({{17, "02/30/26"}}), "DOOR.SYS line 17 (the last call date) is not a date MM/DD/YY"},
        {"February 29 of a common year", door_sys({{17, "02-29-2027"}}),
         "DOOR.SYS line 17 (the last call date) is not a date MM/DD/YY"},
        {"February 29 of 2100", door_sys({{25, "02/29/2100"}}),
         "DOOR.SYS line 25 (the expiration date) is not a date MM/DD/YY"},
        {"April 31", door_sys({{25, "04/31/27"}}), "DOOR.SYS line 25 (the expiration date) is not a date MM/DD/YY"},
        {"record number", door_sys({{26, "#17"}}), "DOOR.SYS line 26 (the record number) is not a number"},
        {"no name at all", door_sys({{10, ""}, {36, ""}}),
         "DOOR.SYS gives no caller name (lines 10 and 36 are empty)"},
    };
    for (const auto& c : cases) {
        auto p = kit::parse_door_sys(c.file);
        EXPECT_FALSE(p.ok()) << c.what;
        EXPECT_EQ(p.error, c.error) << c.what;
    }
}

// --- the PCBoard images ------------------------------------------------------------

DropCaller parsed_door_sys(const std::map<int, std::string>& given = {}) {
    // An ASSERT macro cannot be used here, as it returns without a value. After a refused file the
    // failure is recorded and the test goes on with whatever caller the parse left.
    auto p = kit::parse_door_sys(door_sys(given));
    EXPECT_TRUE(p.ok()) << p.error;
    return p.caller;
}

// The image PCBoard itself leaves for this caller, byte for byte.
TEST(DropImages, PcboardSysIsTheOnePcboardWrites) {
    DropCaller c = parsed_door_sys({{2, "2400"}, {10, "ADA LOVELACE"}, {18, "3600"}, {26, "2"}, {38, "N"}});
    kit::PcboardSys sys;
    kit::UsersRecord user;
    kit::fill_pcboard_images(c, 600, sys, user);
    SysFixture pcboard;
    pcboard.opening = "2400";
    pcboard.download_k = 0;
    // Built from iterators, the string takes in the whole image, so bytes after a NUL are compared
    // as well.
    EXPECT_EQ(std::string(sys.bytes.begin(), sys.bytes.end()), pcboard.bytes());
    EXPECT_TRUE(sys.valid());
}

TEST(DropImages, UsersRecordFields) {
    kit::PcboardSys sys;
    kit::UsersRecord user;
    // A filler that is neither a space nor zero, so a field that fill_pcboard_images forgets to
    // write fails the checks below.
    user.fill(0xAA);
    kit::fill_pcboard_images(parsed_door_sys(), 600, sys, user);
    EXPECT_EQ(user.text(0, 25), "ADA LOVELACE             ");
    EXPECT_EQ(user.city(), "London                  ");
    EXPECT_EQ(user.text(49, 12), std::string(12, ' ')) << "no password in the image";
    EXPECT_EQ(user.home_phone(), "020 7946 0000");
    EXPECT_EQ(user.data_phone(), "020 7946 0001");
    EXPECT_EQ(user.date_last_on(), "261220");
    EXPECT_EQ(user.time_last_on(), "00:00");
    EXPECT_EQ(user.security(), 30);
    EXPECT_EQ(user.times_on(), 112);
    EXPECT_EQ(user.page_length(), 24);
    EXPECT_EQ(user.comment1(), std::string(30, ' '));
    EXPECT_EQ(user.minutes_today(), 0);
    EXPECT_EQ(user.exp_date(), "270630");
    EXPECT_EQ(user.exp_security(), 30);
    EXPECT_EQ(user.extra_dl_k(), 0);
    // These eight-byte fields must hold zero bytes; the spaces that pad the text fields would be
    // wrong here.
    for (std::size_t off : {115u, 208u, 216u})
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(user.bytes[off + i], 0) << "BASIC zero at " << off;
}

TEST(DropImages, NamesSpeedsAndLimits) {
    struct Case {
        const char* what;
        std::map<int, std::string> given;
        // The name that is wanted. If the file leaves it empty, the other one is used, whichever
        // of the two was asked for.
        kit::NameSource source;
        // The full name is cut to 25 characters, and the first name is what stands before its
        // first space. Speeds have five characters: 38400 fits, 115200 is written in thousands as
        // 115K, and anything too large even for that becomes 9999K. Only the connect speed of a
        // local caller is the word "Local"; the opening speed stays a number.
        std::string full, first, connect, opening;
        // Seconds become whole minutes, rounded down and capped at 30000: 59 gives 0, and 3932100
        // / 60 = 65535 gives 30000. Security is one byte, so 999 becomes 255.
        int minutes, record, security;
    };
    // A record number is refused, and stored as 0, when its two bytes would read as text with
    // another meaning. 8224 is 0x2020, two spaces; 12589 is 0x312D, which with the low byte first
    // is "-1".
    const Case cases[] = {
        {"local", {{1, "COM0:"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA", "Local", "38400", 45, 17, 30},
        {"the handle asked for", {}, kit::NameSource::handle, "COUNTESS", "COUNTESS", "38400", "38400", 45, 17, 30},
        {"handle asked for, none given", {{36, ""}}, kit::NameSource::handle, "ADA LOVELACE", "ADA", "38400",
         "38400", 45, 17, 30},
        {"no real name: the handle", {{10, ""}}, kit::NameSource::real_name, "COUNTESS", "COUNTESS", "38400",
         "38400", 45, 17, 30},
        {"long name cut", {{10, "Augusta Ada King Countess of Lovelace"}}, kit::NameSource::real_name,
         "AUGUSTA ADA KING COUNTESS", "AUGUSTA", "38400", "38400", 45, 17, 30},
        {"speed 0", {{2, "0"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA", "0", "0", 45, 17, 30},
        {"speed past five digits", {{2, "115200"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA", "115K",
         "115K", 45, 17, 30},
        {"absurd speed", {{2, "999999999"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA", "9999K", "9999K",
         45, 17, 30},
        {"speed of many digits", {{2, "123456789012345678901234567890"}}, kit::NameSource::real_name,
         "ADA LOVELACE", "ADA", "9999K", "9999K", 45, 17, 30},
        {"seconds of many digits", {{18, "99999999999999999999"}, {19, "99999999999999"}},
         kit::NameSource::real_name, "ADA LOVELACE", "ADA", "38400", "38400", 30000, 17, 30},
        {"record number of many digits", {{26, "00000000000017"}}, kit::NameSource::real_name, "ADA LOVELACE",
         "ADA", "38400", "38400", 45, 17, 30},
        {"security of many digits", {{15, "12345678901"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA",
         "38400", "38400", 45, 17, 255},
        {"part minute left", {{18, "59"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA", "38400", "38400", 0,
         17, 30},
        {"unlimited time", {{18, "3932100"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA", "38400", "38400",
         30000, 17, 30},
        {"record 7999", {{26, "7999"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA", "38400", "38400", 45,
         7999, 30},
        {"record 8224 would read as spaces", {{26, "8224"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA",
         "38400", "38400", 45, 0, 30},
        {"record 12589 would read as -1", {{26, "12589"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA",
         "38400", "38400", 45, 0, 30},
        {"security past a byte", {{15, "999"}}, kit::NameSource::real_name, "ADA LOVELACE", "ADA", "38400",
         "38400", 45, 17, 255},
    };
    for (const auto& c : cases) {
        kit::PcboardSys sys;
        kit::UsersRecord user;
        // 1439 is the last minute of the day, 23 * 60 + 59, so it tests the upper end of the clock
        // text, "23:59".
        kit::fill_pcboard_images(parsed_door_sys(c.given), 1439, sys, user, c.source);
        // Even the absurd inputs must leave an image that passes PCBoard's own form check in
        // valid().
        EXPECT_TRUE(sys.valid()) << c.what;
        EXPECT_EQ(kit::trimmed(sys.full_name()), c.full) << c.what;
        EXPECT_EQ(kit::trimmed(sys.first_name()), c.first) << c.what;
        EXPECT_EQ(kit::trimmed(sys.connect_speed()), c.connect) << c.what;
        EXPECT_EQ(kit::trimmed(sys.opening_speed()), c.opening) << c.what;
        EXPECT_EQ(sys.time_limit(), c.minutes) << c.what;
        EXPECT_EQ(sys.minutes_left(), c.minutes) << c.what;
        EXPECT_EQ(sys.user_record(), c.record) << c.what;
        EXPECT_EQ(user.security(), c.security) << c.what;
        EXPECT_EQ(sys.logon_minute(), 1439) << c.what;
        EXPECT_EQ(sys.time_on(), "23:59") << c.what;
    }
}

// A board's "unlimited" time and a fast line's speed may run to many digits:
// capped as for shorter numbers, not refused.
TEST(DropImages, Door32MinutesAndSpeedsOfManyDigitsAreCapped) {
    // 30001 is one past the cap. 4294967296 is 2 to the 32nd and would wrap to 0 in 32 bits, and
    // the last value does not fit in 64 bits. The speed used with them is 2 to the 64th. A parser
    // that let numbers wrap would give a small limit in place of the cap.
    for (const std::string minutes : {"30001", "4294967296", "999999999999999999999999"}) {
        auto p = kit::parse_door32_sys(door32({{3, "18446744073709551616"}, {9, minutes}}));
        ASSERT_TRUE(p.ok()) << minutes << ": " << p.error;
        kit::PcboardSys sys;
        kit::UsersRecord user;
        kit::fill_pcboard_images(p.caller, 600, sys, user);
        EXPECT_EQ(sys.time_limit(), 30000) << minutes;
        EXPECT_EQ(kit::trimmed(sys.connect_speed()), "9999K") << minutes;
    }
}

TEST(DropImages, GraphicsAndErrorCorrection) {
    struct Case { std::string file; bool door32; char graphics; bool error_corrected; };
    const Case cases[] = {
        {door_sys({{20, "GR"}, {38, "Y"}}), false, 'Y', true},
        {door_sys({{20, "NG"}, {38, "N"}}), false, 'N', false},
        {door_sys({{20, "7E"}}), false, '7', true},
        {door32({{10, "0"}}), true, 'N', true},
        {door32({{1, "1"}, {10, "2"}}), true, 'Y', false},
    };
    for (const auto& c : cases) {
        // The two forms have separate parsers, so the case has to say which one its text is meant
        // for.
        auto p = c.door32 ? kit::parse_door32_sys(c.file) : kit::parse_door_sys(c.file);
        ASSERT_TRUE(p.ok()) << p.error;
        kit::PcboardSys sys;
        kit::UsersRecord user;
        kit::fill_pcboard_images(p.caller, 0, sys, user);
        EXPECT_EQ(sys.graphics(), c.graphics);
        EXPECT_EQ(sys.error_corrected(), c.error_corrected) << c.graphics;
    }
}

// --- names and texts from another board ------------------------------------------

TEST(DropNames, PcboardsFormNoControlsCp437FromUtf8) {
    // The expected bytes are CP437, where 0x82 and 0x81 are the small accented e and u. The
    // literals are split after such an escape because a following E or e would be read as another
    // hex digit.
    struct Case { const char* what; std::string given, name, first; };
    // Only plain letters are capitalised; accented ones keep their case. A letter that CP437 lacks
    // falls back to its base letter, and bytes that are not UTF-8 are taken as CP437 already.
    // Control characters, DEL and 0xFF become spaces, after which runs of spaces shrink to one and
    // the ends are trimmed: "Mal", ESC, "[2J" gives "MAL [2J", while the 0x01 at the end of the
    // IAC case vanishes.
    const Case cases[] = {
        {"case and spaces", "  ada   Lovelace ", "ADA LOVELACE", "ADA"},
        {"UTF-8, letters CP437 has", "Ren\u00e9e M\u00fcller", "REN\x82" "E M\x81LLER", "REN\x82" "E"},
        {"UTF-8, letters CP437 lacks", "\u0141ukasz \u0150rs", "LUKASZ ORS", "LUKASZ"},
        {"CP437 as it is", "Ren\x82" "e", "REN\x82" "E", "REN\x82" "E"},
        {"ANSI, title, bell", "Mal\x1b[2J\x1b]0;PWN\aory", "MAL [2J ]0;PWN ORY", "MAL"},
        {"Ctrl-Z, DEL, IAC", "Mal\x1aor\x7fy\xff\xfb\x01", "MAL OR Y \xfb", "MAL"},
        {"macro tokens are letters", "@homephone@", "@HOMEPHONE@", "@HOMEPHONE@"},
    };
    for (const auto& c : cases) {
        for (const bool door32_file : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (door32_file ? " (DOOR32.SYS)" : " (DOOR.SYS)"));
            auto p = door32_file ? kit::parse_door32_sys(door32({{6, c.given}}))
                                 : kit::parse_door_sys(door_sys({{10, c.given}}));
            ASSERT_TRUE(p.ok()) << p.error;
            EXPECT_EQ(p.caller.real_name, c.name);
            kit::PcboardSys sys;
            kit::UsersRecord user;
            kit::fill_pcboard_images(p.caller, 600, sys, user);
            ASSERT_TRUE(sys.valid());
            EXPECT_EQ(kit::trimmed(sys.full_name()), c.name);
            EXPECT_EQ(kit::trimmed(sys.first_name()), c.first);
        }
    }
    // A city and phones lose their controls; a handle takes the form too.
    auto p = kit::parse_door_sys(door_sys({{11, "Z\u00fcrich\x1b[2J\r"}, {12, "555\a0100"}, {36, "the\x1b" "count"}}));
    ASSERT_TRUE(p.ok()) << p.error;
    // The ESC becomes a space and the CR at the end is trimmed away; the case is kept, unlike in
    // the handle below.
    EXPECT_EQ(p.caller.city, "Z\x81rich [2J");
    EXPECT_EQ(p.caller.home_phone, "555 0100");
    EXPECT_EQ(p.caller.handle, "THE COUNT");
}

TEST(DropNames, ANameOfNothingButControlsIsNoCaller) {
    // Once the controls have become spaces and been trimmed, both names are empty, so the error is
    // the same as for blank lines. The check therefore has to follow the cleaning.
    auto p = kit::parse_door32_sys(door32({{6, "\x1b\x07\x7f"}, {7, "\x1a\xff"}}));
    EXPECT_EQ(p.error, "DOOR32.SYS gives no caller name (lines 6 and 7 are empty)");
    p = kit::parse_door_sys(door_sys({{10, "\x1b\x07\r"}, {36, "\xff"}}));
    EXPECT_FALSE(p.ok());
}

}  // namespace
}  // namespace kittest
