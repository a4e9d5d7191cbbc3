#include "tests/support/fake_clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/wait.h"

namespace bbtest {

namespace {

// Counts in a calendar without time zones, so advancing it never jumps at a
// daylight-saving change.
std::int64_t to_epoch_ms(const platform::DateTime& d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + d.hundredths * 10;
}

platform::DateTime from_epoch_ms(std::int64_t ms) {
    std::int64_t secs = ms / 1000;
    std::int64_t rem = ms % 1000;
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return platform::DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                              tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>(rem / 10)};
}

// A wait for input that never comes would run for ever at full speed under
// this clock; a test doing that stops with a clear message instead.
constexpr std::int64_t idle_limit_ms = 3LL * 24 * 3600 * 1000;

class FakeClock : public platform::Clock {
public:
    void start(const platform::DateTime& d) {
        epoch_ms_ = to_epoch_ms(d);
        mono_ms_ = 1000000;   // not zero, so "unset" moments stay distinct
        idle_ms_ = 0;
        idle_generation_ = platform::wait_generation();
    }
    platform::DateTime now() override { return from_epoch_ms(epoch_ms_); }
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
