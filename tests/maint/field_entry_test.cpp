// The field-entry unit: masks, the key table, insert and overwrite, exit
// fields, messages, the mouse, and the eleven fatal errors.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "maint/field_entry.h"
#include "tests/maint/maint_screen_fixture.h"
#include "tests/support/devices.h"

namespace {

using namespace maint;
using namespace maint_test;
namespace k = platform::keys;

// The cast to an unsigned byte gives a char above 127 a value of 128 to 255 instead of a negative
// number where char is signed.
platform::Key ch(char c) { return platform::key_for_char(static_cast<std::uint8_t>(c)); }

// The field unit is one global object that outlives a test, so it is reset both before and after
// each test. Its fields keep the addresses of the strings they edit, here a and b, and the editor
// writes typed text straight into them.
class FieldEntry : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        reset_unit();
    }
    void TearDown() override {
        // The reset runs while a and b still exist, since the unit's fields point at them.
        reset_unit();
        ScreenTest::TearDown();
    }
    static void reset_unit() {
        // IO_ResetFields on a unit that is not operative is fatal error 10 and would end the test
        // program, so the flag is looked at first.
        if (field_unit.operative) IO_ResetFields();
        // The reset leaves the colours alone, so they are set here. The pairs are foreground and
        // background of the current field, the other fields and the message, which give the
        // attributes 0x1F, 0x71 and 0x4E (background * 16 + foreground).
        IO_SetColors(15, 1, 1, 7, 14, 4);
    }

    // One field at (10,5).
    void one_field(std::string_view mask, std::string start = "") {
        a = start;
        IO_SetFields(1);
        // The four zeros are the exits for Up, Down, Shift-Tab and Tab. With no other field to
        // lead to, a Tab here would end the run with status 0.
        IO_DefineStr(1, 0, 0, 0, 0, 10, 5, a, mask);
    }
    // Two fields as in the question editor: each one's exits lead to the other.
    void two_fields(std::string_view mask1, std::string_view mask2) {
        IO_SetFields(2);
        IO_DefineStr(1, 2, 2, 2, 2, 3, 6, a, mask1);
        IO_DefineStr(2, 1, 1, 1, 1, 3, 8, b, mask2);
    }
    std::int16_t run() {
        // 99 is neither of the two results the tests expect (0 and 1), so a run that failed to set
        // the status would show.
        status = 99;
        IO_EditFields(status);
        return status;
    }
    static int clicks() {
        int n = 0;
        // A click is a tone of exactly 750 Hz. The count adds up over several runs until
        // speaker_clear, so a test with two runs compares totals.
        for (int hz : bbtest::speaker_tones()) n += hz == 750;
        return n;
    }

    bb::PString<255> a, b;
    std::int16_t status = 99;
};

TEST_F(FieldEntry, FieldTextShowsLiteralsAndUnderscores) {
    // The places #, @, * and ! show the typed character or an underscore; other mask characters
    // show as themselves. Text beyond the last place is dropped ("123456" in "##/##" gives
    // "12/34"), an empty mask shows nothing, and the "x" under "!" stays lower case, because
    // upper-casing belongs to typing and not to display.
    struct { const char* mask; const char* text; const char* shown; } cases[] = {
        {"##/##", "", "__/__"},        {"##/##", "1", "1_/__"},     {"##/##", "1234", "12/34"},
        {"##/##", "123456", "12/34"},  {"(###) ###-####", "555", "(555) ___-____"},
        {"***", "ab", "ab_"},          {"", "abc", ""},             {"-!-", "x", "-x-"},
    };
    for (const auto& c : cases) {
        bb::PString<255> t(c.text);
        // Built by hand without IO_SetFields: the target and the mask are what the test gives
        // field_text to work from.
        InputField f;
        f.target = &t;
        f.mask = c.mask;
        EXPECT_EQ(field_text(f), c.shown) << c.mask << " " << c.text;
    }
}

