// The screen toolkit on the text screen's cells: frames, centring, fills,
// strips, adapters and the CGA retrace wait, cursor shapes, beep, and the
// text and number utilities.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maint/screen_toolkit.h"
#include "platform/clock.h"
#include "platform/speaker.h"
#include "platform/text_screen.h"
#include "platform/video_bios.h"
#include "tests/support/devices.h"

namespace {

using namespace maint;

// Takes 1-based positions, as the toolkit's own calls do, and converts them for the 0-based text
// screen.
platform::Cell cell(int col, int row) { return platform::screen().at(col - 1, row - 1); }

class Toolkit : public ::testing::Test {
protected:
    // The adapter is chosen before screen_startup, which sets the toolkit's adapter type, video
    // segment and snow flag from it. The read counter is cleared after startup so that a test
    // counts its own reads only.
    void SetUp() override {
        platform::screen().resize(25);
        platform::screen().clear(0x07);
        bbtest::video_use_adapter(platform::VideoAdapter::vga);
        bbtest::video_script_status({});
        screen_startup();
        bbtest::cga_reset_status_reads();
        bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 10));
        bbtest::speaker_use_script();
        bbtest::speaker_clear();
    }
    // Those settings are globals and some tests switch adapters, so startup is run again on the
    // VGA for whatever test comes next.
    void TearDown() override {
        bbtest::video_use_adapter(platform::VideoAdapter::vga);
        screen_startup();
        bbtest::use_real_clock();
    }
};

// Expected characters for one style: the four corners, then the horizontal and the vertical side.
struct FrameCase {
    int style;
    std::uint8_t tl, tr, bl, br, h, v;
};

TEST_F(Toolkit, FrameStylesDrawCornersAndSides) {
    // Styles 0 to 4 select a set of line characters, with 0 meaning spaces. Other values, such as
    // 7 and 65, are themselves the character used for corners and sides.
    const FrameCase cases[] = {
        {0, 32, 32, 32, 32, 32, 32},        {1, 218, 191, 192, 217, 196, 179},
        {2, 201, 187, 200, 188, 205, 186},  {3, 214, 183, 211, 189, 196, 186},
        {4, 213, 184, 212, 190, 205, 179},  {7, 7, 7, 7, 7, 7, 7},
        {65, 65, 65, 65, 65, 65, 65},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style));
        platform::screen().clear(0x07);
        draw_frame(10, 5, 20, 9, 14, 1, c.style);
        // Foreground 14 on background 1 gives 1 * 16 + 14 = 0x1E.
        EXPECT_EQ(cell(10, 5), (platform::Cell{c.tl, 0x1E}));
        EXPECT_EQ(cell(20, 5), (platform::Cell{c.tr, 0x1E}));
        EXPECT_EQ(cell(10, 9), (platform::Cell{c.bl, 0x1E}));
        EXPECT_EQ(cell(20, 9), (platform::Cell{c.br, 0x1E}));
        for (int col = 11; col <= 19; ++col) {
            EXPECT_EQ(cell(col, 5), (platform::Cell{c.h, 0x1E})) << col;
            EXPECT_EQ(cell(col, 9), (platform::Cell{c.h, 0x1E})) << col;
        }
        for (int row = 6; row <= 8; ++row) {
            EXPECT_EQ(cell(10, row), (platform::Cell{c.v, 0x1E})) << row;
            EXPECT_EQ(cell(20, row), (platform::Cell{c.v, 0x1E})) << row;
        }
        EXPECT_EQ(cell(15, 7), (platform::Cell{' ', 0x07}));   // a frame leaves the inside alone
        EXPECT_EQ(cell(21, 5), (platform::Cell{' ', 0x07}));
        EXPECT_EQ(cell(10, 10), (platform::Cell{' ', 0x07}));
    }
}

