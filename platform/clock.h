#pragma once
// The PC's clocks: DOS date and time, a monotonic millisecond count for waits,
// and the BIOS tick count, all read from one clock device: the system's, or
// one a test puts in its place.
#include <cstdint>

namespace platform {

struct DateTime {
    int year, month, day, day_of_week /*0=Sunday*/, hour, minute, second, hundredths;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() = 0;              // local date and time
    virtual std::int64_t monotonic_ms() = 0;
    // The same count read cheaply, up to a few milliseconds behind: for
    // bookkeeping done for every text sent.
    virtual std::int64_t coarse_ms() { return monotonic_ms(); }
};

// The one installed (platform/devices.h); the system's by default.
Clock& clock();

DateTime now();                    // local date and time (DOS get date/time)
std::int64_t monotonic_ms();       // for waits and durations
std::int64_t coarse_ms();          // monotonic_ms, a few ms behind, at a fraction of the cost
std::uint32_t bios_ticks();        // ticks since midnight, 18.2 a second (int 1Ah)

// A DateTime for a calendar moment; day_of_week and hundredths are filled in.
DateTime make_date_time(int year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0, int hundredths = 0);

// Milliseconds in a calendar without time zones (timegm), and back: a clock
// counted this way never jumps at a daylight-saving change.
std::int64_t calendar_ms(const DateTime& d);
DateTime from_calendar_ms(std::int64_t ms);

}  // namespace platform
