// Emulation tests: bytes into the ANSI console, then the cells and cursor.
#include <gtest/gtest.h>

#include <string>

#include "platform/ansi_console.h"
#include "platform/console.h"
#include "platform/text_screen.h"
#include "tests/support/console_bells.h"

using platform::AnsiConsole;
using platform::Cell;
using platform::TextScreen;

namespace {

// Feeds byte strings to an ANSI console and checks the cells, cursor, attributes and bell count
// that result. Term ties a fresh TextScreen to an AnsiConsole that draws on it; the screen is
// declared first because the console is built from it. Tests stream bytes in with <<, which hands
// each string to write() in one call, then read back through row(), cursor() or single cells. The
// last test goes through the process-wide console and screen instead, so it has to put that shared
// state in order itself.
struct Term {
    TextScreen s;
    AnsiConsole a{s};
    int bells = 0;
    // The callback holds this Term's address, so a Term has to stay where it was built.
    Term() { a.set_bell([this] { ++bells; }); }
    Term& operator<<(std::string_view b) {
        a.write(b);
        return *this;
    }
    // Trailing blanks are cut so that expected rows can be short. Erased cells and written spaces
    // therefore look alike here, and colours are not seen at all.
    std::string row(int r) const {
        std::string t = s.row_text(r);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return t;
    }
    std::pair<int, int> cursor() const { return {s.cursor_col(), s.cursor_row()}; }
};

using Pos = std::pair<int, int>;

}  // namespace

TEST(AnsiConsole, LineFeedKeepsTheColumnAndCarriageReturnGoesHome) {
    Term t;
    t << "x\nabc";
    EXPECT_EQ(t.row(0), "x");
    EXPECT_EQ(t.row(1), " abc");
    EXPECT_EQ(t.cursor(), (Pos{4, 1}));
    t << "\r\nz";
    EXPECT_EQ(t.row(2), "z");
}

TEST(AnsiConsole, HighBytesAreCharactersNeverControls) {
    Term t;
    // The literal is split after \x9B because a hex escape would otherwise swallow the 2. All
    // seven bytes must take a cell, though 9B and 84 are control codes in the 8-bit ANSI set.
    t << "\xC9\xCD\xBB" << "\x9B" "2J" << "\x84";
    EXPECT_EQ(t.row(0), "\xC9\xCD\xBB\x9B" "2J\x84");
    EXPECT_EQ(t.cursor(), (Pos{7, 0}));
}

TEST(AnsiConsole, CursorMoves) {
    struct Case {
        const char* bytes;
        Pos want;
    };
    // Sequences give row;column from 1, while Pos is column, row from 0: 5;10 lands on {9, 4}. A
    // missing or zero parameter counts as 1, moves stop at the screen's edges, and the 14-digit
    // count must clamp, not overflow. The tab from column 78 fills the last two cells and wraps to
    // {0, 1}.
    const Case cases[] = {
        {"\x1b[H", {0, 0}},          {"\x1b[5;10H", {9, 4}},   {"\x1b[5;10f", {9, 4}},
        {"\x1b[;10H", {9, 0}},       {"\x1b[7H", {0, 6}},      {"\x1b[0;0H", {0, 0}},
        {"\x1b[99;99H", {79, 24}},   {"\x1b[10;10H\x1b[A", {9, 8}},
        {"\x1b[10;10H\x1b[3A", {9, 6}}, {"\x1b[10;10H\x1b[20A", {9, 0}},
        {"\x1b[10;10H\x1b[0A", {9, 8}}, {"\x1b[10;10H\x1b[B", {9, 10}},
        {"\x1b[10;10H\x1b[30B", {9, 24}}, {"\x1b[10;10H\x1b[5C", {14, 9}},
        {"\x1b[10;10H\x1b[99C", {79, 9}}, {"\x1b[10;10H\x1b[4D", {5, 9}},
        {"\x1b[10;10H\x1b[99D", {0, 9}}, {"\x1b[3;4H\x1b[s\x1b[20;20H\x1b[u", {3, 2}},
        {"\x1b[u", {0, 0}},           {"\x1b[99999999999999A", {0, 0}},
        {"abc\b\b", {1, 0}},          {"\b", {0, 0}},
        {"ab\tc", {9, 0}},            {"\x1b[1;79H\t", {0, 1}},
    };
    for (const Case& c : cases) {
        Term t;
        t << c.bytes;
        // Skipping the first byte keeps the ESC of a sequence out of the failure message, where a
        // terminal would act on it.
        EXPECT_EQ(t.cursor(), c.want) << c.bytes + 1;
    }
}

