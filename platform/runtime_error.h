#pragma once
// The one run-time error type: a Turbo-Pascal-style number (2, 3, 5,
// 100-106, 200-204), the failing code address and, where the program that
// ends on it reports more than the number, the text of that report. It
// travels up to the program's main, which turns it into its own ending.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

struct RuntimeError : std::runtime_error {
    RuntimeError(int code, std::uintptr_t address, const std::string& report = {});
    int code;
    std::uintptr_t address;
};

[[noreturn]] void raise_runtime_error(int code);   // throws RuntimeError
[[noreturn]] void raise_runtime_error_at(int code, std::uintptr_t address);

// The address as DOS showed it: "SSSS:OOOO", two groups of 4 upper-case hex
// digits (the high and low 16 bits of the low 32 bits).
std::string error_address_text(std::uintptr_t address);

}  // namespace platform
