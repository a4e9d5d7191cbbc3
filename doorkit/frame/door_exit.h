// The ways out of the door: handing the caller back, logging the caller off,
// and the fatal-error path with its "$door.err" entry and exit code 99.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

inline constexpr int exit_code_fatal = 99;

bool quiet_logoff();          // command_line began with "Q" at log-off
void reset_exit_state();      // a session starts: not logged off

[[noreturn]] void door_exit();
[[noreturn]] void door_fatal(std::string_view message);
[[noreturn]] void door_error(std::string_view message);   // two bells, "Error: " + message

// The log-off bookkeeping of a forced end (USERS times, caller log lines,
// due event, next-call flag), run by door_exit; callable alone for tests.
void logoff_processing();

// Exit handler: from then on a platform::RuntimeError reaching std::terminate,
// a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and any other
// uncaught exception end in door_fatal("Runtime error: N PC=SSSS:OOOO").
// A signal sent from outside is taken at the next wait or output; a fault
// of the door itself cannot go on, so its handler writes the "$door.err"
// entry made ready beforehand and exits 99 at once, without the pause.
// The terminal is restored on every end of the program.
void install_exit_handler();

// "Runtime error: 200 PC=0001:2F3A" for a number and an address.
std::string runtime_error_text(int code, unsigned long address);

// The exit handler's work for one run-time error at a code address (as in
// platform::RuntimeError): door_fatal with the text above, the address shown
// relative to the program, while the handler is armed; else the plain
// run-time report. A main that catches RuntimeError itself passes it here.
[[noreturn]] void fatal_runtime_error(int code, std::uintptr_t code_address);

// Ends the program: restores the terminal, then exits with the code.
[[noreturn]] void end_program(int code);

}  // namespace kit
