#include "platform/wait.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/support/devices.h"
#include "tests/support/wait_reset.h"

namespace {

class Wait : public ::testing::Test {
protected:
    void SetUp() override {
        bbtest::wait_reset();
        bbtest::use_fake_clock(platform::make_date_time(2025, 1, 1, 12));
    }
    void TearDown() override {
        bbtest::wait_reset();
        bbtest::use_real_clock();
    }
};

TEST_F(Wait, TimeoutAdvancesTheFakeClock) {
    std::int64_t t0 = platform::monotonic_ms();
    EXPECT_FALSE(platform::wait_for_input(2500));
    EXPECT_EQ(platform::monotonic_ms() - t0, 2500);
}

TEST_F(Wait, SleepAdvancesTheFakeClock) {
    std::int64_t t0 = platform::monotonic_ms();
    platform::sleep_ms(3000);
    EXPECT_EQ(platform::monotonic_ms() - t0, 3000);
}

// A source that is already ready costs no fake time. Once its id is removed, the same call runs
// into its timeout.
TEST_F(Wait, ReadyCheckEndsTheWaitAtOnce) {
    std::int64_t t0 = platform::monotonic_ms();
    int id = platform::wait_add_check([] { return true; });
    EXPECT_TRUE(platform::wait_for_input(1000));
    EXPECT_EQ(platform::monotonic_ms(), t0);
    platform::wait_remove_check(id);
    EXPECT_FALSE(platform::wait_for_input(1000));
}

TEST_F(Wait, ScriptedSourceBecomesReadyAtItsMoment) {
    // The first function says whether the source is ready, the second when it will be. With that
    // moment known, the fake clock can stop at 700 ms instead of jumping over it to the 5000 ms
    // timeout.
    std::int64_t due = platform::monotonic_ms() + 700;
    platform::wait_add_check([due] { return platform::monotonic_ms() >= due; },
                             [due] { return due; });
    EXPECT_TRUE(platform::wait_for_input(5000));
    EXPECT_EQ(platform::monotonic_ms(), due);
}

TEST_F(Wait, ScriptedSourceDueAfterTheTimeoutDoesNotEndIt) {
    std::int64_t t0 = platform::monotonic_ms();
    std::int64_t due = t0 + 7000;
    platform::wait_add_check([due] { return platform::monotonic_ms() >= due; },
                             [due] { return due; });
    EXPECT_FALSE(platform::wait_for_input(5000));
    EXPECT_EQ(platform::monotonic_ms() - t0, 5000);
    // A timeout of -1 sets no limit. The first wait left the clock at t0 + 5000, so this one moves
    // it the remaining 2000 ms to the due moment.
    EXPECT_TRUE(platform::wait_for_input(-1));
    EXPECT_EQ(platform::monotonic_ms(), due);
}

TEST_F(Wait, BeforeBlockHooksRunOnlyWhenTheWaitBlocks) {
    int runs = 0;
    platform::wait_add_before_block([&runs] { ++runs; });
    // A zero timeout only polls, so the hook must stay silent; the 100 ms wait after it has
    // nothing ready and does block, which makes the count 1.
    platform::wait_for_input(0);
    EXPECT_EQ(runs, 0);
    platform::wait_for_input(100);
    EXPECT_EQ(runs, 1);
    int id = platform::wait_add_check([] { return true; });
    platform::wait_for_input(100);
    EXPECT_EQ(runs, 1);
    platform::wait_remove_check(id);
}

// A hook that lets go of what the others handed over runs after them and
// after the checks, before each sleep of a wait (a check due in the middle
// of it makes two) and of a delay, whichever was registered first; a wait
// that does not sleep runs none. Removed, it runs no more.
TEST_F(Wait, BeforeSleepHooksRunAfterTheOthersAndBeforeEverySleep) {
    std::string order;
    const int last = platform::wait_add_before_sleep_id([&order] { order += 'S'; });
    platform::wait_add_before_block([&order] { order += 'a'; });
    const std::int64_t due = platform::monotonic_ms() + 50;
    platform::wait_add_check([&order] { return order += 'c', false; }, [due] { return due; });
    platform::wait_for_input(100);
    EXPECT_EQ(order, "cacScSc");
    order.clear();
    platform::wait_for_input(0);
    EXPECT_EQ(order, "c");
    order.clear();
    platform::sleep_ms(10);
    EXPECT_EQ(order, "aS");
    order.clear();
    platform::wait_remove_before_block(last);
    platform::wait_for_input(100);
    EXPECT_EQ(order, "cacc");
}

TEST_F(Wait, DescriptorWithDataIsReady) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    platform::wait_add_fd(p[0]);
    // The empty pipe gives no readiness, so this wait times out; the single byte written next is
    // what turns the same call true.
    EXPECT_FALSE(platform::wait_for_input(100));
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_TRUE(platform::wait_for_input(100));
    EXPECT_TRUE(platform::wait_fd_was_ready(p[0]));
    platform::wait_remove_fd(p[0]);
    close(p[0]);
    close(p[1]);
}