TEST_F(FieldEntry, DefineStrComputesLengthAndHomeColumn) {
    IO_SetFields(2);
    // The mask has six places, hence max_len 6. It begins with a literal "(" in column 5, so the
    // first place, and with it the cursor, is in column 6.
    IO_DefineStr(1, 0, 2, 0, 2, 5, 3, a, "(###) ###");
    const InputField& f = *field_unit.fields[1];
    EXPECT_EQ(f.max_len, 6);
    EXPECT_EQ(f.home_col, 6);
    EXPECT_EQ(f.cursor_col, 6);
    EXPECT_EQ(f.cursor_pos, 1);
    // Until IO_DefineMsg is called, msg_x holds 81, one past the last screen column.
    EXPECT_EQ(f.msg_x, 81);
    EXPECT_EQ(f.target, &a);
    EXPECT_EQ(f.down_field, 2);
}

TEST_F(FieldEntry, ExclamationMaskUpperCases) {
    one_field(std::string(30, '!'));
    text("abc1-z");
    keys({k::End});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(a.str(), "ABC1-Z");
    // Column 10 is offset 9 in the row string. Six typed letters and 24 underscores fill the 30
    // places, and the 31st character must be blank, which shows that the field does not spill
    // over.
    EXPECT_EQ(row(5).substr(9, 31), "ABC1-Z" + std::string(24, '_') + " ");
    EXPECT_EQ(cell(10, 5).attr, 0x1F);
}

TEST_F(FieldEntry, TheCursorJumpsOverLiterals) {
    one_field("##/##");
    later(k::End);
    // The first check has to happen while the editor is waiting inside run(), before a key has
    // changed the field.
    on_first_block([] {
        EXPECT_EQ(row(5).substr(9, 5), "__/__");
        // The platform counts columns and rows from 0, the field unit from 1: column 10, row 5 is
        // 9 and 4 here.
        EXPECT_EQ(platform::screen().cursor_col(), 9);
        EXPECT_EQ(platform::screen().cursor_row(), 4);
    });
    run();
    text("12");
    keys({k::End});
    run();
    // The digits went into columns 10 and 11. Column 12 holds the "/", so position 3 is column 13.
    EXPECT_EQ(field_unit.fields[1]->cursor_col, 13);
    EXPECT_EQ(field_unit.fields[1]->cursor_pos, 3);
    EXPECT_EQ(platform::screen().cursor_col(), 12);
    text("345");   // on the last place the cursor stays: 5 replaces 4
    keys({k::End});
    run();
    EXPECT_EQ(a.str(), "1235");
    EXPECT_EQ(row(5).substr(9, 5), "12/35");
    // From position 4 in column 14, the first Left goes to column 13 and the second skips column
    // 12 to reach position 2.
    keys({k::Left, k::Left, k::End});
    run();
    EXPECT_EQ(field_unit.fields[1]->cursor_col, 11);   // back over the "/"
    EXPECT_EQ(field_unit.fields[1]->cursor_pos, 2);
}

TEST_F(FieldEntry, RejectedCharactersClick) {
    // "#" takes digits, ".", "-", "e" and "E", so of "1a.-eE" just the "a" clicks. "@" refuses the
    // "1" and the "!" but takes letters, the space and the four punctuation marks. "*" takes every
    // character tried here.
    struct { const char* mask; const char* typed; const char* kept; int clicks; } cases[] = {
        {"######", "1a.-eE", "1.-eE", 1},
        {"@@@@@@@@@", "a1 ,.;:Z!", "a ,.;:Z", 2},
        {"*****", "a1 ~}", "a1 ~}", 0},
    };
    for (const auto& c : cases) {
        // Calling IO_SetFields on an operative unit is fatal error 11, so the unit is reset for
        // each case; the tones are cleared because clicks() counts from the last clear.
        reset_unit();
        bbtest::speaker_clear();
        one_field(c.mask);
        text(c.typed);
        keys({k::End});
        run();
        EXPECT_EQ(a.str(), c.kept) << c.mask;
        EXPECT_EQ(clicks(), c.clicks) << c.mask;
    }
}

