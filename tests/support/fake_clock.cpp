#include "tests/support/fake_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/devices.h"
#include "platform/wait.h"

namespace bbtest {

namespace {

// A wait for input that never comes would run for ever at full speed under
// this clock; a test doing that stops with a clear message instead.
constexpr std::int64_t idle_limit_ms = 3LL * 24 * 3600 * 1000;

class FakeClock : public platform::Clock {
public:
    void start(const platform::DateTime& d) {
        epoch_ms_ = platform::calendar_ms(d);
        mono_ms_ = 1000000;   // not zero, so "unset" moments stay distinct
        idle_ms_ = 0;
        idle_generation_ = platform::wait_generation();
    }
    platform::DateTime now() override { return platform::from_calendar_ms(epoch_ms_); }
    std::int64_t monotonic_ms() override { return mono_ms_; }
    void advance(std::int64_t ms) {
        if (ms <= 0) return;
        epoch_ms_ += ms;
        mono_ms_ += ms;
    }
    // After each wait: how long it ran, and whether input was ready at its end.
    void waited(std::int64_t ms, bool input_ready) {
        // A reset of the wait sources starts the count again.
        if (idle_generation_ != platform::wait_generation()) {
            idle_generation_ = platform::wait_generation();
            idle_ms_ = 0;
        }
        if (input_ready) {
            idle_ms_ = 0;
            return;
        }
        idle_ms_ += ms;
        if (idle_ms_ > idle_limit_ms) {
            std::fputs("platform wait: three days of fake time went by in waits with no input ready;"
                       " the test waits for input that never comes\n",
                       stderr);
            std::abort();
        }
    }

private:
    std::int64_t epoch_ms_ = 0;
    std::int64_t mono_ms_ = 0;
    std::int64_t idle_ms_ = 0;
    unsigned idle_generation_ = 0;
};

FakeClock fake;
bool in_use = false;

// The waits under the fake clock: instead of sleeping, a wait moves the
// clock on to the moment it would have woken (its time-out, or when a check
// becomes due); only a descriptor can end a wait that nothing ends by time.
class VirtualWaiter : public platform::Waiter {
public:
    bool wait_for_input(int timeout_ms) override {
        const std::int64_t start = fake.monotonic_ms();
        const bool ready = wait_once(timeout_ms);
        fake.waited(fake.monotonic_ms() - start, ready);
        return ready;
    }
    void sleep_ms(int ms) override {
        namespace src = platform::wait_sources;
        src::run_before_block();
        src::run_before_sleep();
        fake.advance(ms);
        fake.waited(ms, false);
    }

private:
    static bool wait_once(int timeout_ms) {
        namespace src = platform::wait_sources;
        const std::int64_t start = fake.monotonic_ms();
        const std::int64_t end = timeout_ms < 0 ? -1 : start + timeout_ms;
        bool blocked_once = false;
        for (;;) {
            if (src::any_check_ready()) return true;
            if (src::has_fds() && src::poll(0) != 0) return true;
            const std::int64_t t = fake.monotonic_ms();
            if (end >= 0 && t >= end) return false;
            if (!blocked_once) {
                src::run_before_block();
                blocked_once = true;
                if (src::any_check_ready()) return true;
            }
            const std::int64_t due = src::earliest_due();
            std::int64_t target = end;
            if (due > t && (target < 0 || due < target)) target = due;
            if (target < 0) {
                if (!src::has_fds()) {
                    std::fputs("platform wait: waiting forever with nothing to wait for\n", stderr);
                    std::abort();
                }
                src::run_before_sleep();
                return src::poll(-1) != 0;
            }
            src::run_before_sleep();
            fake.advance(std::max<std::int64_t>(target - t, 1));
        }
    }
};

VirtualWaiter virtual_waiter;

}  // namespace

void use_fake_clock(const platform::DateTime& start) {
    fake.start(start);
    platform::Devices d = platform::installed_devices();
    d.clock = &fake;
    d.waiter = &virtual_waiter;
    platform::install_devices(d);
    in_use = true;
}

void advance_fake_clock(std::int64_t ms) {
    if (in_use) fake.advance(ms);
}

void use_real_clock() {
    platform::Devices d = platform::installed_devices();
    d.clock = nullptr;
    d.waiter = nullptr;
    platform::install_devices(d);
    in_use = false;
}

bool fake_clock_in_use() { return in_use; }

}  // namespace bbtest