TEST_F(Toolkit, DrawBoxOfTheWholeScreenInStyleZeroPaintsEveryCell) {
    // A different colour and some old text go in first, so a cell that the box missed would show.
    // That includes column 80 of row 25, which must be painted without the screen scrolling.
    platform::screen().clear(0x4F);
    write_at(30, 12, 15, 4, "left over");
    draw_box(1, 1, 80, 25, 9, 1, 0);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(cell(col, row), (platform::Cell{' ', 0x19})) << col << "," << row;
}

TEST_F(Toolkit, DrawBoxFillsTheInside) {
    draw_box(23, 8, 57, 14, 14, 1, 1);
    EXPECT_EQ(cell(23, 8).ch, 218);
    EXPECT_EQ(cell(40, 11), (platform::Cell{' ', 0x1E}));
    // The box ends at column 57, so the next column keeps the cleared attribute.
    EXPECT_EQ(cell(58, 11), (platform::Cell{' ', 0x07}));
}

TEST_F(Toolkit, WriteCentered) {
    // Columns 25 to 55 give 31 places. A text of 15 starts at 25 + (31 - 15) / 2 = 33, and one of
    // 30 starts at 25 because the odd blank goes to the right. A text of 40 is too long and starts
    // at the left edge too.
    struct { int len, start; } cases[] = {{15, 33}, {31, 25}, {40, 25}, {1, 40}, {30, 25}};
    for (const auto& c : cases) {
        platform::screen().clear(0x07);
        write_centered(25, 55, 3, 15, 4, std::string(c.len, 'x'));
        EXPECT_EQ(cell(c.start, 3), (platform::Cell{'x', 0x4F})) << c.len;
        EXPECT_EQ(cell(c.start - 1, 3).ch, ' ') << c.len;
    }
}

// The result is never empty here, even for a count of 0 or below. Callers that want nothing drawn
// can't get it by passing 0.
TEST_F(Toolkit, RepeatCharOutsideOneToEightyGivesOneCopy) {
    EXPECT_EQ(repeat_char(0, '-'), "-");
    EXPECT_EQ(repeat_char(-1, '-'), "-");
    EXPECT_EQ(repeat_char(81, '-'), "-");
    EXPECT_EQ(repeat_char(80, '-'), std::string(80, '-'));
    EXPECT_EQ(repeat_char(3, '='), "===");
}

// The right edge, column 5, lies left of the start. A single cell at column 10 is still painted in
// rows 2 to 4, and nothing beside, above or below it.
TEST_F(Toolkit, FillRegionWithRightBelowLeftWritesOneSpacePerRow) {
    platform::screen().clear(0x07);
    fill_region(10, 2, 5, 4, 15, 4);
    for (int row = 2; row <= 4; ++row) {
        EXPECT_EQ(cell(10, row), (platform::Cell{' ', 0x4F}));
        EXPECT_EQ(cell(11, row).attr, 0x07);
        EXPECT_EQ(cell(9, row).attr, 0x07);
    }
    EXPECT_EQ(cell(10, 1).attr, 0x07);
    EXPECT_EQ(cell(10, 5).attr, 0x07);
}

TEST_F(Toolkit, FillRegionLowersRightToEightyAndSkipsWhenBottomAboveTop) {
    // Column 90 is lowered to 80. Otherwise the ten extra spaces would run on into row 2, which
    // the check on its first cell rules out.
    fill_region(75, 1, 90, 1, 0, 3);
    EXPECT_EQ(cell(75, 1).attr, 0x30);
    EXPECT_EQ(cell(80, 1).attr, 0x30);
    EXPECT_EQ(cell(1, 2).attr, 0x07);
    // With the bottom row above the top row there are no rows to paint, so neither row 4 nor row 5
    // changes.
    fill_region(1, 5, 10, 4, 0, 3);
    EXPECT_EQ(cell(1, 4).attr, 0x07);
    EXPECT_EQ(cell(1, 5).attr, 0x07);
}

