#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/speaker.h"
#include "platform/text_screen.h"
#include "pty_terminal.h"
#include "tests/support/devices.h"

namespace {

struct Status {
    int x, y, b;
    bool operator==(const Status&) const = default;
};

Status status() {
    Status s{};
    platform::mouse_status(&s.x, &s.y, &s.b);
    return s;
}

std::ostream& operator<<(std::ostream& o, const Status& s) { return o << s.x << "," << s.y << " b" << s.b; }

}  // namespace

TEST(Mouse, ResetCentresThePointerOnTheVirtualScreen) {
    bbtest::mouse_use_script();
    int buttons = -1;
    EXPECT_TRUE(platform::mouse_reset(&buttons));
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(status(), (Status{320, 100, 0}));
}

TEST(Mouse, MovesAreClampedToTheScreenInPixels) {
    bbtest::mouse_use_script();
    platform::mouse_reset(nullptr);
    struct Case {
        int dx, dy;
        Status want;
    };
    const Case cases[] = {
        {8, 24, {328, 124, 0}},  {-1000, 0, {0, 124, 0}},  {2000, 2000, {639, 199, 0}},
        {-7, -199, {632, 0, 0}},
    };
    for (const Case& c : cases) {
        bbtest::mouse_script_move(c.dx, c.dy);
        EXPECT_EQ(status(), c.want) << c.dx << "," << c.dy;
    }
    platform::mouse_set_position(8 * 40 - 1, 8 * 13 - 1);
    EXPECT_EQ(status(), (Status{319, 103, 0}));
    platform::mouse_set_position(-5, 900);
    EXPECT_EQ(status(), (Status{0, 199, 0}));
}

TEST(Mouse, APressIsSeenOnceEvenWhenReleasedBeforeTheNextLook) {
    bbtest::mouse_use_script();
    platform::mouse_reset(nullptr);
    bbtest::mouse_script_buttons(1);
    bbtest::mouse_script_buttons(0);
    EXPECT_EQ(status().b, 1);
    EXPECT_EQ(status().b, 0);
    bbtest::mouse_script_buttons(2);
    EXPECT_EQ(status().b, 2);
    EXPECT_EQ(status().b, 2);  // still held
    bbtest::mouse_script_buttons(0);
    EXPECT_EQ(status().b, 0);
}

TEST(Mouse, ReportsMoveThePointerByTheirChange) {
    bbtest::mouse_use_terminal();
    platform::mouse_feed_report(10, 5, 0);  // the first report only tells where the pointer is
    platform::mouse_set_position(320, 100);
    platform::mouse_feed_report(13, 7, 0);
    EXPECT_EQ(status(), (Status{344, 116, 0}));
    platform::mouse_set_position(320, 100);  // recentred: motion starts again from here
    platform::mouse_feed_report(12, 7, 1);
    EXPECT_EQ(status(), (Status{312, 100, 1}));
}

// A report beyond the screen (a wider terminal, or garbage on the line)
// counts as the screen's edge: the motion stays what the edge gives.
TEST(Mouse, ReportsOffTheScreenCountAsItsEdge) {
    bbtest::mouse_use_terminal();
    struct Case {
        int col, row;
        Status want;
    };
    const Case cases[] = {
        {2000000000, 5, {639, 100, 0}},     // from (79, 5): at the right edge already
        {78, -2000000000, {631, 60, 0}},    // one cell left, five rows up to row 0
        {-2000000000, 2000000000, {15, 199, 0}},
    };
    platform::mouse_feed_report(79, 5, 0);
    for (const Case& c : cases) {
        platform::mouse_set_position(639, 100);
        platform::mouse_feed_report(c.col, c.row, 0);
        EXPECT_EQ(status(), c.want) << c.col << "," << c.row;
    }
}

TEST(Mouse, HeadlessThereIsNoMouse) {
    bbtest::mouse_use_terminal();
    int buttons = -1;
    EXPECT_FALSE(platform::mouse_reset(&buttons));
    EXPECT_EQ(buttons, 0);
}

