#include "shared/real6.h"

#include <bit>
#include <cmath>
#include <limits>

namespace bb {

namespace {
constexpr int kBias = 129;
constexpr std::uint64_t kMantissaOne = std::uint64_t{1} << 39;
}  // namespace

// On the double's bits: its 52-bit fraction to the format's 39, to
// nearest with ties to even, as the conversion has always rounded.
Real6 Real6::from_double(double v) {
    Real6 r;
    if (v == 0.0 || std::isnan(v)) return r;
    const bool negative = std::signbit(v);
    double a = std::fabs(v);
    if (std::isinf(a)) a = std::numeric_limits<double>::max();
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0) return r;  // subnormal: far below the format's smallest
    int e = biased - 1023 + kBias;   // a = 1.fraction * 2^(biased - 1023)
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    std::uint64_t m = fraction >> 13;
    const std::uint64_t below = fraction & 0x1FFF;
    if (below > 0x1000 || (below == 0x1000 && (m & 1) != 0)) ++m;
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

// Every value of the format is a normal double: exponent and mantissa
// move over as they are.
double Real6::to_double() const {
    if (bytes[0] == 0) return 0.0;
    std::uint64_t m = 0;
    for (int i = 0; i < 5; ++i) m |= std::uint64_t{bytes[1 + i]} << (8 * i);
    m &= kMantissaOne - 1;
    const auto exponent = static_cast<std::uint64_t>(bytes[0] - kBias + 1023);
    const double v = std::bit_cast<double>(exponent << 52 | m << 13);
    return (bytes[5] & 0x80) ? -v : v;
}

}  // namespace bb
