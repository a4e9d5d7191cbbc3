#pragma once
// Every scripted device of the platform the tests put in place of the real
// ones; the caller's line the kit is given is tests/support/kit/scripted_line.h.
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/scripted_keyboard.h"
