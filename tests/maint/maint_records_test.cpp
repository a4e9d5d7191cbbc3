// The texts and keys behind the player screens.
#include <gtest/gtest.h>

#include "maint/player_records.h"
#include "tests/maint/maint_fixtures.h"

using maint_test::player;

// Checks the functions that turn a player record into text or into a sortable date number, without
// any file or screen. The date tests follow one path: typed digits become a cut-off key, a
// record's date becomes a key of the same form, and comparing the two decides whether the record
// stays. The screen tests reuse the same line functions for their expected rows, so the exact
// layouts are pinned here.
TEST(MaintPlayerList, LinePutsEveryColumnUnderItsHeader) {
    std::string line = maint::player_list_line(7, player("BOB", 120, 1989, 7, 3, 4));
    EXPECT_EQ(line, "    7  BOB                                120              4          7-03-89");
    // 1-based columns: name 8, score ends 45, level ends 60, date 70..77.
    EXPECT_EQ(line.substr(7, 3), "BOB");
    EXPECT_EQ(line[44], '0');
    EXPECT_EQ(line[59], '4');
    EXPECT_EQ(line.substr(69, 8), " 7-03-89");
    EXPECT_EQ(line.size(), 77u);
}

TEST(MaintPlayerList, FourDigitNumbersAndLongFieldsKeepOneSpace) {
    // A four-digit record number makes its field six characters wide instead of five, so the name
    // starts at column 9; five digits, as below, move it to column 10.
    std::string line = maint::player_list_line(1234, player("ABCDEFGHIJKLMNOPQRSTUVWXY", 1234567890, 2000, 12, 25, -5));
    // One space of padding shifts the rest of the line one column right.
    EXPECT_EQ(line, "  1234  ABCDEFGHIJKLMNOPQRSTUVWXY    1234567890             -5         12-25-00");
    EXPECT_EQ(maint::player_list_line(12345, player("X", 0, 1990, 1, 1)).substr(0, 10), "  12345  X");
}

TEST(MaintPlayerList, ScoreIsRoundedAndNameShownAsStored) {
    auto padded = player("JOHN SMITH               ", 99.7, 1991, 10, 9);
    std::string line = maint::player_list_line(2, padded);
    // The stored name already carries 15 spaces; the name field is 28 wide, so the ten letters are
    // followed by 18.
    EXPECT_EQ(line.substr(7, 28), "JOHN SMITH" + std::string(18, ' '));
    EXPECT_EQ(line.substr(35, 10), "       100");
}

TEST(MaintPlayerList, LastOnText) {
    // The year shows at most its last two digits: 2000 gives 00, while year 5 gives a single 5
    // with no zero in front.
    struct Case { int y, m, d; const char* text; } cases[] = {
        {1989, 7, 3, " 7-03-89"}, {2000, 12, 25, "12-25-00"}, {2026, 1, 31, " 1-31-26"}, {5, 3, 4, " 3-04-5"}};
    for (const auto& c : cases) EXPECT_EQ(maint::last_on_text(player("A", 0, c.y, c.m, c.d)), c.text) << c.text;
}

TEST(MaintDeleteByDate, CutOffIsTheInputAsYymmdd) {
    EXPECT_EQ(maint::cutoff_digits("070389"), "890703");
    EXPECT_EQ(maint::cutoff_key("070389"), 890703);
    EXPECT_EQ(maint::cutoff_key("ABCDEF"), 0);  // not a number: everything is kept
    EXPECT_EQ(maint::date_key(player("A", 0, 1989, 7, 3)), 890703);
    // Year digits 00 add nothing, so 5 January 2000 gives 1 * 100 + 5 = 105.
    EXPECT_EQ(maint::date_key(player("A", 0, 2000, 1, 5)), 105);
}

TEST(MaintDeleteByDate, RecordsBeforeTheDateGo) {
    // A record stays when its key is not below 890703: 2 July 1989 gives 890702 and goes, 1
    // January 1990 gives 900101 and stays.
    double cut = maint::cutoff_key("070389");
    struct Case { int y, m, d; bool kept; } cases[] = {
        {1989, 7, 3, true},  {1989, 7, 2, false}, {1989, 7, 4, true}, {1988, 12, 31, false},
        {1990, 1, 1, true},  {2000, 6, 1, false},  // year digits 00 count as earlier
        {1999, 12, 31, true}};
    for (const auto& c : cases)
        EXPECT_EQ(maint::kept_by_date(player("A", 0, c.y, c.m, c.d), cut), c.kept) << c.y << "-" << c.m << "-" << c.d;
    // No date key is below zero, so a cut-off of 0 keeps every case.
    for (const auto& c : cases) EXPECT_TRUE(maint::kept_by_date(player("A", 0, c.y, c.m, c.d), 0));
}

TEST(MaintDeleteByDate, ReportLines) {
    EXPECT_EQ(maint::deletion_line(player("BOB", 0, 1989, 7, 3), true), "BOB                          7-03-89 Kept");
    EXPECT_EQ(maint::deletion_line(player("ABCDEFGHIJKLMNOPQRSTUVWXY", 0, 1989, 11, 2), false),
              "ABCDEFGHIJKLMNOPQRSTUVWXY   11-02-89 Deleted");
}

// The comparison includes the length. Names from new_player are padded to 25, so a player entered
// as "deleted" does not match the mark.
TEST(MaintDeleteByRecord, OnlyTheExactNameCountsAsDeleted) {
    EXPECT_TRUE(maint::marked_deleted(player("DELETED", 0, 1990, 1, 1)));
    EXPECT_FALSE(maint::marked_deleted(player("DELETED                  ", 0, 1990, 1, 1)));
    EXPECT_FALSE(maint::marked_deleted(player("deleted", 0, 1990, 1, 1)));
    EXPECT_FALSE(maint::marked_deleted(player("DELETE", 0, 1990, 1, 1)));
}

TEST(MaintNewPlayer, NameInTheDoorsFormPaddedTo25) {
    auto today = platform::make_date_time(1989, 7, 3);
    // Outer spaces are trimmed, the double space becomes one, letters are upper-cased and the
    // control character is dropped, while \x82 stays.
    bb::PlayerRecord r = maint::new_player("  bob  smith-\x82\x1b ", 12.5, 3, today);
    EXPECT_EQ(r.name.view(), "BOB SMITH-\x82              ");
    EXPECT_EQ(r.name.size(), 25u);
    EXPECT_EQ(r.score.to_double(), 12.5);
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ(r.year, 1989);
    EXPECT_EQ(r.month, 7);
    EXPECT_EQ(r.day, 3);
    EXPECT_EQ(r.day_of_week, 1);  // a Monday
    auto b = r.to_bytes();
    // The first stored byte is the length of the name, which counts the padding.
    EXPECT_EQ(b[0], 25);
}
