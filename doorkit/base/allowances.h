// The caller's allowances derived from PCBOARD.SYS and the USERS record.
// Time counts in whole wall-clock minutes from PCBoard's logon minute.
#pragma once
#include <cstdint>

namespace kit {

std::int16_t current_minute();         // hour * 60 + minute of the clock
std::int16_t minutes_used();           // one midnight allowed for
std::int16_t time_left();              // also stored at PCBOARD.SYS offset 109
std::uint16_t bytes_left_k();

}  // namespace kit
