/*
 * Checks how an answer is hidden and partly uncovered, which category a key selects, and how
 * random numbers are drawn. A draw has two steps, the time of day packed into a seed and the seed
 * reduced to a range, so the tests can feed chosen seeds to the second step without a clock. Only
 * the test of fresh_random itself needs the fake clock.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "game/questions.h"
#include "tests/support/devices.h"

using namespace game;

TEST(Masking, LettersStarsDigitsNEverythingElseAsIs) {
    // Only capitals become stars: in "mixed Case" just the C is hidden. Bytes above ASCII pass
    // through unchanged.
    struct Case { const char* answer; const char* shown; } cases[] = {
        {"R.E.M.", "*.*.*."}, {"1984", "NNNN"}, {"THE WHO", "*** ***"}, {"AC/DC", "**/**"},
        {"mixed Case", "mixed *ase"}, {"", ""}, {"\x8E-9", "\x8E-N"},
    };
    for (const auto& c : cases) EXPECT_EQ(masked_answer(c.answer), c.shown) << c.answer;
}

TEST(Revealing, OnlyCharactersInTheirRightPlace) {
    // Compared position by position, with no realignment: one leading space shifts NEW YORK and
    // uncovers no letter. Punctuation shows in any case, and a guess longer than the answer adds
    // nothing.
    struct Case { const char* answer; const char* guess; const char* shown; } cases[] = {
        {"PARIS", "PAROS", "PAR*S"},
        {"PARIS", "PA", "PA***"},
        {"PARIS", "", "*****"},
        {"PARIS", "PARISIAN", "PARIS"},
        {"R.E.M.", "REM", "R.*.*."},
        {"1984", "1985", "198N"},
        {"NEW YORK", " NEW YORK", "*** ****"},
    };
    for (const auto& c : cases) EXPECT_EQ(revealed_answer(c.answer, c.guess), c.shown) << c.answer << "/" << c.guess;
}

TEST(Categories, FilesTitlesAndMessages) {
    // Fatal on failure, because the next lines read through the pointer.
    ASSERT_NE(category_for('1'), nullptr);
    EXPECT_EQ(category_for('1')->file, "TV.DAT");
    EXPECT_EQ(category_for('1')->title, "T.V./Movies");
    EXPECT_EQ(category_for('3')->missing, "GEOG.DAT not found. Aborting...");
    EXPECT_EQ(category_for('5')->file, "MUSIC.DAT");
    EXPECT_EQ(category_for('6'), nullptr);
    EXPECT_EQ(category_for('0'), nullptr);
}

TEST(FreshRandom, SeededFromTheTimeOfDay) {
    const auto t = platform::make_date_time(2026, 12, 22, 10, 30, 15, 42);
    // Hour, minute, second and hundredth take one byte each; this moment gives 169742122.
    EXPECT_EQ(seed_from_time(t), (10u << 24) | (30u << 16) | (15u << 8) | 42u);
    bbtest::use_fake_clock(t);
    const int a = fresh_random(51);
    const int b = fresh_random(51);  // same hundredth: same number
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, draw_from_seed(seed_from_time(t), 51));
    bbtest::use_real_clock();
}

// The random category and its record come from the same moment; every
// category must still reach every one of the 51 records.
TEST(FreshRandom, CategoryAndRecordDrawnAtOneMomentAreIndependent) {
    std::map<int, std::set<int>> records_of;
    for (std::uint32_t m = 0; m < 60; ++m)
        for (std::uint32_t s = 0; s < 60; s += 3)
            for (std::uint32_t c = 0; c < 100; c += 7) {
                // Both draws use one seed. A plain remainder would tie them together: 6 and 51
                // share the factor 3, so each category would reach only 17 of the 51 records.
                const std::uint32_t seed = 10u << 24 | m << 16 | s << 8 | c;
                records_of[draw_from_seed(seed, 6)].insert(draw_from_seed(seed, 51));
            }
    for (int category = 0; category < 6; ++category)
        EXPECT_EQ(records_of[category].size(), 51u) << category;
}

TEST(FreshRandom, EveryOutcomeInRangeAndRoughlyEven) {
    std::map<int, int> seen;
    for (std::uint32_t h = 0; h < 24; ++h)
        for (std::uint32_t m = 0; m < 60; ++m)
            for (std::uint32_t s = 0; s < 60; s += 7)
                for (std::uint32_t c = 0; c < 100; c += 3) ++seen[draw_from_seed(h << 24 | m << 16 | s << 8 | c, 51)];
    // 51 different keys with 0 lowest and 50 highest: every value occurs and none lies outside the
    // range.
    ASSERT_EQ(seen.size(), 51u);
    EXPECT_EQ(seen.begin()->first, 0);
    EXPECT_EQ(seen.rbegin()->first, 50);
    int lo = seen.begin()->second, hi = lo;
    for (auto [k, n] : seen) {
        lo = std::min(lo, n);
        hi = std::max(hi, n);
    }
    // 440640 seeds give about 8640 draws for each value; the gap between the rarest and the
    // commonest must stay below a fifth of the rarest.
    EXPECT_LT(hi - lo, lo / 5);
    // A range of one leaves only 0.
    EXPECT_EQ(draw_from_seed(12345, 1), 0);
}
