/*
 * Checks the wording of the activity log's lines and the bytes that reach its file. The text tests
 * call the line builders directly, mostly with names padded to full width. The file tests work in
 * a scratch directory and close the log before reading it back, so they compare a finished file.
 * Opening it again between two lines tells appending from starting over.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "game/activity_log.h"
#include "game_test_util.h"

using namespace game;
using gametest::padded;

TEST(DateText, WeekdayMonthDayYear) {
    struct Case { int y, m, d; const char* text; } cases[] = {
        {1989, 10, 5, "Thursday October 5, 1989"},
        {1990, 3, 7, "Wednesday March 7, 1990"},
        {2026, 12, 22, "Tuesday December 22, 2026"},
        {2027, 1, 31, "Sunday January 31, 2027"},
        {2000, 2, 29, "Tuesday February 29, 2000"},
    };
    for (const auto& c : cases) EXPECT_EQ(date_text(platform::make_date_time(c.y, c.m, c.d)), c.text);
}

TEST(LogLines, TheFiveKinds) {
    EXPECT_EQ(separator_line(), std::string(79, '*'));
    EXPECT_EQ(game_start_line("Thursday October 5, 1989", padded("JOHN SMITH")),
              "Thursday October 5, 1989   JOHN SMITH plays Brainbrawl!");
    EXPECT_EQ(attack_line(padded("JOHN SMITH"), padded("JANE DOE")), "JOHN SMITH attacked JANE DOE!");
    EXPECT_EQ(drained_line(padded("JOHN SMITH"), "JANE DOE"), "JOHN SMITH drained 25 points from JANE DOE!");
    EXPECT_EQ(attack_failed_line(padded("JOHN SMITH")), "JOHN SMITH'S attack failed!");
    // Trailing padding goes, but the leading blank and both inner blanks stay.
    EXPECT_EQ(attack_line(padded(" A  B"), padded("C")), " A  B attacked C!");
}

TEST(LogFile, NewLogBeginsWithASeparatorAndAppendsCrLf) {
    gametest::ScratchDir dir;
    open_activity_log();
    log_line("first");
    close_activity_log();
    open_activity_log();
    log_line("second");
    close_activity_log();
    EXPECT_EQ(gametest::file_bytes("BRNBRWL.LOG"), std::string(79, '*') + "\r\nfirst\r\nsecond\r\n");
    // The log is made under another name and only then named, so no node
    // appends ahead of its separator; nothing of that is left behind.
    int files = 0;
    // BRNBPLYR.DAT is left out of the count, so the one file expected is the log itself.
    for (const auto& e : std::filesystem::directory_iterator(".")) files += e.path().filename() != "BRNBPLYR.DAT";
    EXPECT_EQ(files, 1);
}

TEST(LogFile, ExistingLogUnderAnotherCaseIsAppendedTo) {
    gametest::ScratchDir dir;
    { std::ofstream("brnbrwl.log", std::ios::binary) << "old\r\n"; }
    open_activity_log();
    log_line("new");
    close_activity_log();
    // The line landed in the lowercase file with no separator ahead of it, as the log already
    // existed.
    EXPECT_EQ(gametest::file_bytes("brnbrwl.log"), "old\r\nnew\r\n");
}
