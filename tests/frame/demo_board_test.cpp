#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace frametest {
namespace {

// The demo board built into the build tree is one a sysop can run the door on.
class DemoBoardTest : public FrameTest {
protected:
    fs::path demo = fs::path(BB_BINARY_DIR) / "demo" / "pcb";
};

TEST_F(DemoBoardTest, PcboardDatHas150LinesWithTheDoorsValues) {
    std::string dat = read_file(demo / "PCBOARD.DAT");
    ASSERT_FALSE(dat.empty()) << "build the demo_pcb target";
    int lines = 0;
    for (char c : dat) lines += c == '\n';
    EXPECT_EQ(lines, 150);
    ASSERT_TRUE(kit::parse_pcboard_dat((demo / "PCBOARD.DAT").string()));
    EXPECT_EQ(platform::screen().row_text(0).find("Warning"), std::string::npos) << "a 14.x version line";
    EXPECT_EQ(kit::pcb_dat().sysop_name, "THE SYSOP");
    EXPECT_EQ(kit::pcb_dat().board_name, "The Brainbrawl Demo BBS");
    // DOS names on drive C:, so that a copy of the board is a board of its own
    EXPECT_EQ(kit::pcb_dat().users_path.str(), "C:\\PCB\\USERS");
    EXPECT_EQ(kit::caller_log_name().str(), "C:\\PCB\\CALLER");
    EXPECT_EQ(kit::pcb_dat().logoff_screen.str(), "C:\\PCB\\LOGOFF");
    EXPECT_EQ(kit::pcb_dat().node_status_path.str(), "C:\\PCB\\USERNET.DAT");
    EXPECT_TRUE(fs::exists(demo / "LOGOFF"));
    EXPECT_EQ(kit::pcb_dat().port_index, 0);
    EXPECT_TRUE(kit::pcb_dat().local_ansi);
    EXPECT_TRUE(kit::pcb_dat().expiration_check);
    EXPECT_FALSE(kit::pcb_dat().networked);
    EXPECT_FALSE(kit::pcb_dat().event_active);
    EXPECT_EQ(kit::pcb_dat().event_time, "04:00");
    EXPECT_EQ(kit::pcb_dat().compress_ext, ".ZIP");
    EXPECT_EQ(kit::pcb_dat().printer_port, 0);
    EXPECT_EQ(kit::pcb_dat().keyboard_timeout, 5);
}

TEST_F(DemoBoardTest, UsersHasTheSysopAsRecordOne) {
    std::string users = read_file(demo / "USERS");
    ASSERT_GE(users.size(), 4u * 400);
    EXPECT_EQ(users.size() % 400, 0u);
    EXPECT_EQ(users.substr(0, 25), "SYSOP" + std::string(20, ' '));
    EXPECT_EQ(static_cast<unsigned char>(users[107]), 110) << "the sysop's security level";
    EXPECT_EQ(users.substr(400, 12), "ADA LOVELACE");
}

TEST_F(DemoBoardTest, LocalRunReadsTheDemo) {
    // the board is C:\PCB, drive C: its parent, as `make play` runs it
    ::setenv("LTLDRIVE_C", demo.parent_path().c_str(), 1);
    init({"NONE", "C:\\PCB", "LOCAL"});
    kit::door().local_mode = true;
    kit::local_setup();
    ::unsetenv("LTLDRIVE_C");
    EXPECT_EQ(kit::door().security_level, 110);
    EXPECT_TRUE(kit::graphics_mode());
}

}  // namespace
}  // namespace frametest