// Characters from 128 up share their numbers with the mouse events and the
// extended keys: typed, they are refused like any other character.
TEST_F(FieldEntry, TypedCharactersAboveAsciiAreRefusedNotMouseOrKeyCodes) {
    const std::uint8_t typed[] = {128, 129, 130, 131, 132, 133, 143, 146, 160, 199, 207, 211};
    two_fields("*****", "!!!!!");
    // The text is set after the fields are defined and still counts, because the field holds the
    // address of the string and not a copy.
    a = "abc";
    for (std::uint8_t c : typed) keys({platform::key_for_char(c)});
    keys({ch('d'), k::End});
    EXPECT_EQ(run(), 0);
    // "d" replaces the "a" at position 1, so none of the refused characters moved the cursor,
    // deleted text or changed the field.
    EXPECT_EQ(a.str(), "dbc");
    EXPECT_EQ(b.str(), "");
    EXPECT_EQ(field_unit.current_field, 1);
    // The elements are single bytes, so sizeof gives their number: one click for each refused
    // character.
    EXPECT_EQ(clicks(), static_cast<int>(sizeof typed));
}

TEST_F(FieldEntry, InsertModeRefusesAFullFieldAndOverwriteReplaces) {
    one_field("###", "123");
    // "123" already fills the three places, so with insert on there is no room for the "4": it is
    // refused with a click and nothing is pushed out.
    keys({k::Ins, ch('4'), k::End});
    run();
    EXPECT_EQ(a.str(), "123");
    EXPECT_EQ(clicks(), 1);
    EXPECT_TRUE(field_unit.insert_mode);
    // Insert mode is still on from the first run, so this Ins turns it off. The cursor is still at
    // position 1, and "9" and "8" replace "1" and "2"; the click total stays at 1.
    keys({k::Ins, ch('9'), ch('8'), k::End});
    run();
    EXPECT_EQ(a.str(), "983");
    EXPECT_EQ(clicks(), 1);
}

TEST_F(FieldEntry, InsertModeInsertsAtTheCursor) {
    one_field("*****", "ad");
    // Right puts the cursor on the "d" at position 2; "b" and "c" go in before it and push it
    // along, which fits as the mask has five places.
    keys({k::Right, k::Ins, ch('b'), ch('c'), k::End});
    run();
    EXPECT_EQ(a.str(), "abcd");
    EXPECT_EQ(platform::screen().cursor_start(), 5);   // the insert cursor
}

TEST_F(FieldEntry, CursorStaysWithinTextAndMask) {
    one_field("****", "ab");
    // The text is two long, so the four Rights stop at position 3 and "X" lands there. Without
    // that stop there would be a gap in the text.
    keys({k::Right, k::Right, k::Right, k::Right, ch('X'), k::End});
    run();
    EXPECT_EQ(a.str(), "abX");   // at most one place past the end
    // The cursor already stands on place 4, the last one. Right has no effect, "Y" fills the place
    // without moving on, and "Z" replaces it.
    keys({k::Right, ch('Y'), ch('Z'), k::End});
    run();
    EXPECT_EQ(a.str(), "abXZ");   // never past the last mask position
    // Five Lefts from position 4 stop at position 1, where "Q" replaces "a".
    keys({k::Left, k::Left, k::Left, k::Left, k::Left, ch('Q'), k::End});
    run();
    EXPECT_EQ(a.str(), "QbXZ");
}

TEST_F(FieldEntry, BackspaceAndDel) {
    // Backspace closes the gap in either kind of mask: from position 3 in "1234" it removes the
    // "2". Del closes it just in a mask without literals; with a literal it puts a space at the
    // cursor, so that later digits keep their places. Past the end of "12" that space is appended
    // and the text becomes "12 ". Backspace at position 1 does nothing.
    struct { const char* mask; const char* start; std::vector<platform::Key> ks; const char* result; } cases[] = {
        {"##/##", "1234", {k::Right, k::Right, k::Backspace}, "134"},
        {"##/##", "1234", {k::Del}, " 234"},       // a literal in the mask: positions are kept
        {"####", "1234", {k::Del}, "234"},
        {"####", "12", {k::Right, k::Right, k::Del}, "12"},
        {"##/##", "12", {k::Right, k::Right, k::Del}, "12 "},
        {"####", "12", {k::Backspace}, "12"},
    };
    for (const auto& c : cases) {
        reset_unit();
        one_field(c.mask, c.start);
        for (auto key : c.ks) bbtest::keyboard_push(key);
        keys({k::End});
        run();
        EXPECT_EQ(a.str(), c.result) << c.mask << " " << c.start;
    }
}

