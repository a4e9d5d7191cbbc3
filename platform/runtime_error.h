#pragma once
// The one run-time error type: a Turbo-Pascal-style number (2, 3, 5,
// 100-106, 200-204) and the failing code address. It travels up to the
// door's fatal path and nowhere else.
#include <cstdint>
#include <string>

namespace platform {

struct RuntimeError {
    int code;
    std::uintptr_t address;
};

[[noreturn]] void raise_runtime_error(int code);   // throws RuntimeError
[[noreturn]] void raise_runtime_error_at(int code, std::uintptr_t address);

// The address as DOS showed it: "SSSS:OOOO", two groups of 4 upper-case hex
// digits (the high and low 16 bits of the low 32 bits).
std::string error_address_text(std::uintptr_t address);

}  // namespace platform
