#pragma once
// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) sent by another
// process finds the program anywhere, in the middle of a malloc or a write.
// Its handler only records it here, signal-safely; the next poll point
// (every wait, and the output path) raises the run-time error it stands for,
// outside signal context, and the program ends through its main as for any
// other run-time error.
#include <cstdint>

namespace platform {

// 200 (division by zero) for SIGFPE, else 204 (invalid pointer operation).
int fatal_signal_error_number(int sig);

// Signal-safe: records the signal and the code address it interrupted.
// False when one is recorded already.
bool defer_fatal_signal(int sig, std::uintptr_t pc);

// The poll point: throws the recorded signal's RuntimeError, once; nothing
// when none is recorded.
void take_deferred_fatal_signal();

// Puts the poll point into every wait (again after the wait forgot its sources).
void watch_deferred_fatal_signals();

// Forgets a recorded signal: the program is ending by another way.
void forget_deferred_fatal_signal();

}  // namespace platform
