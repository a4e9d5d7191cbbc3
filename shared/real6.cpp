/*
 * Converts between double and the six-byte real, splitting off the exponent with frexp and putting
 * it back with ldexp. The mantissa's leading 1 is implied, so just the 39 bits below it are
 * stored.
 */
#include "shared/real6.h"

#include <cmath>
#include <limits>

namespace bb {

namespace {
constexpr int kBias = 129;
constexpr std::uint64_t kMantissaOne = std::uint64_t{1} << 39;
}  // namespace

Real6 Real6::from_double(double v) {
    Real6 r;
    if (v == 0.0 || std::isnan(v)) return r;
    const bool negative = std::signbit(v);
    double a = std::fabs(v);
    if (std::isinf(a)) a = std::numeric_limits<double>::max();
    int k = 0;
    const double f = std::frexp(a, &k);  // a = f * 2^k, 0.5 <= f < 1
    // For 10.0 frexp gives f = 0.625 and k = 4, so e = 132 and m = 0.25 * 2^39.
    int e = k - 1 + kBias;               // value = 2f * 2^(k-1), 1 <= 2f < 2
    auto m = static_cast<std::uint64_t>(std::nearbyint((2.0 * f - 1.0) * static_cast<double>(kMantissaOne)));
    if (m == kMantissaOne) {  // rounding carried into the implied bit
        m = 0;
        ++e;
    }
    if (e <= 0) return r;  // too small for the format: zero
    if (e > 255) {         // too large: the largest magnitude
        e = 255;
        m = kMantissaOne - 1;
    }
    r.bytes[0] = static_cast<std::uint8_t>(e);
    for (int i = 0; i < 5; ++i) r.bytes[1 + i] = static_cast<std::uint8_t>(m >> (8 * i));
    r.bytes[5] = static_cast<std::uint8_t>((r.bytes[5] & 0x7F) | (negative ? 0x80 : 0));
    return r;
}

double Real6::to_double() const {
    // Exponent byte 0 means zero whatever the other bytes hold, sign bit included.
    if (bytes[0] == 0) return 0.0;
    std::uint64_t m = 0;
    for (int i = 0; i < 5; ++i) m |= std::uint64_t{bytes[1 + i]} << (8 * i);
    // Bit 39 is the sign and must not count as mantissa.
    m &= kMantissaOne - 1;
    const double v = std::ldexp(1.0 + static_cast<double>(m) / static_cast<double>(kMantissaOne), bytes[0] - kBias);
    return (bytes[5] & 0x80) ? -v : v;
}

}  // namespace bb