TEST_F(Toolkit, WriteAtRunsOnIntoTheNextRowAndLeavesTheCursor) {
    platform::screen().set_cursor(4, 4);
    // Two characters fit in columns 79 and 80 and the other two continue at the start of row 2 in
    // the same colours. The cursor stays where set_cursor put it.
    write_at(79, 1, 14, 0, "ABCD");
    EXPECT_EQ(platform::screen().row_text(0).substr(78), "AB");
    EXPECT_EQ(platform::screen().row_text(1).substr(0, 2), "CD");
    EXPECT_EQ(cell(1, 2).attr, 0x0E);
    EXPECT_EQ(platform::screen().cursor_col(), 4);
    EXPECT_EQ(platform::screen().cursor_row(), 4);
}

// The attribute is background * 16 + foreground, cut to 8 bits. The parts aren't limited
// separately: background 16 gives 256, which leaves 0.
TEST_F(Toolkit, MakeAttr) {
    EXPECT_EQ(make_attr(15, 4), 0x4F);
    EXPECT_EQ(make_attr(0, 7), 0x70);
    EXPECT_EQ(make_attr(7, 8), 0x87);    // background 8 sets the blink bit
    EXPECT_EQ(make_attr(16, 0), 0x10);   // a foreground of 16 spills into the background
    EXPECT_EQ(make_attr(0, 16), 0x00);   // kept to 8 bits
}

TEST_F(Toolkit, SavedStripComesBackCellForCell) {
    write_at(1, 3, 14, 1, "0123456789");
    write_at(1, 4, 15, 4, "abcdefghij");
    // The caller supplies the room: one 16-bit word per cell, here two rows of four. The character
    // is in the low byte and the attribute in the high byte.
    std::uint16_t buf[2 * 4];
    save_screen_strip(3, 3, 6, 4, buf);
    EXPECT_EQ(buf[0], '2' | (0x1E << 8));
    EXPECT_EQ(buf[3], '5' | (0x1E << 8));
    EXPECT_EQ(buf[4], 'c' | (0x4F << 8));   // packed row after row
    // Wipes more than the saved strip, so the columns around it show whether the restore stays
    // within its bounds.
    fill_region(1, 3, 10, 4, 0, 0);
    restore_screen_strip(3, 3, 6, 4, buf);
    EXPECT_EQ(platform::screen().row_text(2).substr(0, 10), "  2345    ");
    EXPECT_EQ(platform::screen().row_text(3).substr(0, 10), "  cdef    ");
    EXPECT_EQ(cell(4, 4).attr, 0x4F);
    // Column 2 is outside the strip and keeps the attribute of the wipe.
    EXPECT_EQ(cell(2, 4).attr, 0x00);
}

struct AdapterCase {
    platform::VideoAdapter adapter;
    int type;
    std::uint16_t segment;
    bool snow;
};

TEST_F(Toolkit, AdapterDetectionAndVideoSegment) {
    // The monochrome EGA has the same type number as the colour one but uses segment 0xB000, so
    // the segment can't be worked out from the type alone. Only the CGA asks for the snow check.
    const AdapterCase cases[] = {
        {platform::VideoAdapter::vga, 4, 0xB800, false},  {platform::VideoAdapter::mcga, 3, 0xB800, false},
        {platform::VideoAdapter::ega, 2, 0xB800, false},  {platform::VideoAdapter::ega_mono, 2, 0xB000, false},
        {platform::VideoAdapter::cga, 1, 0xB800, true},   {platform::VideoAdapter::mda, 0, 0xB000, false},
    };
    for (const auto& c : cases) {
        bbtest::video_use_adapter(c.adapter);
        screen_startup();
        EXPECT_EQ(adapter_type, c.type) << c.type;
        EXPECT_EQ(video_segment, c.segment) << c.type;
        EXPECT_EQ(snow_check, c.snow) << c.type;
    }
}

// With no adapter forced, the headless screen has to give a fixed answer, or results would depend
// on where the tests run.
TEST_F(Toolkit, HeadlessScreenAnswersAsAColourAdapter) {
    bbtest::video_use_adapter(platform::VideoAdapter::from_terminal);
    EXPECT_EQ(platform::video_adapter(), platform::VideoAdapter::vga);
}

