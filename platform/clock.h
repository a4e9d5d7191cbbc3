#pragma once
// The PC's clocks: DOS date and time, a monotonic millisecond count for waits,
// and the BIOS tick count. A test can swap in a clock it moves by hand.
#include <cstdint>

namespace platform {

struct DateTime {
    int year, month, day, day_of_week /*0=Sunday*/, hour, minute, second, hundredths;
};

DateTime now();                    // local date and time (DOS get date/time)
std::int64_t monotonic_ms();       // for waits and durations
std::uint32_t bios_ticks();        // ticks since midnight, 18.2 a second (int 1Ah)

// A clock the test moves by hand. While it is in use every wait advances it
// instead of sleeping, and now()/monotonic_ms()/bios_ticks() follow it.
void use_fake_clock(const DateTime& start);
void advance_fake_clock(std::int64_t ms);
void use_real_clock();
bool fake_clock_in_use();
int fake_clock_generation();   // counts use_fake_clock calls

// A DateTime for a calendar moment; day_of_week and hundredths are filled in.
DateTime make_date_time(int year, int month, int day, int hour = 0, int minute = 0,
                        int second = 0, int hundredths = 0);

}  // namespace platform