TEST(AnsiConsole, TabWritesSpacesUpToTheNextStop) {
    Term t;
    // The tab starts at column 2 and blanks columns 2 to 7, y lands on the stop at 8, and the X's
    // from 9 on survive.
    t << "\x1b[1;1HXXXXXXXXXXXX\x1b[1;3H\ty";
    EXPECT_EQ(t.row(0), "XX      yXXX");
}

TEST(AnsiConsole, EraseDisplayAndLineUseTheCurrentAttribute) {
    struct Case {
        const char* seq;
        const char* row2;  // row 2 (0-based) afterwards; cursor set at row 3, column 5
        const char* row0;
        const char* row4;
        Pos cursor;
    };
    // The cursor's own cell is erased in both directions: from column 4, K leaves 0123 and 1K
    // leaves 56789 behind five blanks. Only 2J moves the cursor, to the top left.
    const Case cases[] = {
        {"\x1b[2J", "", "", "", {0, 0}},
        {"\x1b[J", "0123", "0123456789", "", {4, 2}},
        {"\x1b[0J", "0123", "0123456789", "", {4, 2}},
        {"\x1b[1J", "     56789", "", "0123456789", {4, 2}},
        {"\x1b[K", "0123", "0123456789", "0123456789", {4, 2}},
        {"\x1b[1K", "     56789", "0123456789", "0123456789", {4, 2}},
        {"\x1b[2K", "", "0123456789", "0123456789", {4, 2}},
    };
    for (const Case& c : cases) {
        Term t;
        for (int r = 0; r < 5; ++r) t << "0123456789\r\n";
        t << "\x1b[44m\x1b[3;5H" << c.seq;
        EXPECT_EQ(t.row(2), c.row2) << c.seq + 1;
        EXPECT_EQ(t.row(0), c.row0) << c.seq + 1;
        EXPECT_EQ(t.row(4), c.row4) << c.seq + 1;
        EXPECT_EQ(t.cursor(), c.cursor) << c.seq + 1;
    }
    // row() cannot show colours, so whole cells are compared here: bright yellow (0E) on blue (1)
    // makes 0x1E in the blanks.
    Term t;
    t << "\x1b[1;33;44m\x1b[2J";
    for (int r = 0; r < 25; ++r) EXPECT_EQ(t.s.at(40, r), (Cell{' ', 0x1E}));
}

TEST(AnsiConsole, SelectGraphicRenditionGivesPcAttributes) {
    struct Case {
        const char* seq;
        std::uint8_t attr;
    };
    // ANSI numbers red 1 and blue 4, PC attributes the other way round, so 31 gives 04 and 34
    // gives 01. Bold adds 08 and blink 80. Reverse swaps the two colours but leaves the bold bit
    // in place, so 1;32;7 is 0x28, and it also holds for colours set after it. Concealed text
    // takes the background's colour: 44;8 is 0x11.
    const Case cases[] = {
        {"", 0x07},
        {"\x1b[31m", 0x04},        {"\x1b[32m", 0x02},        {"\x1b[33m", 0x06},
        {"\x1b[34m", 0x01},        {"\x1b[35m", 0x05},        {"\x1b[36m", 0x03},
        {"\x1b[30;47m", 0x70},     {"\x1b[1;31m", 0x0C},      {"\x1b[0;44;33m", 0x16},
        {"\x1b[1;5;37;41m", 0xCF}, {"\x1b[1;31m\x1b[m", 0x07}, {"\x1b[1;31m\x1b[0m", 0x07},
        {"\x1b[7m", 0x70},         {"\x1b[1;32;7m", 0x28},    {"\x1b[7;32m", 0x20},
        {"\x1b[7m\x1b[27m", 0x07}, {"\x1b[8m", 0x00},         {"\x1b[44;8m", 0x11},
        {"\x1b[1;36m\x1b[22m", 0x03}, {"\x1b[5m\x1b[25m", 0x07}, {"\x1b[4m", 0x07},
        {"\x1b[31;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1m", 0x07},  // too many: dropped
    };
    for (const Case& c : cases) {
        Term t;
        t << c.seq << "x";
        EXPECT_EQ(t.s.at(0, 0), (Cell{'x', c.attr})) << c.seq;
        // One column used means the sequence itself drew nothing, even when it was dropped.
        EXPECT_EQ(t.cursor(), (Pos{1, 0})) << c.seq;
    }
}

