#include "doorkit/frame/time_limits.h"

namespace kit {

bool reduction_notice_pending = true;
bool event_ran = false;

std::int16_t current_minute() { return 0; }
std::int16_t minutes_used() { return 0; }
std::int16_t time_left() { return 0; }
std::int16_t minutes_to_event() { return 9999; }
bool event_check(bool) { return false; }
void check_time_exceeded() {}
void adjust_time(std::int32_t) {}
void show_time_left(bool) {}
void run_due_event() {}
void reset_time_state() { reduction_notice_pending = true; event_ran = false; }

}  // namespace kit
