#include "tests/support/fake_clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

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
    bool moved_by_waits() const override { return true; }
    void advance(std::int64_t ms) override {
        if (ms <= 0) return;
        epoch_ms_ += ms;
        mono_ms_ += ms;
    }
    void waited(std::int64_t ms, bool input_ready) override {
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

}  // namespace

void use_fake_clock(const platform::DateTime& start) {
    fake.start(start);
    platform::set_clock(&fake);
    in_use = true;
}

void advance_fake_clock(std::int64_t ms) {
    if (in_use) fake.advance(ms);
}

void use_real_clock() {
    platform::set_clock(nullptr);
    in_use = false;
}

bool fake_clock_in_use() { return in_use; }

}  // namespace bbtest