TEST(AnsiConsole, WrapAndScrollAtTheBottom) {
    Term t;
    // The wrap happens with the 80th character, not when an 81st arrives.
    t << std::string(80, 'a');
    EXPECT_EQ(t.cursor(), (Pos{0, 1}));
    t << "\x1b[25;1H" << "bottom" << "\x1b[1;1Htop" << "\x1b[25;80H" << "Z";
    // the last cell of the screen scrolls at once, like the BIOS does
    EXPECT_EQ(t.row(23), "bottom                                                                         Z");
    EXPECT_EQ(t.row(24), "");
    EXPECT_EQ(t.row(0), "");  // "top" and the a's went up and out
    EXPECT_EQ(t.cursor(), (Pos{0, 24}));
}

TEST(AnsiConsole, WrapOffOverwritesTheLastColumn) {
    for (const char* off : {"\x1b[?7l", "\x1b[=7l", "\x1b[7l"}) {
        Term t;
        // The dots fill columns 0 to 78, then x, y and z all land on column 79 and the last one
        // stays.
        t << off << std::string(79, '.') << "xyz";
        EXPECT_FALSE(t.a.wraps());
        EXPECT_EQ(t.s.at(79, 0).ch, 'z');
        EXPECT_EQ(t.cursor(), (Pos{79, 0}));
        t << "\x1b[?7h" << "q";
        EXPECT_TRUE(t.a.wraps());
        EXPECT_EQ(t.cursor(), (Pos{0, 1}));
    }
}

TEST(AnsiConsole, ScrollBottomKeepsTheRowsBelow) {
    Term t;
    t.a.set_scroll_bottom(22);
    t << "\x1b[24;1Hstatus one\x1b[25;1Hstatus two\x1b[1;1Hfirst";
    // From row 22, 200 characters fill two whole rows and 40 cells of a third. That scrolls twice,
    // leaving full rows at 20 and 21 and the blank old row 21 at 19.
    t << "\x1b[23;1H" << std::string(200, 'x');
    EXPECT_EQ(t.row(23), "status one");
    EXPECT_EQ(t.row(24), "status two");
    EXPECT_EQ(t.row(22), std::string(40, 'x'));
    EXPECT_EQ(t.row(21), std::string(80, 'x'));
    EXPECT_EQ(t.row(19), "");
    EXPECT_EQ(t.cursor(), (Pos{40, 22}));
    // A line feed on a status row moves down but never scrolls the window.
    t << "\x1b[25;1H\n";
    // Row 24 is already the last, so the cursor stays; row 21 unchanged shows that nothing
    // scrolled.
    EXPECT_EQ(t.cursor(), (Pos{0, 24}));
    EXPECT_EQ(t.row(21), std::string(80, 'x'));
}

TEST(AnsiConsole, NothingThatActsIsInterpreted) {
    Term t;
    // key reassignment, with and without quoted strings, and a status report
    t << "\x1b[65;66p" << "\x1b[0;68;\"dir\";13p" << "\x1b[\"a;b\"p" << "\x1b[6n" << "ok";
    EXPECT_EQ(t.row(0), "ok");
    EXPECT_EQ(t.s.at(0, 0).attr, 0x07);
}

TEST(AnsiConsole, BrokenSequencesShowTheirBytes) {
    Term t;
    t << "\x1b" "X";
    EXPECT_EQ(t.row(0), "\x1b" "X");
    // The earlier ESC and X hold columns 0 and 1, so y replaces only the ESC glyph.
    t << "\x1b[1;2\r" << "y";
    EXPECT_EQ(t.row(0), "yX");  // the CR ended the sequence and went home
    Term u;
    u << "\x1b[1;3" << "1m" << "r";  // split across writes
    EXPECT_EQ(u.s.at(0, 0), (Cell{'r', 0x0C}));
    Term v;
    v << "\x1b[2\x9B" << "J";  // a high byte ends the sequence and is shown
    EXPECT_EQ(v.row(0), "\x9BJ");
    // An unclosed quote gives up after a while: later text shows again.
    Term w;
    // The text must still start on row 0, so at most 75 of the 300 q's may be drawn before it.
    w << "\x1b[\"" << std::string(300, 'q') << "after";
    EXPECT_NE(w.row(0).find("after"), std::string::npos) << w.row(0);
    Term x;
    x << "\x1b[" << std::string(300, ';') << "31mz";
    EXPECT_NE(x.row(0).find("z"), std::string::npos);
}

