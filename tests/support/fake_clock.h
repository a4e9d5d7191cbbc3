#pragma once
// A clock the test moves by hand. While it is in use every wait advances it
// instead of sleeping, and now()/monotonic_ms()/bios_ticks() follow it.
#include <cstdint>

#include "platform/clock.h"

namespace bbtest {

void use_fake_clock(const platform::DateTime& start);
void advance_fake_clock(std::int64_t ms);
void use_real_clock();
bool fake_clock_in_use();

}  // namespace bbtest