TEST_F(FieldEntry, EscReturnsOneWithTheTypedTextKept) {
    one_field("*****");
    IO_AllowEscape(true);
    text("abc");
    keys({k::Esc});
    EXPECT_EQ(run(), 1);
    // Typing goes directly into the target, so Esc changes the status and does not bring back the
    // old text.
    EXPECT_EQ(a.str(), "abc");
}

TEST_F(FieldEntry, EscWithoutPermissionOnlyClicks) {
    one_field("*****");
    // Esc without IO_AllowEscape and the unassigned F1 are both refused with a click, and the run
    // goes on until End returns 0.
    keys({k::Esc, k::F(1), k::End});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(clicks(), 2);
}

TEST_F(FieldEntry, MovingBetweenFields) {
    struct { platform::Key key; int to; } cases[] = {
        {k::Tab, 2}, {k::Enter, 2}, {k::CtrlRight, 2}, {ShiftTab, 3}, {k::CtrlLeft, 3},
        {k::Up, 4}, {k::Down, 5},
    };
    for (const auto& c : cases) {
        reset_unit();
        bb::PString<255> t[5];
        IO_SetFields(5);
        // The exits come in the order Up 4, Down 5, left 3 and right 2. Each leads to a different
        // field, so a mix-up of two directions would show in current_field.
        IO_DefineStr(1, 4, 5, 3, 2, 1, 1, t[0], "*");
        for (int i = 2; i <= 5; ++i) IO_DefineStr(i, 0, 0, 0, 0, 1, i, t[i - 1], "*");
        keys({c.key, k::End});
        run();
        EXPECT_EQ(field_unit.current_field, c.to) << c.to;
    }
}

TEST_F(FieldEntry, ExitFieldZeroEndsTheFormWithStatusZero) {
    IO_SetFields(2);
    // Tab's exit is the last of the four and the only one that is 0, so Tab has to end the run by
    // itself; no End is queued.
    IO_DefineStr(1, 2, 2, 2, 0, 3, 6, a, "***");
    IO_DefineStr(2, 1, 1, 1, 1, 3, 8, b, "***");
    IO_AllowEscape(true);
    text("ab");
    keys({k::Tab});
    // Escape is allowed, yet the status is 0: leaving through an exit of 0 is a normal end, unlike
    // the 1 that Esc gives. The current field stays 1.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(a.str(), "ab");
    EXPECT_EQ(field_unit.current_field, 1);
}

TEST_F(FieldEntry, ColoursOfTheCurrentAndTheOtherFields) {
    two_fields("*****", "*****");
    keys({k::End});
    run();
    EXPECT_EQ(cell(3, 6).attr, 0x1F);
    EXPECT_EQ(cell(3, 8).attr, 0x71);
    // The new current pair, 14 on 0, gives 0x0E and the other pair, 7 on 1, gives 0x17. After the
    // Tab field 2 is the current one, so both fields must be drawn again in swapped roles.
    IO_SetColors(14, 0, 7, 1, 15, 4);
    keys({k::Tab, k::End});
    run();
    EXPECT_EQ(cell(3, 6).attr, 0x17);
    EXPECT_EQ(cell(3, 8).attr, 0x0E);
}

