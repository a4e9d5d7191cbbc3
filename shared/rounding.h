#pragma once
// Roundings to a whole number, bit for bit those of the C library's
// nearbyint (in the default mode: to nearest, ties to even) and round
// (ties away from zero), in plain arithmetic: with these and the 6-byte
// real done on its bits the programs need nothing from libm, a library
// less to load at every start of the door.
#include <cmath>
#include <cstdint>

namespace bb {

namespace rounding_detail {
constexpr double two_to_52 = 4503599627370496.0;   // from here on every double is whole
}

inline double round_half_even(double v) {
    const double a = std::fabs(v);
    if (!(a < rounding_detail::two_to_52)) return v;   // whole already, infinite or NaN
    // The sum has no bits below the units, so the addition rounds a as the mode does.
    return std::copysign((a + rounding_detail::two_to_52) - rounding_detail::two_to_52, v);
}

inline double round_half_away(double v) {
    const double a = std::fabs(v);
    if (!(a < rounding_detail::two_to_52)) return v;
    double t = static_cast<double>(static_cast<std::int64_t>(a));   // a cut to its units
    if (a - t >= 0.5) t += 1.0;   // exact: a - t is a's fraction
    return std::copysign(t, v);
}

}  // namespace bb