// The real path: xterm mouse reports through ncurses.
TEST(Mouse, TerminalReportsMoveAndClick) {
    bbtest::mouse_use_terminal();
    bbtest::keyboard_use_terminal();
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(platform::mouse_reset(nullptr));
    EXPECT_NE(term.drain().find("\x1b[?1003h"), std::string::npos);
    term.type("\x1b[<35;11;6M");            // motion, no button, at column 10 row 5 (0-based)
    EXPECT_EQ(status(), (Status{320, 100, 0}));
    term.type("\x1b[<35;14;8M");            // 3 cells right, 2 down
    EXPECT_EQ(status(), (Status{344, 116, 0}));
    term.type("\x1b[<0;14;8M\x1b[<0;14;8m");  // a click, pressed and released at once
    EXPECT_EQ(status(), (Status{344, 116, 1}));
    EXPECT_EQ(status(), (Status{344, 116, 0}));
    term.type("\x1b[<2;14;8M");              // right button held
    EXPECT_EQ(status().b, 2);
    term.type("\x1b[<2;14;8m");
    EXPECT_EQ(status().b, 0);
    // Keys typed among reports are kept for the keyboard.
    term.type("q\x1b[<35;15;8M");
    EXPECT_EQ(status().x, 352);
    ASSERT_TRUE(platform::key_available());
    EXPECT_EQ(platform::read_key().ch, 'q');
}

// A report that comes while the program waits ends the wait, also when the
// keyboard takes it in at the wait (as it takes keys typed meanwhile).
TEST(Mouse, AReportDuringAWaitEndsIt) {
    bbtest::mouse_use_terminal();
    bbtest::keyboard_use_terminal();
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(platform::mouse_reset(nullptr));
    term.type("\x1b[<35;11;6M");
    EXPECT_EQ(status(), (Status{320, 100, 0}));
    term.send("\x1b[<35;14;8M");
    ::usleep(50 * 1000);   // across the pty
    EXPECT_TRUE(platform::wait_for_input(5000));
    EXPECT_EQ(status(), (Status{344, 116, 0}));
}

// The X10 form (tmux's, and terminals without SGR reports): three bytes of
// value + 32 after ESC [ M, with 3 as "a button came up".
TEST(Mouse, X10ReportsMoveAndClick) {
    bbtest::mouse_use_terminal();
    bbtest::keyboard_use_terminal();
    PtyTerminal term("screen");
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(platform::mouse_reset(nullptr));
    term.type("\x1b[M" "C+&");                  // motion at column 10 row 5 (0-based)
    EXPECT_EQ(status(), (Status{320, 100, 0}));
    term.type("\x1b[M )(" "\x1b[M#)(");         // left pressed and released, 2 left, 2 down
    EXPECT_EQ(status(), (Status{304, 116, 1}));
    EXPECT_EQ(status(), (Status{304, 116, 0}));
    term.type("\x1b[M\")(");                    // right held
    EXPECT_EQ(status().b, 2);
    term.type("\x1b[M#)(q");
    EXPECT_EQ(status().b, 0);
    ASSERT_TRUE(platform::key_available());
    EXPECT_EQ(platform::read_key().ch, 'q');
    EXPECT_FALSE(platform::key_available());
}

// Broken reports from the terminal (too many or too few numbers, numbers
// of any length) move nothing, type nothing, and the key after each one
// still comes through.
TEST(Mouse, MalformedReportsAreDroppedWhole) {
    bbtest::mouse_use_terminal();
    bbtest::keyboard_use_terminal();
    PtyTerminal term;
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(platform::mouse_reset(nullptr));
    term.type("\x1b[<35;11;6M");
    EXPECT_EQ(status(), (Status{320, 100, 0}));
    const std::string many = "\x1b[<35;1" + std::string(30, ';') + "4;8M";
    const std::string long_number = "\x1b[<0;" + std::string(40, '7') + ";8M";
    for (const std::string& bad : {many, long_number, std::string("\x1b[<0;14M"),
                                   std::string("\x1b[<0;14;8;9M"), std::string("\x1b[<;14;8M"),
                                   std::string("\x1b[<0;14;8x"), std::string("\x1b[<0:1;14;8M")}) {
        term.type(bad + "z");
        EXPECT_EQ(status(), (Status{320, 100, 0})) << bad.substr(1);
        ASSERT_TRUE(platform::key_available()) << bad.substr(1);
        EXPECT_EQ(platform::read_key().ch, 'z') << bad.substr(1);
        EXPECT_FALSE(platform::key_available()) << bad.substr(1);
    }
    // A report with a huge column counts as the right edge: the pointer
    // moves by what is left up to column 79.
    term.type("\x1b[<35;14444444444444;6M");
    EXPECT_EQ(status(), (Status{639, 100, 0}));
}

TEST(Speaker, OneRecordedTonePerSoundUntilNosound) {
    bbtest::speaker_use_script();
    platform::sound(440);
    platform::sound(440);  // the same tone going on
    platform::sound(880);
    platform::nosound();
    platform::sound(880);
    platform::nosound();
    EXPECT_EQ(bbtest::speaker_tones(), (std::vector<int>{440, 880, 880}));
    bbtest::speaker_clear();
    EXPECT_TRUE(bbtest::speaker_tones().empty());
}
