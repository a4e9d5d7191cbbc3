// The 6-byte real of the player file: exponent byte (bias 129), 39-bit
// mantissa least significant byte first, sign in the top bit of byte 5.
#pragma once
#include <array>
#include <cstdint>

namespace bb {

struct Real6 {
    std::array<std::uint8_t, 6> bytes{};

    static Real6 from_double(double v);
    double to_double() const;

    friend bool operator==(const Real6&, const Real6&) = default;
};

}  // namespace bb
