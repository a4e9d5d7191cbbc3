// edit_line and read_form_key driven by the scripted keyboard and mouse.
#include <memory>

#include "tests/maint/maint_screen_fixture.h"
#include "tests/support/devices.h"

namespace {

using namespace maint;
using namespace maint_test;
namespace k = platform::keys;

// Queues keys and mouse events on scripted devices, runs edit_line or read_form_key, and checks
// the returned text, status, key code, timing or screen cells. Input is queued before the call or
// pushed from an on_first_block callback, and each edit needs an Enter or Esc in it to finish.
// Callbacks can also look at the screen while the field is still open. Positions passed to
// edit_line count from 1, while row() offsets and cursor_col() count from 0, so column 15 is
// checked at offset 14.
class LineEditor : public ScreenTest {
protected:
    // Edits an initially given text at (15,2) in 14/0 and returns it.
    std::string edit(int width, std::string start = "", int col = 15, int r = 2) {
        bb::PString<255> t(start);
        // The value 99 is neither of the results the tests expect, so a 0 or 1 afterwards shows
        // that edit_line set the status itself.
        status = 99;
        edit_line(col, r, width, 14, 0, t, status);
        return t.str();
    }
    std::int16_t status = 99;
};

TEST_F(LineEditor, EmptyFieldShowsUnderscoresInItsColours) {
    on_first_block([] {
        // The seventh character is the blank just after the field, which shows that exactly six
        // underscores were drawn.
        EXPECT_EQ(row(2).substr(14, 7), "______ ");
        // Colour 14 on background 0 packs into one attribute byte as 0x0E.
        EXPECT_EQ(cell(15, 2).attr, 0x0E);
        EXPECT_EQ(platform::screen().cursor_col(), 14);
    });
    later(k::Enter);
    EXPECT_EQ(edit(6), "");
    EXPECT_EQ(status, 0);
}

TEST_F(LineEditor, SixDigitsFillAWidthOfSixAndASeventhDependsOnTheMode) {
    text("123456\r");
    EXPECT_EQ(edit(6), "123456");
    text("1234567\r");
    EXPECT_EQ(edit(6), "123457");   // overwrite: the last digit is replaced
    // Ins is queued ahead of the digits, so the whole text is typed in insert mode.
    keys({k::Ins});
    text("1234567\r");
    EXPECT_EQ(edit(6), "123456");   // insert: a full field ignores it
    EXPECT_EQ(row(2).substr(14, 6), "123456");
}

TEST_F(LineEditor, HomeThenACharacter) {
    text("abc");
    keys({k::Home});
    text("X\r");
    // Home puts the cursor on the a. Overwriting gives Xbc, while the insert mode used next pushes
    // the old text right and gives Xabc.
    EXPECT_EQ(edit(10), "Xbc");
    keys({k::Ins});
    text("abc");
    keys({k::Home});
    text("X\r");
    EXPECT_EQ(edit(10), "Xabc");
}

TEST_F(LineEditor, EscKeepsTheCallersTextAndSetsStatusOne) {
    text("typed");
    keys({k::Esc});
    EXPECT_EQ(edit(10), "");
    EXPECT_EQ(status, 1);
    text("more");
    keys({k::Esc});
    // The four typed characters are dropped and the caller's string comes back as it was passed
    // in.
    EXPECT_EQ(edit(10, "old"), "old");
    EXPECT_EQ(status, 1);
    text("x\r");
    EXPECT_EQ(edit(10), "x");
    // An Enter after two cancelled edits reports 0 again, so the status describes the latest call
    // only.
    EXPECT_EQ(status, 0);
}

TEST_F(LineEditor, CursorKeys) {
    struct Case {
        const char* name;
        std::vector<platform::Key> ks;
        const char* result;
    };
    const platform::Key X = platform::key_for_char('X');
    const Case cases[] = {
        {"left", {k::Left, X}, "abX"},
        {"left at start", {k::Home, k::Left, X}, "Xbc"},
        {"right past the end stays one past", {k::Right, k::Right, X}, "abcX"},
        {"home end", {k::Home, k::End, X}, "abcX"},
        {"backspace", {k::Backspace, X}, "abX"},
        {"backspace at start", {k::Home, k::Backspace, X}, "Xbc"},
        {"del", {k::Home, k::Del}, "bc"},
        {"del past the end", {k::Del}, "abc"},
        {"insert in the middle", {k::Ins, k::Left, X}, "abXc"},
        {"unknown keys are ignored", {k::F(1), platform::Key{1, 0x1E}, k::Up}, "abc"},
    };
    for (const auto& c : cases) {
        // Typing abc leaves the cursor one past the c, and the keys of the case start from there.
        // For "left" the cursor steps back onto the c and X overwrites it, giving abX. With Ins
        // first, X goes in before the c instead and gives abXc.
        text("abc");
        for (auto key : c.ks) bbtest::keyboard_push(key);
        keys({k::Enter});
        EXPECT_EQ(edit(10), c.result) << c.name;
    }
}

TEST_F(LineEditor, ZeroThenScanCodeSeventyFiveIsLeft) {
    text("ab");
    // A key with character 0 is told apart by its scan code, and 75 is Left. The cursor moves back
    // onto the b, so Z replaces it.
    keys({platform::Key{0, 75}});
    text("Z\r");
    EXPECT_EQ(edit(5), "aZ");
}

TEST_F(LineEditor, LowerCaseIsKeptAsTyped) {
    text("hello World\r");
    EXPECT_EQ(edit(25), "hello World");
}

TEST_F(LineEditor, AFullWidthFieldKeepsTheCursorOnItsLastPlace) {
    text("abcd");
    // With four characters in four places there is no position past the end, so End stays on the d
    // and Z overwrites it.
    keys({k::End});
    text("Z\r");
    EXPECT_EQ(edit(4), "abcZ");
    keys({k::Right});
    text("Q\r");
    EXPECT_EQ(edit(4, "wxyz"), "wxyQ");   // a full start text: cursor on the last character
}

TEST_F(LineEditor, StartTextIsCutToTheWidth) {
    keys({k::Enter});
    // The cut happens even though nothing is typed, so a plain Enter returns a shorter text than
    // the caller passed in.
    EXPECT_EQ(edit(4, "abcdefgh"), "abcd");
    EXPECT_EQ(row(2).substr(14, 5), "abcd ");
}

TEST_F(LineEditor, PositionCorrections) {
    on_first_block([] {
        // A width of 25 from column 70 would run to column 94, so the field is moved left to end
        // at column 80. It then starts at 80 - 25 + 1 = 56, which is offset 55, with a blank at
        // offset 54.
        EXPECT_EQ(row(2).substr(54), " " + std::string(25, '_'));
        EXPECT_EQ(platform::screen().cursor_col(), 55);
    });
    later(k::Enter);
    edit(25, "", 70, 2);

    // Clearing the screen keeps underscores from the previous edit from satisfying the next check.
    platform::screen().clear();
    keys({k::Enter});
    edit(3, "", 0, 0);
    EXPECT_EQ(row(1).substr(0, 4), "___ ");

    platform::screen().clear();
    keys({k::Enter});
    edit(3, "", 81, 26);
    // A position beyond 80 by 25 goes to the top left corner, as 0,0 does, and not to the nearest
    // edge.
    EXPECT_EQ(row(1).substr(0, 4), "___ ");
}

TEST_F(LineEditor, AFieldWithoutRoomTakesNothing) {
    text("ab");
    // With width 0 these editing keys have nothing to act on, and the call must still run on to
    // the Enter and report 0.
    keys({k::Del, k::Backspace, k::Home, k::End, k::Ins});
    text("c\r");
    EXPECT_EQ(edit(0), "");
    EXPECT_EQ(status, 0);
}

TEST_F(LineEditor, BackspaceRedrawsTheUnderscores) {
    text("abc");
    keys({k::Backspace, k::Backspace, k::Enter});
    EXPECT_EQ(edit(6), "a");
    EXPECT_EQ(row(2).substr(14, 6), "a_____");
}

TEST_F(LineEditor, FormKeysWithoutAMouse) {
    keys({k::Enter, k::End, ShiftTab, k::Up, k::Del, k::CtrlRight, platform::alt_key('e'),
          platform::alt_key('d'), platform::key_for_char('a'), k::Esc});
    // Extended keys come back as their scan code plus 128: End is 79 + 128 = 207 and Up is 72 +
    // 128 = 200. Enter, the letter a and Esc keep their character codes. The list follows the
    // order in which the keys were queued, one key per call.
    const int expect[] = {13, 207, 143, 200, 211, 244, 146, 160, 'a', 27};
    for (int e : expect) EXPECT_EQ(read_form_key(), e);
}

TEST_F(LineEditor, TypedCharactersAboveAsciiAreNeitherKeysNorText) {
    // 199 and 211 are Home and Del as extended keys, 132 a mouse button.
    text("abc");
    for (std::uint8_t c : {199, 211, 203, 132}) keys({platform::key_for_char(c)});
    text("d");
    keys({k::Enter});
    // If 199 had acted as Home, the d would have landed on the a. The result abcd shows that the
    // cursor did not move and nothing was inserted.
    EXPECT_EQ(edit(6), "abcd");

    text("x");
    keys({platform::key_for_char(132), platform::key_for_char(0xC7), k::Enter});
    EXPECT_EQ(read_form_key(), 'x');
    // A refused character still uses up one call, so the Enter behind the two of them is only seen
    // by the fourth read.
    EXPECT_EQ(read_form_key(), keycode::refused);
    EXPECT_EQ(read_form_key(), keycode::refused);
    EXPECT_EQ(read_form_key(), 13);
}

TEST_F(LineEditor, MouseStartupFindsTheScriptedMouse) {
    mouse_startup();
    EXPECT_TRUE(mouse_present);
    EXPECT_EQ(mouse_threshold, 1);
}

TEST_F(LineEditor, MouseMovementsGiveCodes) {
    struct Case {
        int dx, dy, code;
    };
    // Recentred on (319,103) the pointer reads as cell (39,12).
    const Case cases[] = {
        {0, 24, 129},   // three rows down
        {0, -8, 128},   // one row up already counts: 13 - 11 > 1
        {-8, 0, 130},   // one column left likewise: 40 - 38 > 1
        {24, 0, 131},   // three columns right: 42 - 40 > 1
        {0, 24 + 16, 129}, {-16, 24, 129},   // rows win over columns
    };
    mouse_startup();
    for (const auto& c : cases) {
        // The case is captured by value and the move is scripted only once the read is waiting,
        // because a move made earlier would be undone by the recentring at the start of the call.
        on_first_block([c] { bbtest::mouse_script_move(c.dx, c.dy); });
        const auto t0 = platform::monotonic_ms();
        EXPECT_EQ(read_form_key(), c.code) << c.dx << "," << c.dy;
        EXPECT_LT(platform::monotonic_ms() - t0, 150);   // no pause after a movement
    }
}

TEST_F(LineEditor, SmallMovementsGiveNoCode) {
    mouse_startup();
    // These stay within the threshold of 1. For example, 16 down reads as row 119 / 8 = 14, and 14
    // - 13 = 1 is not greater than 1.
    struct { int dx, dy; } cases[] = {{0, 16}, {16, 0}, {8, 0}, {0, 8}, {0, 0}};
    for (const auto& c : cases) {
        on_first_block([c] {
            bbtest::mouse_script_move(c.dx, c.dy);
            // The Tab gives the call something to return, since a movement that is too small would
            // leave it waiting.
            bbtest::keyboard_push(k::Tab);
        });
        EXPECT_EQ(read_form_key(), 9) << c.dx << "," << c.dy;
    }
}

TEST_F(LineEditor, ThePointerIsRecentredAtEveryCall) {
    mouse_startup();
    on_first_block([] { bbtest::mouse_script_move(0, 24); });
    EXPECT_EQ(read_form_key(), 129);
    keys({k::Enter});
    EXPECT_EQ(read_form_key(), 13);
    int x = 0, y = 0, b = 0;
    platform::mouse_status(&x, &y, &b);
    // The first call left the pointer 24 units lower. Finding it at the start position after a
    // call that saw only a key shows that the recentring does not depend on mouse input.
    EXPECT_EQ(x, 319);
    EXPECT_EQ(y, 103);
}

TEST_F(LineEditor, ButtonsGiveCodesAndAPause) {
    mouse_startup();
    struct { int buttons, code; } cases[] = {{1, 133}, {2, 132}};
    for (const auto& c : cases) {
        bbtest::mouse_script_buttons(c.buttons);
        bbtest::mouse_script_buttons(0);   // a click: pressed and released before the read
        const auto t0 = platform::monotonic_ms();
        EXPECT_EQ(read_form_key(), c.code);
        EXPECT_GE(platform::monotonic_ms() - t0, 150);
    }
}

TEST_F(LineEditor, AHeldButtonRepeatsAndBothButtonsGiveNothing) {
    mouse_startup();
    bbtest::mouse_script_buttons(1);
    EXPECT_EQ(read_form_key(), 133);
    EXPECT_EQ(read_form_key(), 133);
    // The value 3 is both button bits together. It matches neither single button, so the read goes
    // on to the Enter.
    bbtest::mouse_script_buttons(3);
    keys({k::Enter});
    EXPECT_EQ(read_form_key(), 13);
    bbtest::mouse_script_buttons(0);
}

TEST_F(LineEditor, MovementReplacesAButtonAndAWaitingKeyStays) {
    mouse_startup();
    bbtest::mouse_script_buttons(1);
    bbtest::mouse_script_buttons(0);
    keys({k::End});
    // The key waits, but a mouse event found in the same pass comes first.
    bbtest::mouse_script_buttons(1);
    bbtest::mouse_script_buttons(0);
    // Two clicks were scripted before this read, yet they give one code, and the next read already
    // returns the End key.
    EXPECT_EQ(read_form_key(), 133);
    EXPECT_EQ(read_form_key(), 207);

    on_first_block([] {
        bbtest::mouse_script_buttons(1);
        bbtest::mouse_script_move(0, 24);
    });
    const auto t0 = platform::monotonic_ms();
    EXPECT_EQ(read_form_key(), 129);
    // The button is down as well, but the movement code is returned without the pause that a
    // button brings.
    EXPECT_LT(platform::monotonic_ms() - t0, 150);
    bbtest::mouse_script_buttons(0);
}

}  // namespace