TEST_F(FieldEntry, MovingToAnotherFieldTurnsInsertOff) {
    two_fields(std::string(60, '*'), std::string(30, '!'));
    keys({k::Ins, k::Tab, k::End});
    run();
    EXPECT_FALSE(field_unit.insert_mode);
    EXPECT_EQ(platform::screen().cursor_start(), 6);
    EXPECT_EQ(clicks(), 1);   // a field change clicks
}

TEST_F(FieldEntry, EachFieldKeepsItsCursor) {
    two_fields("*****", "*****");
    text("ab");
    keys({k::Tab});
    text("xyz");
    // Back in field 1 the cursor is still at position 3, so "c" completes "abc". In the same way
    // "!" later lands at position 4 of field 2.
    keys({k::Tab});
    text("c");
    keys({k::Tab});
    text("!");
    keys({k::End});
    run();
    EXPECT_EQ(a.str(), "abc");
    EXPECT_EQ(b.str(), "xyz!");
}

TEST_F(FieldEntry, StateSurvivesBetweenRuns) {
    two_fields("*****", "*****");
    // Ins has to come after Tab, since a field change turns insert mode off. End itself resets
    // nothing, so the next run starts in field 2 with insert still on.
    keys({k::Tab, k::Ins, k::End});
    run();
    text("q");
    keys({k::End});
    run();
    EXPECT_EQ(b.str(), "q");
    EXPECT_TRUE(field_unit.insert_mode);
    EXPECT_EQ(field_unit.current_field, 2);
}

TEST_F(FieldEntry, AltDClearsOneFieldAndAltEClearsAll) {
    a = "hello";
    b = "world";
    two_fields("*****", "*****");
    // Right moves the cursor to position 2 first, so that the later check of position 1 proves
    // Alt-D moved it home.
    keys({k::Tab, k::Right, platform::alt_key('d'), k::End});
    run();
    EXPECT_EQ(a.str(), "hello");
    EXPECT_EQ(b.str(), "");
    EXPECT_EQ(field_unit.fields[2]->cursor_pos, 1);
    EXPECT_EQ(row(8).substr(2, 5), "_____");

    // Field 2 was emptied above, so it gets new text; otherwise Alt-E would have nothing to clear
    // there.
    b = "again";
    const int before = clicks();
    keys({platform::alt_key('e'), k::End});
    run();
    EXPECT_EQ(a.str(), "");
    EXPECT_EQ(b.str(), "");
    EXPECT_EQ(field_unit.current_field, 1);
    // Alt-E goes from field 2 back to field 1 but, unlike a Tab, makes no click. The attributes
    // below show that both fields were redrawn for the change.
    EXPECT_EQ(clicks(), before);
    EXPECT_EQ(cell(3, 6).attr, 0x1F);
    EXPECT_EQ(cell(3, 8).attr, 0x71);
}

TEST_F(FieldEntry, ClickDisabledStillPauses) {
    two_fields("###", "###");
    IO_SetBeep(false);
    text("x");            // refused
    keys({k::Tab, k::End});
    const auto t0 = platform::monotonic_ms();
    run();
    // The refused "x" and the field change each count as a click. With the beep off no tone
    // sounds, but the two pauses still take 300 ms together.
    EXPECT_EQ(platform::monotonic_ms() - t0, 300);
    EXPECT_EQ(clicks(), 0);
}

TEST_F(FieldEntry, TheMouseMovesBetweenFieldsAndAborts) {
    two_fields("*****", "*****");
    IO_AllowEscape(true);
    mouse_startup();
    bbtest::mouse_script_buttons(1);   // left click: next field
    bbtest::mouse_script_buttons(0);
    text("m");
    keys({k::End});
    const auto t0 = platform::monotonic_ms();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(b.str(), "m");
    EXPECT_GE(platform::monotonic_ms() - t0, 300);   // the button's pause and the click

    // The run before ended in field 2, and that is where the move starts. The exits of field 2 all
    // lead to field 1.
    on_first_block([] { bbtest::mouse_script_move(0, -16); });   // up: field 1
    later(k::End);
    run();
    EXPECT_EQ(field_unit.current_field, 1);

    bbtest::mouse_script_buttons(2);   // right button: abort
    bbtest::mouse_script_buttons(0);
    // The right button gives the same status as Esc, and escape was allowed above.
    EXPECT_EQ(run(), 1);
}

