/*
 * Feeds DOOR32.SYS texts built in memory to parse_door32_sys and checks the caller it returns or
 * the exact error it gives; no file is opened. door32 supplies a good eleven-line telnet file and
 * lines_file swaps single lines in it, so a case differs from the good file just where it says.
 * The tests go from a full field check, through accepted variants, to damaged files. They share no
 * state.
 */
#include "doorkit/frame/drop_files.h"

#include <gtest/gtest.h>

#include <map>

#include "frame_fixture.h"

namespace frametest {
namespace {

using kit::DropCaller;
using kit::Graphics;
using kit::LineKind;

// A file of the given lines, each replaced where asked, with this line end.
std::string lines_file(std::vector<std::string> v, const std::map<int, std::string>& given,
                       const char* eol = "\r\n") {
    // Keys are line numbers counted from 1 and must lie within the list, since operator[] does not
    // check: {10, "0"} replaces v[9]. Lines can be replaced but not added.
    for (auto& [n, s] : given) v[static_cast<std::size_t>(n - 1)] = s;
    std::string out;
    // The last line gets a line end too; a case that wants none has to cut it off.
    for (auto& l : v) out += l + eol;
    return out;
}

// A telnet caller on descriptor 5.
std::string door32(const std::map<int, std::string>& given = {}, const char* eol = "\r\n") {
    return lines_file({"2", "5", "38400", "Starlight BBS 1.2", "17", "Ada Lovelace", "Countess", "30", "45", "1",
                       "3"},
                      given, eol);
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
    EXPECT_EQ(c.real_name, "Ada Lovelace");
    EXPECT_EQ(c.handle, "Countess");
    EXPECT_EQ(c.security_level, 30);
    EXPECT_EQ(c.seconds_left, 45 * 60);
    EXPECT_EQ(c.graphics, Graphics::ansi);
    EXPECT_EQ(c.node, 3);
    // None of the eleven lines gives this, the page length or the expiration date, so the parser
    // supplies all three. In the variants below error_free is true for telnet and false for local
    // and serial callers.
    EXPECT_TRUE(c.error_free);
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
    };
    for (const auto& c : cases) {
        auto p = kit::parse_door32_sys(c.file);
        ASSERT_TRUE(p.ok()) << c.what << ": " << p.error;
        EXPECT_EQ(p.caller.line, c.line) << c.what;
        EXPECT_EQ(p.caller.comm_handle, c.handle) << c.what;
        EXPECT_EQ(p.caller.graphics, c.graphics) << c.what;
        EXPECT_EQ(p.caller.error_free, c.error_free) << c.what;
        EXPECT_EQ(p.caller.real_name, "Ada Lovelace") << c.what;
        EXPECT_EQ(p.caller.node, 3) << c.what;
    }
}

TEST(Door32Sys, DamagedFilesAreRefusedWithTheFault) {
    struct Case { const char* what; std::string file; std::string error; };
    std::string ten = door32();
    // The last "3\r\n" is the node line; cutting there leaves ten lines, each with its line end.
    ten.resize(ten.rfind("3\r\n"));
    const Case cases[] = {
        {"empty", "", "DOOR32.SYS is empty"},
        {"line ends only", "\r\n\r\n\r\n", "DOOR32.SYS is empty"},
        {"ten lines", ten, "DOOR32.SYS has 10 lines, 11 expected"},
        {"one line", "2\r\n", "DOOR32.SYS has 1 line, 11 expected"},
        {"garbage", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\n\x89PNG\n", 15) + std::string(40, '\n') + "x",
         "DOOR32.SYS line 1 (the comm type) is not a number"},
        {"comm type 3", door32({{1, "3"}}), "DOOR32.SYS line 1 (the comm type) is not 0, 1 or 2"},
        {"negative handle", door32({{2, "-1"}}), "DOOR32.SYS line 2 (the comm handle) is not a number"},
        {"speed in words", door32({{3, "fast"}}), "DOOR32.SYS line 3 (the speed) is not a number"},
        {"record number too long", door32({{5, "1234567890"}}),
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
        EXPECT_EQ(p.error, c.error) << c.what;
    }
}

}  // namespace
}  // namespace frametest