TEST_F(Toolkit, OnlyTheCgaPollsTheStatusPortOncePerCell) {
    const platform::VideoAdapter cases[] = {platform::VideoAdapter::vga, platform::VideoAdapter::ega,
                                            platform::VideoAdapter::mcga, platform::VideoAdapter::mda,
                                            platform::VideoAdapter::cga};
    for (auto a : cases) {
        bbtest::video_use_adapter(a);
        screen_startup();
        bbtest::video_script_status({});   // the port shows a vertical retrace: one read a cell
        bbtest::cga_reset_status_reads();
        write_at(1, 1, 7, 0, "0123456789");
        // The box is 10 columns by 4 rows: 24 cells of frame and 16 inside, 40 in total, so no
        // cell is written twice.
        draw_box(1, 2, 10, 5, 7, 1, 2);            // 10 + 10 + 2*2 frame cells, 8*2 inside
        std::uint16_t buf[6];
        save_screen_strip(1, 1, 3, 2, buf);
        restore_screen_strip(1, 1, 3, 2, buf);
        // On the CGA that is 10 for the text, 40 for the box and 6 each for saving and restoring 3
        // by 2 cells, 62 reads. The other adapters must not touch the port.
        const std::uint64_t expect = a == platform::VideoAdapter::cga ? 10 + 24 + 16 + 6 + 6 : 0;
        EXPECT_EQ(bbtest::cga_status_reads(), expect) << static_cast<int>(a);
    }
}

// Bit 0x08 of the port means vertical retrace and bit 0x01 horizontal retrace. A vertical one ends
// the wait at once, even with both bits set as in 0x09. A horizontal one already under way is let
// pass, because too little of it may be left for the write.
TEST_F(Toolkit, RetraceWaitFollowsTheStatusBits) {
    struct { std::vector<std::uint8_t> port; std::uint64_t reads; } cases[] = {
        {{0x08}, 1},                          // vertical retrace: at once
        {{0x00, 0x00, 0x01}, 3},              // wait for the next horizontal retrace
        {{0x01, 0x01, 0x00, 0x00, 0x01}, 5},  // one under way: let it pass first
        {{0x09}, 1},
    };
    for (const auto& c : cases) {
        bbtest::video_script_status(c.port);
        bbtest::cga_reset_status_reads();
        wait_for_retrace();
        EXPECT_EQ(bbtest::cga_status_reads(), c.reads);
    }
    bbtest::video_use_adapter(platform::VideoAdapter::cga);
    screen_startup();
    // The second character begins with the horizontal bit still set from the first, so it waits
    // for that bit to drop and rise again.
    bbtest::video_script_status({0x00, 0x01, 0x01, 0x00, 0x01});
    bbtest::cga_reset_status_reads();
    write_at(1, 1, 7, 0, "ab");   // 2 reads for 'a', 3 for 'b'
    EXPECT_EQ(bbtest::cga_status_reads(), 5u);
    EXPECT_EQ(platform::screen().row_text(0).substr(0, 2), "ab");
}

TEST_F(Toolkit, CursorShapes) {
    // The numbers are scan lines. Monochrome adapters draw the normal cursor at 13 to 14 and
    // colour ones at 6 to 7; the insert cursor starts higher and looks taller. The monochrome EGA
    // goes with the MDA here, not with the colour EGA.
    struct { platform::VideoAdapter a; int normal_s, normal_e, insert_s, insert_e; } cases[] = {
        {platform::VideoAdapter::mda, 13, 14, 9, 14},
        {platform::VideoAdapter::ega_mono, 13, 14, 9, 14},
        {platform::VideoAdapter::vga, 6, 7, 5, 7},
        {platform::VideoAdapter::cga, 6, 7, 5, 7},
    };
    auto& s = platform::screen();
    for (const auto& c : cases) {
        bbtest::video_use_adapter(c.a);
        screen_startup();
        cursor_normal();
        EXPECT_EQ(s.cursor_start(), c.normal_s);
        EXPECT_EQ(s.cursor_end(), c.normal_e);
        EXPECT_FALSE(s.cursor_hidden());
        cursor_insert();
        EXPECT_EQ(s.cursor_start(), c.insert_s);
        EXPECT_EQ(s.cursor_end(), c.insert_e);
        cursor_hidden();
        EXPECT_TRUE(s.cursor_hidden());
        EXPECT_EQ(s.cursor_start() & 0x1F, 14);
        EXPECT_EQ(s.cursor_end(), 0);
    }
}

