#include "platform/clock.h"

#include <ctime>

#include "platform/device_slots.h"

namespace platform {

namespace {

constexpr std::uint32_t ticks_per_day = 1573040;  // 0x1800B0, where the BIOS count wraps

// A calendar moment as ms since 1970, in a calendar without time zones.
std::int64_t to_utc_ms(const DateTime& d) {
    std::tm tm{};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + d.hundredths * 10;
}

DateTime from_tm(const std::tm& tm, int hundredths) {
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                    tm.tm_hour,        tm.tm_min,     tm.tm_sec,  hundredths};
}

DateTime from_utc_ms(std::int64_t ms) {
    std::int64_t secs = ms / 1000;
    std::int64_t rem = ms % 1000;
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return from_tm(tm, static_cast<int>(rem / 10));
}

class SystemClock final : public Clock {
public:
    DateTime now() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // The local calendar of a second is worked out once: a key wait
        // asks for the time of day several times a second.
        if (ts.tv_sec != local_second_) {
            std::tm tm{};
            localtime_r(&ts.tv_sec, &tm);
            local_ = from_tm(tm, 0);
            local_second_ = ts.tv_sec;
        }
        DateTime d = local_;
        d.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
        return d;
    }
    std::int64_t monotonic_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    std::int64_t coarse_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

private:
    std::time_t local_second_ = -1;
    DateTime local_{};
};

SystemClock system_clock;
Clock* current = &system_clock;

}  // namespace

std::int64_t calendar_ms(const DateTime& d) { return to_utc_ms(d); }
DateTime from_calendar_ms(std::int64_t ms) { return from_utc_ms(ms); }

namespace slots {
void plug_clock(Clock* c) { current = c ? c : &system_clock; }
}  // namespace slots
Clock& clock() { return *current; }

DateTime now() { return current->now(); }
std::int64_t monotonic_ms() { return current->monotonic_ms(); }
// Read for every text sent: the system clock without the virtual call.
std::int64_t coarse_ms() {
    if (current == &system_clock) return system_clock.SystemClock::coarse_ms();
    return current->coarse_ms();
}

DateTime make_date_time(int year, int month, int day, int hour, int minute, int second,
                        int hundredths) {
    DateTime d{year, month, day, 0, hour, minute, second, hundredths};
    return from_utc_ms(to_utc_ms(d));
}

// Ticks since midnight: the time of day gives the day's start, the count
// itself is 18.2065 a second (1193180 / 65536), as the timer chip ran.
std::uint32_t bios_ticks() {
    DateTime d = now();
    std::int64_t ms_of_day =
        ((d.hour * 60LL + d.minute) * 60 + d.second) * 1000 + d.hundredths * 10;
    std::int64_t ticks = ms_of_day * 1193180 / 65536 / 1000;
    return static_cast<std::uint32_t>(ticks % ticks_per_day);
}

}  // namespace platform
