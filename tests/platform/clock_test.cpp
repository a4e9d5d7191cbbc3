/*
 * Checks the platform's clock calls, first against a fake clock set to chosen moments and then
 * against the real one. The fake clock replaces the source behind the date, the monotonic counter
 * and the BIOS tick count together, so it must be set before they are read. It stays in force for
 * the process until the real clock is put back.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/wait.h"
#include "tests/support/devices.h"

namespace {

class FakeClock : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a fake clock does not leak into later tests.
    void TearDown() override { bbtest::use_real_clock(); }
};

TEST_F(FakeClock, StartsAtTheGivenMomentWithItsWeekday) {
    bbtest::use_fake_clock(platform::make_date_time(2024, 2, 29, 23, 59, 58, 50));
    auto d = platform::now();
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(d.day_of_week, 4);  // a Thursday
    EXPECT_EQ(d.hour, 23);
    EXPECT_EQ(d.minute, 59);
    EXPECT_EQ(d.second, 58);
    EXPECT_EQ(d.hundredths, 50);
}

TEST_F(FakeClock, AdvancingCrossesMidnightAndMonthEnd) {
    bbtest::use_fake_clock(platform::make_date_time(2024, 2, 29, 23, 59, 59, 0));
    std::int64_t m0 = platform::monotonic_ms();
    // 23:59:59.00 plus 1.5 seconds is 00:00:00.50 on 1 March, because 2024 has a 29 February.
    bbtest::advance_fake_clock(1500);
    auto d = platform::now();
    EXPECT_EQ(platform::monotonic_ms() - m0, 1500);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.day_of_week, 5);
    EXPECT_EQ(d.hour, 0);
    EXPECT_EQ(d.second, 0);
    EXPECT_EQ(d.hundredths, 50);
}

TEST_F(FakeClock, BiosTicksCountFromMidnight) {
    struct Case { int h, m, s; std::uint32_t ticks; };
    // The counts follow 1573040 ticks a day, rounded down: one second is 18.2 and gives 18, one
    // minute is 1092.4 and gives 1092.
    const Case cases[] = {
        {0, 0, 0, 0},
        {0, 0, 1, 18},
        {0, 1, 0, 1092},
        {1, 0, 0, 65543},
        {23, 59, 59, 1573021},
    };
    for (const auto& c : cases) {
        bbtest::use_fake_clock(platform::make_date_time(2025, 6, 1, c.h, c.m, c.s));
        EXPECT_EQ(platform::bios_ticks(), c.ticks) << c.h << ":" << c.m << ":" << c.s;
    }
}

TEST_F(FakeClock, RealClockIsBackAfterUse) {
    bbtest::use_fake_clock(platform::make_date_time(1990, 1, 1));
    EXPECT_TRUE(bbtest::fake_clock_in_use());
    bbtest::use_real_clock();
    EXPECT_FALSE(bbtest::fake_clock_in_use());
    EXPECT_GT(platform::now().year, 2000);
}

TEST(RealClock, MonotonicNeverGoesBack) {
    std::int64_t a = platform::monotonic_ms();
    std::int64_t b = platform::monotonic_ms();
    EXPECT_LE(a, b);
    auto d = platform::now();
    EXPECT_GE(d.hundredths, 0);
    EXPECT_LT(d.hundredths, 100);
    EXPECT_LT(platform::bios_ticks(), 1573040u);
}

}  // namespace