TEST_F(FieldEntry, AMessageIsShownAndTheScreenUnderItRestored) {
    two_fields("*****", "*****");
    // An x of 0 asks for centring: five letters on 80 columns start in column 37, which is seven
    // dots into the row of dots written from column 30.
    IO_DefineMsg(1, 0, 20, "Hello");
    IO_DefineMsg(2, 5, 21, "World");
    write_at(30, 20, 2, 0, std::string(20, '.'));
    const auto now = platform::monotonic_ms();
    // The keys arrive one and two seconds later, so the editor has to wait with the message of
    // field 1 on the screen, and the check below can see it.
    bbtest::keyboard_push_at(now + 1000, k::Tab);
    bbtest::keyboard_push_at(now + 2000, k::End);
    on_first_block([] {
        EXPECT_EQ(row(20).substr(29, 20), ".......Hello........");
        EXPECT_EQ(cell(37, 20).attr, 0x4E);
    });
    run();
    EXPECT_EQ(row(20).substr(29, 20), std::string(20, '.'));
    // Both the characters and their attribute (2 on 0) come back when Tab leaves field 1, so the
    // unit must have saved what lay under the message.
    EXPECT_EQ(cell(37, 20).attr, 0x02);
    EXPECT_EQ(row(21).substr(4, 5), "World");   // the current field's message stays
    // The computed column is stored in place of the 0.
    EXPECT_EQ(field_unit.fields[1]->msg_x, 37);
}

TEST_F(FieldEntry, ResetFieldsRestoresTheStartValuesButNotTheColours) {
    two_fields("*", "*");
    IO_AllowEscape(true);
    IO_SetBeep(false);
    IO_SetColors(1, 2, 3, 4, 5, 6);
    // The settings above and these keys move the flags, the current field and the colours away
    // from their start values, so that the checks below can tell a reset from no change.
    keys({k::Tab, k::Ins, k::End});
    run();
    IO_ResetFields();
    EXPECT_FALSE(field_unit.operative);
    EXPECT_FALSE(field_unit.escape_allowed);
    EXPECT_TRUE(field_unit.click_enabled);
    EXPECT_FALSE(field_unit.insert_mode);
    EXPECT_FALSE(field_unit.drawn);
    EXPECT_EQ(field_unit.current_field, 1);
    EXPECT_EQ(field_unit.field_count, 0);
    EXPECT_EQ(field_unit.active.bg, 2);
    EXPECT_EQ(field_unit.fields[1], nullptr);
}

TEST_F(FieldEntry, FortyFieldsAreAllowed) {
    bb::PString<255> t[40];
    IO_SetFields(40);
    // Odd fields stand in column 1 and even ones in column 41, two to a row, so field 40 is in row
    // 20. Each Tab leads to the next field, and the last exit is 0.
    for (int i = 1; i <= 40; ++i)
        IO_DefineStr(static_cast<std::uint8_t>(i), 0, 0, 0, static_cast<std::uint8_t>(i == 40 ? 0 : i + 1),
                     static_cast<std::uint8_t>(1 + (i - 1) % 2 * 40), static_cast<std::uint8_t>(1 + (i - 1) / 2),
                     t[i - 1], "**");
    // The letters repeat after 26, so field 40 (i = 39, 39 % 26 = 13) gets "N". Its Tab ends the
    // run, so no End is needed.
    for (int i = 0; i < 40; ++i) keys({ch(static_cast<char>('A' + i % 26)), k::Tab});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(t[39].str(), "N");
    EXPECT_EQ(row(20).substr(40, 2), "N_");
}

