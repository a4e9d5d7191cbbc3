// Time accounting in whole wall-clock minutes from PCBoard's logon minute,
// the scheduled-event limit, and the time-over check. All inputs and outputs
// are fields of the PCBOARD.SYS image and PCBOARD.DAT values.
#pragma once
#include <cstdint>

#include "doorkit/base/pcboard.h"

namespace kit {

bool reduction_notice_pending();  // the event notice is shown once a run
bool event_ran();                 // an event fell due at log-off

std::int16_t minutes_to_event();       // 9999 when no event is active
bool event_check(bool bounds);
void check_time_exceeded();
void adjust_time(std::int32_t seconds);
void run_due_event();

// Start-of-run state (notice pending, no event ran); for a session's start
// and reset_kit.
void reset_time_state();

}  // namespace kit
