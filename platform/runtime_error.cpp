#include "platform/runtime_error.h"

#include <cstdio>

namespace platform {

[[noreturn]] __attribute__((noinline)) void raise_runtime_error(int code) {
    raise_runtime_error_at(code, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

[[noreturn]] void raise_runtime_error_at(int code, std::uintptr_t address) {
    throw RuntimeError{code, address};
}

std::string error_address_text(std::uintptr_t address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>((address >> 16) & 0xFFFF),
                  static_cast<unsigned>(address & 0xFFFF));
    return buf;
}

}  // namespace platform