// An output descriptor wakes the wait when it has room, and only then.
TEST_F(Wait, OutputDescriptorIsReadyWhenItHasRoom) {
    int p[2];
    // Both ends must be non-blocking: the fill loop ends when write fails on a full pipe, and the
    // drain loop when read fails on an empty one. Blocking ends would hang the test in either
    // loop.
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    std::string filler(4096, '.');
    while (write(p[1], filler.data(), filler.size()) > 0) {
    }
    platform::wait_add_output_fd(p[1]);
    EXPECT_FALSE(platform::wait_for_input(100));
    char buf[65536];
    while (read(p[0], buf, sizeof buf) > 0) {
    }
    EXPECT_TRUE(platform::wait_for_input(100));
    EXPECT_TRUE(platform::wait_fd_was_ready(p[1]));
    // Input interest on the same descriptor stays when output interest goes.
    platform::wait_add_fd(p[0]);
    // p[1] still has room at this point, so the timeout that follows shows its output interest is
    // gone. p[0] stays quiet until the byte is written.
    platform::wait_remove_output_fd(p[1]);
    EXPECT_FALSE(platform::wait_for_input(100));
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_TRUE(platform::wait_for_input(100));
    EXPECT_TRUE(platform::wait_fd_was_ready(p[0]));
    close(p[0]);
    close(p[1]);
}

TEST_F(Wait, ADescriptorClosedBehindTheWaitsBackIsDropped) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    platform::wait_add_fd(p[0]);
    close(p[0]);
    close(p[1]);
    std::int64_t t0 = platform::monotonic_ms();
    // poll() reports a closed descriptor at once, so an entry left in the list would end the wait
    // early or make it spin. The full 300 ms must pass instead.
    EXPECT_FALSE(platform::wait_for_input(300));
    EXPECT_EQ(platform::monotonic_ms() - t0, 300);
}

TEST_F(Wait, EndlessFakeWaitsStopTheTest) {
    // The endless loop runs in the death test's child process, so the parent's clock and idle
    // count are untouched. At 1000 ms a turn, 259,200 turns make exactly three days, which is
    // still allowed; the next one aborts.
    EXPECT_DEATH(
        {
            for (;;) platform::wait_for_input(1000);
        },
        "waits for input that never comes");
    // Ready input, or a fresh fake clock, starts the count again.
    for (int day = 0; day < 4; ++day) {
        // Starting the clock again zeroes the idle count, so four separate days never add up to
        // more than one.
        bbtest::use_fake_clock(platform::make_date_time(2025, 1, 1));
        platform::sleep_ms(24 * 3600 * 1000);
    }
}

// Ready input clears the count of idle fake time: a test may wait days in
// all, as long as something comes in between.
TEST_F(Wait, ReadyInputStartsTheIdleCountAgain) {
    bool ready = false;
    platform::wait_add_check([&] { return ready; });
    for (int day = 0; day < 4; ++day) {
        // Two days are within the three-day limit, but a second round without a reset would reach
        // four and abort. The ready wait below is what clears the count.
        platform::sleep_ms(2 * 24 * 3600 * 1000);
        ready = true;
        EXPECT_TRUE(platform::wait_for_input(1000));
        ready = false;
    }
}

TEST_F(Wait, ResetForgetsSourcesHooksAndTheIdleCount) {
    int blocked = 0;
    platform::wait_add_check([] { return true; }, [] { return std::int64_t{0}; });
    platform::wait_add_before_block([&] { ++blocked; });
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    platform::wait_add_fd(p[0]);
    platform::sleep_ms(2 * 24 * 3600 * 1000);
    blocked = 0;
    bbtest::wait_reset();
    const std::int64_t t0 = platform::monotonic_ms();
    EXPECT_FALSE(platform::wait_for_input(500));
    EXPECT_EQ(platform::monotonic_ms() - t0, 500);
    EXPECT_FALSE(platform::wait_fd_was_ready(p[0]));
    EXPECT_EQ(blocked, 0);
    // Two more days of waiting do not pass the three-day limit.
    platform::sleep_ms(2 * 24 * 3600 * 1000);
    close(p[0]);
    close(p[1]);
}

// Under the real clock: a descriptor that becomes ready wakes the wait, which
// blocks in poll() meanwhile (no busy loop: the process uses next to no CPU).
TEST(WaitReal, BlocksInPollUntilTheDescriptorIsReady) {
    bbtest::wait_reset();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(200000);
        (void)!write(p[1], "x", 1);
        _exit(0);
    }
    platform::wait_add_fd(p[0]);
    clock_t c0 = clock();
    EXPECT_TRUE(platform::wait_for_input(10000));
    clock_t used = clock() - c0;
    EXPECT_LT(used, CLOCKS_PER_SEC / 20);  // CPU used, not elapsed time
    bbtest::wait_reset();
    close(p[0]);
    close(p[1]);
    int st;
    waitpid(child, &st, 0);
}

}  // namespace
