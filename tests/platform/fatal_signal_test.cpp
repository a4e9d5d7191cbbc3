/*
 * Checks that a fatal signal can be recorded first and raised later as a RuntimeError, either by
 * an explicit take or by the next wait. defer_fatal_signal() stores the signal and its address,
 * and taking it throws once and empties the store. That store outlives a single test, so the
 * fixture clears it on both sides.
 */
#include "platform/fatal_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/runtime_error.h"
#include "platform/wait.h"
#include "tests/support/wait_reset.h"

namespace {

class DeferredFatalSignal : public ::testing::Test {
protected:
    void SetUp() override {
        platform::forget_deferred_fatal_signal();
        bbtest::wait_reset();
    }
    void TearDown() override {
        platform::forget_deferred_fatal_signal();
        bbtest::wait_reset();
    }
};

// One recorded signal at a time, raised once as its run-time error with the
// address it interrupted.
TEST_F(DeferredFatalSignal, BecomesItsRunTimeErrorOnce) {
    struct Case { int sig; int code; };
    const Case cases[] = {{SIGSEGV, 204}, {SIGBUS, 204}, {SIGFPE, 200}, {SIGILL, 204}, {SIGABRT, 204}};
    for (const auto& c : cases) {
        EXPECT_TRUE(platform::defer_fatal_signal(c.sig, 0x1234));
        // The refused call must not overwrite the record either, which the address check below
        // proves: 0x1234, not 0x9999.
        EXPECT_FALSE(platform::defer_fatal_signal(SIGSEGV, 0x9999)) << "the first one stands";
        try {
            platform::take_deferred_fatal_signal();
            ADD_FAILURE() << c.sig << ": nothing raised";
        } catch (const platform::RuntimeError& e) {
            EXPECT_EQ(e.code, c.code) << c.sig;
            EXPECT_EQ(e.address, 0x1234u) << c.sig;
        }
        // The throw has to empty the store, or the next case's first defer would be refused.
        EXPECT_NO_THROW(platform::take_deferred_fatal_signal()) << c.sig;
    }
}

TEST_F(DeferredFatalSignal, EveryWaitTakesItAndAForgottenOneIsGone) {
    platform::watch_deferred_fatal_signals();
    // A timeout of 0 returns at once, so false means no input and nothing pending.
    EXPECT_FALSE(platform::wait_for_input(0));
    platform::defer_fatal_signal(SIGSEGV, 1);
    EXPECT_THROW(platform::wait_for_input(0), platform::RuntimeError);
    EXPECT_FALSE(platform::wait_for_input(0));

    platform::defer_fatal_signal(SIGSEGV, 1);
    platform::forget_deferred_fatal_signal();
    EXPECT_FALSE(platform::wait_for_input(0));
    // a second watch replaces the first
    platform::watch_deferred_fatal_signals();
    platform::watch_deferred_fatal_signals();
    platform::defer_fatal_signal(SIGFPE, 1);
    EXPECT_THROW(platform::wait_for_input(0), platform::RuntimeError);
    EXPECT_FALSE(platform::wait_for_input(0));
}

}  // namespace
