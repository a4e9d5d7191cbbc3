/*
 * Checks how the command line becomes the door's settings and file names. Each case passes an
 * argument list to init_file_names and reads the result through door(). That state is shared, so
 * running the cases in a row also shows that a new list replaces what the one before it set.
 */
#include "doorkit/base/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"

namespace kittest {
namespace {

using kit::door;

// What the command line tells the door.
class Settings : public BoardTest {
protected:
    void init(std::vector<std::string> args) { kit::init_file_names(args); }
};

TEST_F(Settings, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        std::string system_dir;
        char mode;
        bool prompts_off;
    };
    // The first argument is skipped as the program's name. The mode is the first character of the
    // third argument with its case kept, or '-' when there is none or it begins with a dash. The
    // last two cases follow others that set a directory, so the empty result shows it was cleared.
    const Case cases[] = {
        {{"cfg", "C:\\", "LOCAL"}, "C:", 'L', false},
        {{"cfg", "C:\\PCB"}, "C:\\PCB", '-', false},
        {{"cfg", "C:\\PCB", "local"}, "C:\\PCB", 'l', false},
        {{"cfg", "C:\\PCB", "LOCAL", "EXTRA"}, "C:\\PCB", 'L', false},
        {{"cfg", "C:\\PCB", "-G"}, "C:\\PCB", '-', true},
        {{"cfg", "C:\\PCB", "RG"}, "C:\\PCB", 'R', true},
        {{"cfg", "C:\\PCB", "GG3"}, "C:\\PCB", 'G', false},
        {{"cfg"}, "", '-', false},
        {{}, "", '-', false},
    };
    for (const auto& c : cases) {
        init(c.args);
        EXPECT_EQ(door().system_dir, c.system_dir);
        EXPECT_EQ(door().mode_letter, c.mode);
        EXPECT_EQ(door().prompts_off, c.prompts_off);
    }
    init({"cfg", "C:\\"});
    EXPECT_EQ(door().pcboard_sys_path, "C:\\PCBOARD.SYS");
    EXPECT_EQ(door().door_batch_file, "C:\\$DOOR.BAT");
    init({"cfg", "c:\\pcb\\"});
    EXPECT_EQ(door().pcboard_sys_path, "C:\\PCB\\PCBOARD.SYS");
}

// Names formed in the system directory are cut to 50 characters; the door
// notes when that made them useless.
TEST_F(Settings, LongSystemDirectory) {
    struct Case { std::string dir; bool cut; };
    const Case cases[] = {
        {std::string(38, 'd'), false},            // + "\PCBOARD.DAT" is exactly 50
        {std::string(38, 'd') + "\\", false},
        {std::string(39, 'd'), true},
        {std::string(80, 'd'), true},
        {"C:\\", false},
    };
    for (const auto& c : cases) {
        init({"cfg", c.dir});
        EXPECT_EQ(door().system_names_cut, c.cut) << c.dir;
        EXPECT_LE(door().pcboard_sys_path.size(), 50u);
    }
    // 39 characters plus the 12 of "\PCBOARD.SYS" make 51, so the last letter is cut.
    init({"cfg", std::string(39, 'd')});
    EXPECT_EQ(door().pcboard_sys_path, std::string(39, 'D') + "\\PCBOARD.SY");
}

}  // namespace
}  // namespace kittest