TEST(AnsiConsole, ControlsOtherThanTheFewAreGlyphsAndBellRings) {
    Term t;
    // The NUL is passed as a std::string because a literal would end at it. Like the bell, it
    // takes no cell.
    t << "\x01\x02\a\x7f" << std::string(1, '\0') << "!";
    EXPECT_EQ(t.row(0), "\x01\x02\x7f!");
    EXPECT_EQ(t.bells, 1);
}

TEST(AnsiConsole, SetAttrIsWhatFollowingTextUses) {
    Term t;
    t.a.set_attr(0x4E);
    // Bold is already part of 4E, so 1m changes nothing; the later 0m goes back to 07, not to 4E.
    t << "a\x1b[1m" << "b";
    EXPECT_EQ(t.s.at(0, 0).attr, 0x4E);
    EXPECT_EQ(t.s.at(1, 0).attr, 0x4E);
    t << "\x1b[0m\x1b[32m" << "c";
    EXPECT_EQ(t.s.at(2, 0).attr, 0x02);
}

// Text is taken in runs, eight bytes at a time, and put into cells sixteen
// at a time: whatever the bytes and however they are cut into writes, the
// screen must be what one byte at a time gives (controls and ESC at every
// offset of a word, CP437 bytes above 7F, long lines of text, sequences,
// wrapping, scrolling with rows kept below).
TEST(AnsiConsole, RunsOfTextDrawWhatOneByteAtATimeDraws) {
    // A fixed seed makes each run draw the same bytes, so a failing round can be repeated by its
    // number.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so they are shifted out
        // before the remainders are taken.
        return seed >> 8;
    };
    const char* pieces[] = {"\x1b[1;33m", "\r\n", "\x1b[K", "\x1b[?7l", "\x1b[?7h", "\x1b[5;70H", "\t", "\b",
                            "GRACE HOPPER drained 25 points from ALAN TURING! \xb0\xb1\xb2\xdb"};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        while (bytes.size() < 2000) {
            const std::uint32_t r = next();
            if (r % 7 == 0)
                bytes += pieces[r % 9];
            else if (r % 7 == 1)
                bytes += static_cast<char>(r % 32);             // any control, ESC included
            else
                bytes += static_cast<char>(0x20 + r % 0xE0);    // text, CP437 above 7F too
        }
        Term runs, single;
        runs.a.set_scroll_bottom(22);
        single.a.set_scroll_bottom(22);
        for (std::size_t at = 0; at < bytes.size();) {
            // Cuts of 1 to 90 bytes fall inside sequences as well as text, so parser state has to
            // survive from one write to the next.
            const std::size_t n = std::min<std::size_t>(1 + next() % 90, bytes.size() - at);
            runs << std::string_view(bytes).substr(at, n);
            at += n;
        }
        for (char c : bytes) single.a.put(static_cast<std::uint8_t>(c));
        ASSERT_EQ(runs.s.cells(), single.s.cells()) << "round " << round;
        ASSERT_EQ(runs.cursor(), single.cursor()) << "round " << round;
        // An attribute set after the last drawn character shows in no cell, so it is compared
        // separately.
        ASSERT_EQ(runs.a.attr(), single.a.attr());
    }
}

TEST(Console, WritesThroughTheProcessScreenAndRingsItsBell) {
    // Other code in the process may have drawn here, so the screen is cleared and the cursor sent
    // home first. The closing 0m likewise leaves the shared console at 07.
    platform::screen().clear();
    platform::screen().set_cursor(0, 0);
    bbtest::ConsoleBells bells;
    platform::console_write("\x1b[1;31mHi\a\x1b[0m");
    EXPECT_EQ(platform::screen().at(0, 0), (Cell{'H', 0x0C}));
    EXPECT_EQ(platform::screen().at(1, 0), (Cell{'i', 0x0C}));
    EXPECT_EQ(bells.count(), 1);
    EXPECT_EQ(platform::console().attr(), 0x07);
}
