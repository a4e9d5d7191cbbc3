/*
 * Tests the reading of PCBOARD.SYS and PCBOARD.DAT data. The first part sets up a PcboardSys
 * record byte by byte and asks whether it is valid. The rest writes a PCBOARD.DAT, parses it, and
 * looks at the result in the shared pcb_dat(). That file has no field names: a value is known by
 * its line number alone, so most of these tests are about what moves the count, such as "#" lines,
 * overlong lines and a file that ends early.
 */
#include "doorkit/base/pcboard.h"

#include <gtest/gtest.h>

#include <string>

#include "board_fixture.h"
#include "platform/text_screen.h"

namespace kittest {
namespace {

using kit::pcb_dat;

TEST(PcboardSys, ValidityOfNameAndRecordNumber) {
    struct Case { const char* what; std::string name; std::string rec_bytes; bool valid; };
    // Bytes 0x2D 0x31 are the characters "-1" and, low byte first, also the number 0x312D = 12589.
    // The two can't be told apart, so that number is refused, while 0xFFFF, the number -1, passes.
    // A DEL in front does not spoil a name, but a leading control character does.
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
        // Blanks go in first, as filling later would wipe the name and the record number.
        s.fill(' ');
        s.set_full_name(c.name);
        s.bytes[23] = static_cast<std::uint8_t>(c.rec_bytes[0]);
        s.bytes[24] = static_cast<std::uint8_t>(c.rec_bytes[1]);
        EXPECT_EQ(s.valid(), c.valid) << c.what;
    }
}

// --- PCBOARD.DAT -------------------------------------------------------------

class PcboardDatTest : public BoardTest {
protected:
    // Each call replaces the file and the settings in pcb_dat(), so a test can parse many times. A
    // failed ASSERT_TRUE returns from this helper alone; the calling test carries on.
    void parse(const std::string& content) {
        write_file(path("PCBOARD.DAT"), content);
        ASSERT_TRUE(kit::parse_pcboard_dat(path("PCBOARD.DAT").string()));
    }
};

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

TEST_F(PcboardDatTest, IntegerAndBooleanForms) {
    struct Case { const char* text; std::int32_t value; };
    // Blanks may lead but not follow, and a sign or letter makes the whole value 0. Of the twelve
    // digits the first nine are kept, and nine digits always fit in 32 bits.
    const Case ints[] = {{"5", 5}, {"   42", 42}, {"42 ", 0}, {"4x", 0}, {"", 0}, {"-3", 0},
                         {"123456789999", 123456789}};
    for (const auto& c : ints) {
        parse(join_lines(dat_lines({{89, c.text}})));
        EXPECT_EQ(pcb_dat().keyboard_timeout, c.value) << '"' << c.text << '"';
    }
    struct B { const char* text; bool value; };
    // Of these texts just "-1" and a capital "Y" count as true; "yes", which the settings text
    // accepts for NETWORKED, is false here.
    const B bools[] = {{"-1", true}, {"Y", true}, {"yes", false}, {" 0", false}, {"", false}, {"0", false}};
    for (const auto& c : bools) {
        parse(join_lines(dat_lines({{90, c.text}})));
        EXPECT_EQ(pcb_dat().networked, c.value) << '"' << c.text << '"';
    }
}

TEST_F(PcboardDatTest, PortLine) {
    struct Case { const char* text; int index; };
    // The index is the port number less one. A line without a usable number gives -1, the same as
    // "NONE".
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
    EXPECT_EQ(pcb_dat().sysop_name.size(), 254u) << "strings keep at most 254 characters";
    EXPECT_EQ(pcb_dat().sysop_name.view(), std::string(254, 'a'));
    EXPECT_EQ(pcb_dat().board_name, "11") << "line 93's text now stands where line 94 is read";
}

TEST_F(PcboardDatTest, VersionWarning) {
    struct Case { const char* line; bool warned; };
    const Case cases[] = {{"PCBoard DAT Version 14.5", false}, {"PCBoard DAT Version 15.0", true},
                          {"short", true}};
    for (const auto& c : cases) {
        // Clearing the screen removes the warning of the case before, and the cursor at the top
        // left puts a new one on row 0, the row searched below.
        platform::screen().clear(0x07);
        platform::screen().set_cursor(0, 0);
        parse(join_lines(dat_lines({{1, c.line}})));
        bool warned = platform::screen().row_text(0).find("Warning: not tested with this version of PCBoard!") !=
                      std::string::npos;
        EXPECT_EQ(warned, c.warned) << c.line;
    }
}

TEST_F(PcboardDatTest, EmptyAndBinaryFilesDoNotCrash) {
    // An empty file still parses successfully; its text fields hold the end-of-file character
    // instead of being empty.
    parse("");
    EXPECT_EQ(pcb_dat().sysop_name, "\x1A");
    EXPECT_EQ(pcb_dat().port_index, -1);
    std::string junk;
    // 37 is odd, so each run of 256 steps gives every byte value once, among them NUL, CR, LF and
    // Ctrl-Z. The data is the same on every run, which keeps a failure repeatable.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 37 + 11) & 0xFF);
    parse(junk);
    EXPECT_LE(pcb_dat().sysop_name.size(), 254u);
}

}  // namespace
}  // namespace kittest
