#pragma once
// Every scripted device the tests put in place of the real ones.
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_devices.h"
#include "tests/support/scripted_keyboard.h"
#include "tests/support/scripted_line.h"
