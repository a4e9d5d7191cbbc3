#pragma once
// The world a test of the kit starts from, set up in one statement: the
// wait with no source or hook a test left, the fake clock at `start` with
// its waits, the scripted keyboard with no keys, a clean 25-row local
// screen, the console as a fresh process has it, and every module of the
// kit as a fresh process has it (kit::reset_kit; no line: no caller).
#include "platform/clock.h"

namespace bbtest {

void fresh_kit_world(const platform::DateTime& start);
// The kit reset, no keys left, the production clock and waits.
void end_kit_world();

}  // namespace bbtest