TEST_F(FieldEntry, MonochromeDefaults) {
    // The default colours depend on the adapter, so it is chosen first, then the screen is
    // started, then the field unit.
    bbtest::video_use_adapter(platform::VideoAdapter::mda);
    screen_startup();
    field_entry_startup();
    EXPECT_EQ(field_unit.active.fg, 0);
    EXPECT_EQ(field_unit.active.bg, 7);
    EXPECT_EQ(field_unit.inactive.fg, 7);
    EXPECT_EQ(field_unit.inactive.bg, 0);
    EXPECT_EQ(field_unit.message.fg, 15);
    EXPECT_EQ(field_unit.message.bg, 0);
    bbtest::video_use_adapter(platform::VideoAdapter::vga);
    screen_startup();
    IO_SetColors(15, 1, 1, 7, 14, 4);
    field_entry_startup();
    EXPECT_EQ(field_unit.active.fg, 15);
}

// ---- fatal errors: run in a forked child, which reports row 12 at exit ----

std::int64_t child_start = 0;

// A fatal error exits instead of returning, so the state is printed from an exit handler. It goes
// to stderr, which is what EXPECT_EXIT matches. Index 11 is screen row 12, and key tells whether a
// key is still unread.
void report_screen() {
    const auto& s = platform::screen();
    std::fprintf(stderr, "row12=[%s] attr=%02X key=%d waited=%lld\n", s.row_text(11).c_str(), s.at(0, 11).attr,
                 platform::key_available() ? 1 : 0,
                 static_cast<long long>(platform::monotonic_ms() - child_start));
}

void prepare_child(std::int64_t key_after_ms) {
    // The row is filled with "X" in another colour, so the report shows how far the message
    // reaches and that its attribute was really written.
    write_at(1, 12, 15, 1, std::string(80, 'X'));
    child_start = platform::monotonic_ms();
    // The fatal error waits for a key, so without this one the child would not end.
    bbtest::keyboard_push_at(child_start + key_after_ms, ch('k'));
    std::atexit(report_screen);
}

std::string escape_regex(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Messages and report contain brackets and dots that must match literally in the regular
        // expression.
        if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// A message overwrites the start of the row and leaves the rest: "Aborting" is followed by 72 X.
// The message may be at most 80 long, or the subtraction wraps around.
std::string expected_report(const std::string& msg, int waited = 0) {
    return escape_regex("row12=[" + msg + std::string(80 - msg.size(), 'X') + "] attr=70 key=1 waited=" +
                        std::to_string(waited));
}

// The heap the field unit takes its fields from, made to refuse in a death
// test's child: the global nothrow new of this test program.
bool heap_refuses = false;

}  // namespace

// A replacement of a global operator new cannot stand inside a namespace, so the unnamed one is
// closed before it and opened again after it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (heap_refuses) return nullptr;
    // The function is noexcept, so an exception from the ordinary new must become a null pointer
    // here; let out, it would terminate the program.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using FieldEntryDeathTest = FieldEntry;

