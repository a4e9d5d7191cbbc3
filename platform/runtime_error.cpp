/*
 * Builds and throws the error that carries a number and a code address, and formats such an
 * address as text.
 */
#include "platform/runtime_error.h"

#include <cstdio>

namespace platform {

// what() is the report when there is one, else "run-time error N".
RuntimeError::RuntimeError(int code_, std::uintptr_t address_, const std::string& report)
    : std::runtime_error(report.empty() ? "run-time error " + std::to_string(code_) : report),
      code(code_),
      address(address_) {}

// Must not be inlined: the return address then lies in the caller, which is the place to report.
[[noreturn]] __attribute__((noinline)) void raise_runtime_error(int code) {
    raise_runtime_error_at(code, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

[[noreturn]] void raise_runtime_error_at(int code, std::uintptr_t address) {
    throw RuntimeError(code, address);
}

std::string error_address_text(std::uintptr_t address) {
    // Nine characters and the null fit: 0x12345678 gives "1234:5678".
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>((address >> 16) & 0xFFFF),
                  static_cast<unsigned>(address & 0xFFFF));
    return buf;
}

}  // namespace platform
