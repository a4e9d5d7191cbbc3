/*
 * Tests the node list and the chat request check, which both read fixed-width records from
 * PCBSTAT.DAT. A test writes that file, calls the kit directly or through a sysop key or an input
 * prompt, and compares the text sent to the caller. The request check depends on more state than
 * the list: the networked flag, this node's number, the time since the last check and whether a
 * request was already announced. The fixture makes this node 3, so a record whose status bytes are
 * "R3" is a request to it.
 */
#include <fstream>

#include "console_fixture.h"
#include "doorkit/io/node_status.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/kit/scripted_line.h"

namespace iotest {
namespace {

// One 53-byte record: status bytes, node column, name, city.
std::string node_record(const std::string& status2, const std::string& node2, const std::string& name,
                        const std::string& city) {
    // The widths add up to 2 + 2 + 25 + 24 = 53. The reader finds records by position, so a short
    // field has to be filled or the records after it would shift.
    std::string r = kit::pad_to_width(status2, 2) + kit::pad_to_width(node2, 2) + kit::pad_to_width(name, 25) +
                    kit::pad_to_width(city, 24);
    return r;
}

class NodeStatus : public ConsoleTest {
protected:
    // The base set-up has to run first, and the sent text is cleared last so that nothing the
    // set-up sends shows up in a test's comparison. The offset of 60 is the number of seconds
    // between two request checks.
    void SetUp() override {
        ConsoleTest::SetUp();
        caller_on_line();
        init_rows();
        kit::pcb_dat().node_status_path = "PCBSTAT.DAT";
        kit::pcb_dat().networked = true;
        kit::pcb_dat().node_number = "3";
        kit::pcb_dat().chat_time_offset = 60;
        bbtest::line_clear_sent();
    }
    void write_nodes(const std::string& records) {
        // Opening for output empties the file, so each call replaces all the records. The
        // temporary stream closes at the end of the statement, which puts the data in the file
        // before the kit reads it.
        std::ofstream("PCBSTAT.DAT", std::ios::binary) << records;
    }
    int count(const std::string& text, const std::string& what) {
        int n = 0;
        // Searching on from p + 1 rather than past the match means overlapping matches count too.
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    // A member is constructed before SetUp runs, and each test gets its own fixture object, so no
    // test sees another's directory.
    bbtest::ScratchDir dir{"bbnodes"};
};

TEST_F(NodeStatus, StatusTexts) {
    struct Case {
        char letter;
        const char* text;
    } cases[] = {
        {' ', "No Caller this Node"}, {'A', "Available for Chat"},  {'D', "Out of Code in Door"},
        {'L', "Auto Logoff Pending"}, {'R', "Chat Request Sent"},   {'U', "Unavailable for Chat"},
        {'T', "Transferring a File"}, {'E', "Entering a Message"},  {'G', "Chatting with Group"},
        {'X', "Drop to DOS Pending"}, {'7', "Chatting with Node "}, {'q', "Chatting with Node "},
    };
    // Letters without a text of their own, here '7' and 'q', fall back to "Chatting with Node ".
    // The texts are padded to 21, the width of the status column in the listing.
    for (const auto& c : cases) EXPECT_EQ(kit::node_status_text(c.letter), kit::pad_to_width(c.text, 21)) << c.letter;
}

TEST_F(NodeStatus, ListingColumns) {
    write_nodes(node_record("A", "1 ", "JOHN DOE", "SPRINGFIELD, IL") + node_record("  ", "  ", "", "") +
                node_record("R3", "3 ", "ALICE", "") + node_record("U", "12", "BOB", " LEADING SPACE"));
    // The blank second record yields no line. " - " and the city follow the name only when there
    // is a city to show: an empty one and one that starts with a space are both left out.
    kit::node_status_list();
    const std::string sent = bbtest::line_sent();
    EXPECT_EQ(sent,
              "\r\nNode          Status                     Caller\r\n"
              "----   ---------------------   -------------------------\r\n"
              " 1     Available for Chat      JOHN DOE - SPRINGFIELD, IL\x1b[K\r\n"
              " 3     Chat Request Sent       ALICE\x1b[K\r\n"
              " 12    Unavailable for Chat    BOB\x1b[K\r\n");
}

TEST_F(NodeStatus, ListingInColour) {
    kit::set_graphics_mode(true);
    write_nodes(node_record("A", "1 ", "JOHN DOE", "SPRINGFIELD"));
    kit::node_status_list();
    const std::string sent = bbtest::line_sent();
    EXPECT_NE(sent.find(" \x1b[1;31m1     \x1b[1;32mAvailable for Chat      \x1b[1;36mJOHN DOE - SPRINGFIELD\x1b[K"),
              std::string::npos)
        << sent;
}

TEST_F(NodeStatus, AnotherNodesTextsAreShownWithoutControlsOrTokens) {
    kit::user_rec().set_text(kit::UsersRecord::o_home_phone, 13, "555-0100");
    // The home phone is set so that an expanded token would put "555" in the output. An ESC or
    // bell inside a field becomes a space, and the name is put in upper case. The city is still
    // shown although its first byte turns into a space, hence the two spaces after the dash.
    write_nodes(node_record("A", "1\x1b", "Mal\x1b[2J\a@HOMEPHONE@", "\x1b]0;PWN\a$NAME$\r\n"));
    kit::node_status_list();
    const std::string sent = bbtest::line_sent();
    EXPECT_NE(sent.find(" 1     Available for Chat      MAL [2J @HOMEPHONE@ -  ]0;PWN $NAME$\x1b[K\r\n"),
              std::string::npos)
        << sent;
    EXPECT_EQ(sent.find("555"), std::string::npos);
    EXPECT_EQ(sent.find('\a'), std::string::npos);

    std::ofstream("LTLREQ", std::ios::binary) << "";
    write_nodes(node_record("R3", "2 ", "eve\r\n@HOMEPHONE@ $5W$", ""));
    bbtest::line_clear_sent();
    kit::check_chat_request();
    const std::string request = bbtest::line_sent();
    // The node announced is the record's position in the file, 1, although its node column says 2.
    EXPECT_NE(request.find("(EVE @HOMEPHONE@ $5W$) on node (1) wants to CHAT with you!\a\r\n"), std::string::npos)
        << request;
}

TEST_F(NodeStatus, AltMStopsAtMoreAndShowsNoFurtherNodes) {
    std::string records;
    for (int n = 1; n <= 30; ++n) records += node_record("A", std::to_string(n), "CALLER " + std::to_string(n), "");
    write_nodes(records);
    // Thirty callers cannot fit on a page of 12 lines, so the More prompt must appear, and the
    // queued "N" answers it. One prompt in the output shows that the listing ended there instead
    // of going on page by page.
    kit::user_rec().set_u8(kit::UsersRecord::o_page_length, 12);
    bbtest::line_receive("N\r");
    kit::sysop_key(kit::scan::alt_m);
    const std::string sent = bbtest::line_sent();
    EXPECT_EQ(count(sent, "More:"), 1) << sent;
    EXPECT_NE(sent.find("CALLER 9"), std::string::npos);
    EXPECT_EQ(sent.find("CALLER 20"), std::string::npos);
    EXPECT_EQ(kit::line_count(), kit::line_count_stop);   // the prompt comes again
}

TEST_F(NodeStatus, MissingFileShowsNothing) {
    // Not even the column headings are sent when the file cannot be read.
    kit::node_status_list();
    kit::check_chat_request();
    EXPECT_EQ(bbtest::line_sent(), "");
}

TEST_F(NodeStatus, ChatRequestIsAnnouncedOnceWithTheRequestingNode) {
    std::ofstream("LTLREQ", std::ios::binary) << "Press F10 to answer.\r\n";
    // Record 2 asks node 3 ("R3"); record 4 has no digits and asks nobody.
    write_nodes(node_record("A", "1 ", "JOHN", "") + node_record("R3", "2 ", "ALICE COOPER", "") +
                node_record("  ", "  ", "", "") + node_record("AX", "4 ", "DAVE", ""));
    std::string line;
    bbtest::line_receive("\r");
    // The request check runs while the prompt waits for input, so no direct call is needed. The
    // queued carriage return ends the input.
    kit::input_line(line, 20);
    std::string sent = bbtest::line_sent();
    EXPECT_EQ(count(sent, "(ALICE COOPER) on node (2) wants to CHAT with you!\a\r\n"), 1) << sent;
    EXPECT_NE(sent.find("Press F10 to answer."), std::string::npos);
    EXPECT_EQ(sent.find("DAVE"), std::string::npos);
    EXPECT_FALSE(kit::chat_requests_on());
    // Never again this call, however long it lasts.
    bbtest::line_clear_sent();
    // An hour is far more than the 60 second interval, so only the switched-off request flag can
    // keep the second prompt quiet.
    bbtest::advance_fake_clock(3600 * 1000);
    bbtest::line_receive("\r");
    kit::input_line(line, 20);
    EXPECT_EQ(bbtest::line_sent().find("wants to CHAT"), std::string::npos);
}

TEST_F(NodeStatus, ChecksAreSpacedByTheInterval) {
    write_nodes(node_record("A", "1 ", "JOHN", ""));
    kit::check_chat_request();   // 10:00:00, nobody asks
    // The request is in the file from here on, but at 59 seconds the file is not looked at again.
    // At 60 seconds it is, so the limit itself counts as elapsed.
    write_nodes(node_record("R3", "1 ", "JOHN", ""));
    bbtest::advance_fake_clock(59 * 1000);
    kit::check_chat_request();
    EXPECT_EQ(bbtest::line_sent(), "");
    bbtest::advance_fake_clock(1000);
    kit::check_chat_request();
    EXPECT_NE(bbtest::line_sent().find("(JOHN) on node (1)"), std::string::npos);
}

TEST_F(NodeStatus, MidnightKeepsTheInterval) {
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 23, 59, 50));
    write_nodes(node_record("A", "1 ", "JOHN", ""));
    kit::check_chat_request();
    write_nodes(node_record("R3", "1 ", "JOHN", ""));
    bbtest::advance_fake_clock(40 * 1000);   // 00:00:30
    // Only 40 seconds have passed, but the second of the day fell from 86390 to 30. A plain
    // difference would give -86360, so the day change has to be allowed for. The next check comes
    // after 70 seconds and is due.
    kit::check_chat_request();
    EXPECT_EQ(bbtest::line_sent(), "");
    bbtest::advance_fake_clock(30 * 1000);   // 00:01:00
    kit::check_chat_request();
    EXPECT_NE(bbtest::line_sent().find("wants to CHAT"), std::string::npos);
}

TEST_F(NodeStatus, LoneBoardListsButNeverLooksForRequests) {
    kit::pcb_dat().networked = false;
    // The record does ask node 3, so the silence comes from the networked flag alone. The listing
    // does not depend on that flag.
    write_nodes(node_record("R3", "1 ", "JOHN", ""));
    kit::check_chat_request();
    EXPECT_EQ(bbtest::line_sent(), "");
    kit::node_status_list();
    EXPECT_NE(bbtest::line_sent().find("JOHN"), std::string::npos);
}

TEST_F(NodeStatus, NodeNumberWithoutDigitsIsAskedByNobody) {
    kit::pcb_dat().node_number = "X";
    write_nodes(node_record("A", "1 ", "JOHN", ""));
    // Neither this node's number nor the record's second status byte has a digit, and the two must
    // not be taken for a match. The check also leaves requests switched on.
    kit::check_chat_request();
    EXPECT_EQ(bbtest::line_sent(), "");
    EXPECT_TRUE(kit::chat_requests_on());
}

}  // namespace
}  // namespace iotest
