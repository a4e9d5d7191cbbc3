/*
 * Checks the rules that turn scores and names into levels and fixed-width text, and the shape of
 * the welcome title. They are called directly, with no file or caller set up. The tables lean
 * towards edges: both sides of a threshold, text too wide for its column, and bytes above ASCII.
 */
#include <gtest/gtest.h>

#include "game/game_flow.h"
#include "game/text_rules.h"

using namespace game;

TEST(Level, TenThresholdsStrictlyAbove) {
    // Each threshold is the last score of the lower level: 99 is still 0, 99.5 is already 1.
    // Negative scores stay at 0.
    struct Case { double score; int level; } cases[] = {
        {-50, 0}, {0, 0}, {99, 0}, {99.5, 1}, {100, 1}, {299, 1}, {300, 2}, {499, 2}, {500, 3}, {749, 3},
        {750, 4}, {999, 4}, {1000, 5}, {1499, 5}, {1500, 6}, {1999, 6}, {2000, 7}, {2999, 7}, {3000, 8},
        {3999, 8}, {4000, 9}, {4999, 9}, {5000, 10}, {1e9, 10},
    };
    for (const auto& c : cases) EXPECT_EQ(level_for_score(c.score), c.level) << c.score;
}

TEST(ScoreText, RoundedRightAlignedInSeven) {
    // Seven is a minimum width, so eight digits are shown in full. 2.5 rounds up to 3, not to the
    // even 2, and -0.4 loses its minus sign.
    struct Case { double score; const char* text; } cases[] = {
        {0, "      0"}, {120, "    120"}, {9999999, "9999999"}, {12345678, "12345678"},
        {2.5, "      3"}, {-0.4, "      0"}, {-25, "    -25"},
    };
    for (const auto& c : cases) EXPECT_EQ(score_text(c.score), c.text) << c.score;
}

TEST(PaddedName, CutAndPaddedTo25) {
    EXPECT_EQ(padded_name("SYSOP").view(), "SYSOP                    ");
    EXPECT_EQ(padded_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123").view(), "ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(padded_name("").view(), std::string(25, ' '));
    // Only the end is trimmed; leading and inner spaces stay.
    EXPECT_EQ(trim_trailing_spaces(" JOHN  SMITH   "), " JOHN  SMITH");
    // The byte E1 is not a letter to this rule and stays unchanged.
    EXPECT_EQ(upcase("smith, j\xE1r"), "SMITH, J\xE1R");
}

TEST(WelcomeTitle, TwoBlocksOfSevenShadedStrokes) {
    const auto lines = welcome_title_lines();
    ASSERT_EQ(lines.size(), 14u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        // A blank line gives npos, which passes the lower bound but fails the upper one.
        const std::size_t indent = l.find_first_not_of(' ');
        if (i < 7) {
            EXPECT_GE(indent, 11u) << i;
            EXPECT_LE(indent, 14u) << i;
        } else {
            EXPECT_GE(indent, 25u) << i;
            EXPECT_LE(indent, 27u) << i;
        }
        EXPECT_LE(l.size(), 80u) << i;
        // every stroke: one light shade, then at least one full block
        const std::string body = i == 13 ? l.substr(0, l.size() - 5) : l;
        // The last line carries the five characters " v2.0", which are no strokes and are cut off
        // before this scan.
        for (std::size_t k = 0; k < body.size(); ++k) {
            const char c = body[k];
            if (c == '\xB0') {
                // Fatal, so a shade that ends the line stops the test before the next character is
                // read.
                ASSERT_LT(k + 1, body.size()) << i;
                EXPECT_EQ(body[k + 1], '\xDB') << i << ":" << k;
            } else if (c == '\xDB') {
                EXPECT_TRUE(body[k - 1] == '\xDB' || body[k - 1] == '\xB0') << i << ":" << k;
            } else {
                EXPECT_EQ(c, ' ') << i << ":" << k;
            }
        }
    }
    EXPECT_TRUE(lines[13].ends_with("\xDB v2.0"));
}
