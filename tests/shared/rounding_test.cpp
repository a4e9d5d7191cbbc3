// The roundings and the 6-byte real's conversions are done without libm;
// they must give the C library's results bit for bit.
#include "shared/rounding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "shared/real6.h"

namespace {

using Bits = std::uint64_t;

// Halves, the doubles either side of them, the edge of the whole numbers
// (2^52, 2^53), the smallest and largest, infinities, zeros of both signs.
std::vector<double> edge_values() {
    // 0.49999999999999994 is the double just below 0.5: a rounding done as floor(x + 0.5) gives 1
    // for it, because the sum itself rounds up. 9007199254740993.0 is 2^53 + 1, which no double
    // holds, so it enters as 2^53.
    std::vector<double> v = {0.0, 0.5, 1.5, 2.5, 3.5, 1e15 + 0.5, 0.49999999999999994, 0.5000000000000001,
                             1.0, 7.0, 0.1, 123456.5, 4503599627370495.5, 4503599627370494.5,
                             4503599627370496.0, 4503599627370497.0, 9007199254740993.0, 1e300,
                             std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::epsilon()};
    // Under 2^-1074 ldexp gives zero, so the first steps add zeros; k = -1072 is the first to give
    // a subnormal.
    for (int k = -1100; k <= 1023; k += 7) v.push_back(std::ldexp(1.0, k));
    // h runs 0.5, 1.5, 3.5, 7.5 and on, each 2^n - 0.5, as far as 2^52 - 0.5. The next would be
    // 2^53 - 0.5, which rounds to 2^53, so from there h is a whole power of two.
    for (double h = 0.5; h < 1e17; h = h * 2 + 0.5) {
        v.push_back(h);
        v.push_back(std::nextafter(h, 0.0));
        v.push_back(std::nextafter(h, 1e300));
    }
    // The size is fixed before the loop, which grows v as it adds the negatives; read afresh each
    // turn, it would never be reached.
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        v.push_back(std::bit_cast<double>(rng()));                                 // any bits
        v.push_back(static_cast<double>(static_cast<std::int64_t>(rng() >> 20)) / 8.0 * (i % 2 ? 1 : -1));  // eighths
    }
    return v;
}

TEST(Rounding, AsTheCLibraryBitForBit) {
    // nearbyint follows the current rounding mode and is half-to-even only in this one.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    for (double x : edge_values()) {
        if (std::isnan(x)) {
            EXPECT_TRUE(std::isnan(bb::round_half_even(x)));
            EXPECT_TRUE(std::isnan(bb::round_half_away(x)));
            continue;
        }
        // Bits are compared because == takes 0.0 and -0.0 as equal: -0.3 must round to -0.0, sign
        // kept.
        ASSERT_EQ(std::bit_cast<Bits>(bb::round_half_even(x)), std::bit_cast<Bits>(std::nearbyint(x))) << x;
        ASSERT_EQ(std::bit_cast<Bits>(bb::round_half_away(x)), std::bit_cast<Bits>(std::round(x))) << x;
    }
    EXPECT_TRUE(std::isnan(bb::round_half_away(std::numeric_limits<double>::quiet_NaN())));
}

// The conversions as they were written with frexp, nearbyint and ldexp.
bb::Real6 from_double_with_libm(double v) {
    bb::Real6 r;
    if (v == 0.0 || std::isnan(v)) return r;
    const bool negative = std::signbit(v);
    double a = std::fabs(v);
    // frexp leaves the exponent of an infinity unspecified; the largest double gives e = 1152 and
    // so ends in the clamp below.
    if (std::isinf(a)) a = std::numeric_limits<double>::max();
    int k = 0;
    const double f = std::frexp(a, &k);
    // frexp's f lies in [0.5, 1), so 2f is the 1.xxx form with exponent k - 1. For 1.5, f = 0.75
    // and k = 1: e = 129 and m = 0.5 * 2^39 = 2^38.
    int e = k - 1 + 129;
    auto m = static_cast<std::uint64_t>(std::nearbyint((2.0 * f - 1.0) * 549755813888.0));
    // The fraction rounded up to a whole 1, which carries into the exponent: 2 - 2^-41 comes out
    // as 2.0.
    if (m == (std::uint64_t{1} << 39)) {
        m = 0;
        ++e;
    }
    // Tested after the carry, which can lift a value just below 2^-128 from e = 0 to 1.
    if (e <= 0) return r;
    if (e > 255) {
        e = 255;
        m = (std::uint64_t{1} << 39) - 1;
    }
    r.bytes[0] = static_cast<std::uint8_t>(e);
    for (int i = 0; i < 5; ++i) r.bytes[1 + i] = static_cast<std::uint8_t>(m >> (8 * i));
    r.bytes[5] = static_cast<std::uint8_t>((r.bytes[5] & 0x7F) | (negative ? 0x80 : 0));
    return r;
}

double to_double_with_libm(const bb::Real6& r) {
    if (r.bytes[0] == 0) return 0.0;
    std::uint64_t m = 0;
    for (int i = 0; i < 5; ++i) m |= std::uint64_t{r.bytes[1 + i]} << (8 * i);
    // Drops the sign, which came in as the top bit of byte 5.
    m &= (std::uint64_t{1} << 39) - 1;
    const double v = std::ldexp(1.0 + static_cast<double>(m) / 549755813888.0, r.bytes[0] - 129);
    return (r.bytes[5] & 0x80) ? -v : v;
}

TEST(Rounding, TheRealsConversionsAsWithLibm) {
    std::vector<double> values = edge_values();
    // Around the format's own edges: the smallest and largest exponents,
    // and mantissas a half of the last place either side.
    for (int k : {-130, -129, -128, 0, 125, 126, 127})
        for (double m : {1.0, 1.5, 2.0 - std::ldexp(1.0, -40), 1.0 + std::ldexp(1.0, -40), 1.0 + 3 * std::ldexp(1.0, -40),
                         2.0 - std::ldexp(1.0, -41)})
            for (double s : {1.0, -1.0}) {
                // With m = 1 + 2^-40 the scaled fraction is 0.5, a tie that goes to 0; with 1 + 3
                // * 2^-40 it is 1.5 and goes to 2. The neighbours on either side tip each tie down
                // or up.
                const double x = s * std::ldexp(m, k);
                values.insert(values.end(), {x, std::nextafter(x, 0.0), std::nextafter(x, s * 1e300)});
            }
    values.push_back(std::numeric_limits<double>::quiet_NaN());
    for (double x : values) ASSERT_EQ(bb::Real6::from_double(x).bytes, from_double_with_libm(x).bytes) << x;

    std::mt19937_64 rng(11);
    for (int i = 0; i < 200000; ++i) {
        bb::Real6 r;
        const std::uint64_t b = rng();
        for (int j = 0; j < 6; ++j) r.bytes[j] = static_cast<std::uint8_t>(b >> (8 * j));
        if (i < 512) r.bytes[0] = static_cast<std::uint8_t>(i / 2);   // every exponent, both signs
        if (i < 512 && i % 2) r.bytes[5] |= 0x80;
        ASSERT_EQ(std::bit_cast<Bits>(r.to_double()), std::bit_cast<Bits>(to_double_with_libm(r))) << i;
    }
}

}  // namespace