TEST_F(FieldEntryDeathTest, EachFatalErrorShowsItsMessageAndExitsWithZero) {
    struct Case {
        std::function<void()> run;
        std::string message;
    };
    bb::PString<255> t;
    // Some cases carry two mistakes to pin the order of the checks: first the id, then the exits,
    // then the position. Field 3 of 2 with exit 9 and column 0 gives error 4, and exit 3 with
    // column 0 gives error 5. A number without a message of its own, such as 12, gives "Aborting".
    const Case cases[] = {
        {[] { IO_SetFields(0); }, "Fatal Error 1: Invalid value of 0 in IO_SetFields with a MaxInputFields of 40"},
        {[] { IO_SetFields(41); }, "Fatal Error 1: Invalid value of 41 in IO_SetFields with a MaxInputFields of 40"},
        {[] { heap_refuses = true; IO_SetFields(2); },
         "Fatal Error 2 : Insufficient Memory on Heap. Available 0. Required 528"},
        {[&] { IO_DefineStr(1, 0, 0, 0, 0, 1, 1, t, "*"); }, "Fatal Error 3 : Define IO_Setfields before IO_DefineStr"},
        {[&] { IO_SetFields(2); IO_DefineStr(3, 0, 0, 0, 0, 1, 1, t, "*"); },
         "Fatal Error 4 : IO_DefineStr ID: 3 out of range"},
        {[&] { IO_SetFields(2); IO_DefineStr(0, 0, 0, 0, 0, 1, 1, t, "*"); },
         "Fatal Error 4 : IO_DefineStr ID: 0 out of range"},
        {[&] { IO_SetFields(2); IO_DefineStr(3, 9, 0, 0, 0, 0, 0, t, "*"); },   // the id is checked first
         "Fatal Error 4 : IO_DefineStr ID: 3 out of range"},
        {[&] { IO_SetFields(2); IO_DefineStr(2, 0, 0, 0, 3, 1, 1, t, "*"); },
         "Fatal Error 5 : Invalid exit field defined in IO_DefinStr ID: 2"},
        {[&] { IO_SetFields(2); IO_DefineStr(1, 0, 3, 0, 0, 0, 1, t, "*"); },
         "Fatal Error 5 : Invalid exit field defined in IO_DefinStr ID: 1"},
        {[&] { IO_SetFields(2); IO_DefineStr(1, 0, 0, 0, 0, 0, 1, t, "*"); },
         "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: 1"},
        {[&] { IO_SetFields(2); IO_DefineStr(2, 0, 0, 0, 0, 81, 1, t, "*"); },
         "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: 2"},
        {[&] { IO_SetFields(2); IO_DefineStr(2, 0, 0, 0, 0, 1, 26, t, "*"); },
         "Fatal Error 6 : Invalid X or Y value defined in IO_DefineStr ID: 2"},
        {[] { IO_DefineMsg(1, 1, 1, "m"); }, "Fatal Error 7 : Define IO_Setfields before IO_DefineMsg"},
        {[] { IO_SetFields(2); IO_DefineMsg(3, 1, 1, "m"); }, "Fatal Error 8 : IO_DefineMsg ID: 3 out of range"},
        {[] { IO_SetFields(2); IO_DefineMsg(1, 81, 1, "m"); },
         "Fatal Error 9 : Invalid X or Y value defined in IO_DefineMsg ID: 1"},
        {[] { IO_SetFields(2); IO_DefineMsg(2, 1, 0, "m"); },
         "Fatal Error 9 : Invalid X or Y value defined in IO_DefineMsg ID: 2"},
        {[] { IO_ResetFields(); }, "Fatal Error 10 : Only use IO_ResetFields after IO_Setfields"},
        {[] { IO_SetFields(1); IO_ResetFields(); IO_ResetFields(); },
         "Fatal Error 10 : Only use IO_ResetFields after IO_Setfields"},
        {[] { IO_SetFields(1); IO_SetFields(1); },
         "Fatal Error 11 : IO_Setfields already operative, reset with IO_Resetfields"},
        {[] { io_fatal(12, 7); }, "Aborting"},
    };
    for (const auto& c : cases) {
        // The statement runs in a child process, so the operative unit and heap_refuses do not
        // carry over to the next case.
        EXPECT_EXIT(
            {
                prepare_child(0);
                c.run();
            },
            ::testing::ExitedWithCode(0), expected_report(c.message))
            << c.message;
    }
}

TEST_F(FieldEntryDeathTest, AFatalErrorWaitsForAKeyAndLeavesItUnread) {
    EXPECT_EXIT(
        {
            prepare_child(5000);
            IO_SetFields(0);
        },
        ::testing::ExitedWithCode(0),
        expected_report("Fatal Error 1: Invalid value of 0 in IO_SetFields with a MaxInputFields of 40", 5000));
}

TEST_F(FieldEntry, DefineMsgAcceptsCentredAndScreenPositions) {
    IO_SetFields(1);
    // Row 25 and column 80 are the last valid values, and an x of 0 is valid as the request to
    // centre; column 81 and row 0 are fatal error 9.
    IO_DefineMsg(1, 0, 25, "centred");
    IO_DefineMsg(1, 80, 1, "edge");
    EXPECT_EQ(field_unit.fields[1]->msg_x, 80);
}

}  // namespace