TEST_F(Toolkit, BeepIsTwoTonesOverAQuarterSecond) {
    const auto t0 = platform::monotonic_ms();
    beep();
    EXPECT_EQ(bbtest::speaker_tones(), (std::vector<int>{800, 600}));
    // The fake clock moves only by the time that beep waits, so the duration can be checked
    // exactly.
    EXPECT_EQ(platform::monotonic_ms() - t0, 250);
}

// The whole text has to be a number, otherwise the result is 0: 12,5 and 12.. fail although they
// start with digits. A point at either end is accepted, and a value too large for a double, such
// as 1e999, also gives 0.
TEST_F(Toolkit, TextToReal) {
    struct { const char* text; double value; } cases[] = {
        {".5", 0.5},   {"-.5", -0.5}, {"12.", 12},  {"12,5", 0}, {"", 0},      {"120", 120},
        {"1e3", 1000}, {"-2.25", -2.25}, {".", 0}, {"abc", 0},  {"1.5e-1", 0.15}, {"-", 0},
        {"12..", 0},   {"1e", 0},     {"1e999", 0}, {"890703", 890703},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(text_to_real(c.text), c.value) << c.text;
}

// Values are limited to the 16-bit range, so 32767 passes and 32768 becomes 0 instead of wrapping
// or stopping at the limit. A 0 therefore can't be told from bad input.
TEST_F(Toolkit, TextToInt) {
    struct { const char* text; int value; } cases[] = {
        {"12a", 0}, {"12", 12}, {"", 0}, {"-5", -5}, {"32767", 32767}, {"-32768", -32768},
        {"32768", 0}, {"99999999999", 0}, {"1.5", 0}, {"-", 0}, {"07", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(text_to_int(c.text), c.value) << c.text;
}

TEST_F(Toolkit, RealAndIntToText) {
    EXPECT_EQ(real_to_text(120.0, 0), "120");
    EXPECT_EQ(real_to_text(119.6, 0), "120");
    EXPECT_EQ(real_to_text(3.14159, 2), "3.14");
    EXPECT_EQ(real_to_text(-2.5, 1), "-2.5");
    EXPECT_EQ(real_to_text(0, 0), "0");
    // Halves round away from zero, 2.5 to 3 and -12.5 to -13, where printf's usual rounding to
    // even would give 2 and -12.
    EXPECT_EQ(real_to_text(2.5, 0), "3");
    EXPECT_EQ(real_to_text(-12.5, 0), "-13");
    // Large values are written out in full, with the digits that the double really holds.
    EXPECT_EQ(real_to_text(1e25, 0), "10000000000000000905969664");
    // The smallest int has no positive counterpart, so code that negates first would overflow. It
    // is written as a difference because 2147483648 alone does not fit in an int.
    EXPECT_EQ(int_to_text(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(int_to_text(42), "42");
}

TEST_F(Toolkit, LeftRightUpperText) {
    EXPECT_EQ(right_text("1989", 2), "89");
    // A text shorter than the requested length comes back whole, without padding.
    EXPECT_EQ(right_text("9", 2), "9");
    EXPECT_EQ(left_text("070389", 2), "07");
    EXPECT_EQ(left_text("0", 2), "0");
    // Only the letters a to z change; the byte 0x84 and the punctuation stay.
    EXPECT_EQ(upper_text("joe bloggs-\x84!"), "JOE BLOGGS-\x84!");
}

}  // namespace
