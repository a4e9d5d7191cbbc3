/*
 * Tests board settings made in two steps. drop_board_defaults builds a complete PcbDat from what
 * is known of the caller, and apply_drop_settings then lays the NAME = value lines of a text over
 * that same record. What the text leaves out therefore keeps its default. A line that can't be
 * used makes the second step return false with a message that starts with the line's number.
 */
#include "doorkit/base/drop_settings.h"

#include <gtest/gtest.h>

namespace {

kit::DropCaller telnet_caller() {
    kit::DropCaller c;
    c.line = kit::LineKind::telnet;
    c.node = 3;
    c.board_name = "Starlight BBS 1.2";
    return c;
}

TEST(DropSettings, DefaultsStandInForPcboardDat) {
    const kit::PcbDat d = kit::drop_board_defaults(telnet_caller());
    EXPECT_EQ(d.sysop_name.str(), "Sysop");
    EXPECT_EQ(d.board_name.str(), "Starlight BBS 1.2");
    EXPECT_EQ(d.node_number.str(), "3");
    // A telnet caller gets index 0, as COM1 would; the same caller on a local line gets -1, which
    // stands for no port.
    EXPECT_EQ(d.port_index, 0);
    EXPECT_TRUE(d.caller_log_path.empty());
    EXPECT_TRUE(d.node_status_path.empty());
    EXPECT_TRUE(d.logoff_screen.empty());
    EXPECT_EQ(d.keyboard_timeout, 5);
    EXPECT_TRUE(d.all_chars_allowed);
    EXPECT_FALSE(d.networked);
    EXPECT_FALSE(d.event_active);
    kit::DropCaller local = telnet_caller();
    local.line = kit::LineKind::local;
    EXPECT_EQ(kit::drop_board_defaults(local).port_index, -1);
}

TEST(DropSettings, AFileSetsWhatItNamesInAnyLetterCase) {
    kit::PcbDat d = kit::drop_board_defaults(telnet_caller());
    std::string error;
    // The text mixes the accepted forms: blanks around the equals sign or none, names in either
    // case, empty lines, and a closing Ctrl-Z that must not be reported as a faulty line.
    ASSERT_TRUE(kit::apply_drop_settings("# node 3\r\n; comment\r\n\r\n"
                                         "sysop = Charles Babbage\r\n"
                                         "CALLER_LOG=/srv/bbs/logs/CALLER3\r\n"
                                         "Node_Status = /srv/bbs/NODES\r\n"
                                         "LOGOFF_SCREEN = /srv/bbs/BYE\r\n"
                                         "NETWORKED = yes\r\nALL_CHARACTERS = no\r\nKEYBOARD_TIMEOUT = 0\r\n"
                                         "MACRO1 = Hello there\r\nmacro10 = Bye\r\n\x1A",
                                         d, &error))
        << error;
    EXPECT_EQ(d.sysop_name.str(), "Charles Babbage");
    EXPECT_EQ(d.caller_log_path.str(), "/srv/bbs/logs/CALLER3");
    EXPECT_EQ(d.node_status_path.str(), "/srv/bbs/NODES");
    EXPECT_EQ(d.logoff_screen.str(), "/srv/bbs/BYE");
    EXPECT_TRUE(d.networked);
    EXPECT_FALSE(d.all_chars_allowed);
    EXPECT_EQ(d.keyboard_timeout, 0);
    // Macros are numbered from 1 in the text and from 0 in the record, so MACRO10 lands in element
    // 9.
    EXPECT_EQ(d.sysop_macros[0].str(), "Hello there");
    EXPECT_EQ(d.sysop_macros[9].str(), "Bye");
    EXPECT_EQ(d.board_name.str(), "Starlight BBS 1.2");
}

TEST(DropSettings, AFaultNamesItsLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"SYSOP = x\nCOLOUR = red\n", "line 2: unknown setting COLOUR"},
        {"just words\n", "line 1: NAME = value expected"},
        {"NETWORKED = maybe\n", "line 1: NETWORKED is not yes or no"},
        {"\nKEYBOARD_TIMEOUT = -3\n", "line 2: KEYBOARD_TIMEOUT is not a number of minutes"},
        {"MACRO11 = x\n", "line 1: unknown setting MACRO11"},
        {"MACRO0 = x\n", "line 1: unknown setting MACRO0"},
    };
    for (const Case& c : cases) {
        kit::PcbDat d;
        std::string error;
        EXPECT_FALSE(kit::apply_drop_settings(c.text, d, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
