#include "game/score_order.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <cstring>
#include <type_traits>

namespace game {

namespace {

constexpr std::uint64_t kZeroKey = std::uint64_t{1} << 47;
constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 39) - 1;
constexpr std::size_t kScoreAt = 26;
constexpr std::size_t kRecord = 42;
constexpr std::size_t kAhead = 128;  // records
constexpr std::size_t kProbed = 64;  // records whose differences give the step to try first

// The inverse of an odd number mod 2^64 (Newton's steps, each doubling the
// bits that are right).
constexpr std::uint64_t odd_inverse(std::uint64_t odd) {
    std::uint64_t x = odd;
    for (int k = 0; k < 5; ++k) x *= 2 - odd * x;
    return x;
}

// The whole number 1.fraction * 2^power, when it is one below 2^62.
inline bool whole_magnitude(int power, std::uint64_t fraction, bool negative, std::int64_t& v) {
    if (power < 0 || power > 61) return false;
    const std::uint64_t m = fraction | (kMantissa + 1);
    std::uint64_t a;
    if (power <= 39) {
        if (m & ((std::uint64_t{1} << (39 - power)) - 1)) return false;
        a = m >> (39 - power);
    } else {
        a = m << (power - 39);
    }
    v = negative ? -static_cast<std::int64_t>(a) : static_cast<std::int64_t>(a);
    return true;
}

// The value of a key when it is a whole number below 2^62.
inline bool whole_value(std::uint64_t key, std::int64_t& v) {
    if (key == kZeroKey) {
        v = 0;
        return true;
    }
    const bool negative = key < kZeroKey;
    const std::uint64_t mag = negative ? kZeroKey - key : key - kZeroKey;
    return whole_magnitude(static_cast<int>(mag >> 39) - 129, mag & kMantissa, negative, v);
}

// whole_value(score_key(s)) for a record's score, from one 8-byte load
// (the score is followed by other fields of its record).
inline bool whole_score(const std::uint8_t* s, std::int64_t& v) {
    if constexpr (std::endian::native != std::endian::little) {
        return whole_value(score_key(s), v);
    } else {
        std::uint64_t b;
        std::memcpy(&b, s, sizeof b);
        const int exponent = static_cast<int>(b & 0xFF);
        if (exponent == 0) {
            v = 0;
            return true;
        }
        return whole_magnitude(exponent - 129, (b >> 8) & kMantissa, (b >> 47) & 1, v);
    }
}

// The key of a whole value as whole_value gives it: the same exponent and
// mantissa, so the same key as the record's own.
inline std::uint64_t key_of_whole(std::int64_t v) {
    if (v == 0) return kZeroKey;
    const std::uint64_t a = v < 0 ? -static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    const int power = std::bit_width(a) - 1;
    const std::uint64_t m = power <= 39 ? a << (39 - power) : a >> (power - 39);
    const std::uint64_t mag = static_cast<std::uint64_t>(power + 129) << 39 | (m & kMantissa);
    return v < 0 ? kZeroKey - mag : kZeroKey + mag;
}

// The words as they are; the first pass of a sort may make them instead
// from what the array holds (see ScoreOrder::sort).
struct AsThey {
    std::uint64_t operator()(std::size_t, std::uint64_t w) const { return w; }
};

// Stable radix sort, least significant digit first, of the bits from
// `from` to `to` of each word, in digits of up to 8 bits; returns where
// the result is (`a` or `b`). Each word is make(i, a[i]): the first pass
// that moves words writes them made, or they are made in place when none
// moves. Every pass's counts are taken in one read of the words, in two
// sets (even and odd words) so that a run of equal digits does not wait
// on its own count. With more than 256 runs written at once, a file in
// order or in reverse, whose digits come round in turn, sorted three times
// slower than one in random order.
template <typename Make>
std::uint64_t* lsd_sort(std::uint64_t* a, std::uint64_t* b, std::size_t n, int from, int to, Make make) {
    constexpr int most = 8;
    const int passes = (to - from + most - 1) / most;
    bool made = std::is_same_v<Make, AsThey>;
    if (passes > 0 && n >= 2) {
        const int digit = (to - from + passes - 1) / passes;
        const std::size_t buckets = std::size_t{1} << digit;
        const std::uint64_t mask = buckets - 1;
        const std::size_t span = buckets * static_cast<std::size_t>(passes);
        std::size_t two[2][256 * 8];
        std::fill(two[0], two[0] + span, std::size_t{0});
        std::fill(two[1], two[1] + span, std::size_t{0});
        std::size_t i = 0;
        for (; i + 1 < n; i += 2) {
            const std::uint64_t x = make(i, a[i]) >> from, y = make(i + 1, a[i + 1]) >> from;
            for (int p = 0; p < passes; ++p) {
                ++two[0][p * buckets + ((x >> (p * digit)) & mask)];
                ++two[1][p * buckets + ((y >> (p * digit)) & mask)];
            }
        }
        if (i < n)
            for (int p = 0; p < passes; ++p) ++two[0][p * buckets + (((make(i, a[i]) >> from) >> (p * digit)) & mask)];
        std::size_t* counts = two[0];
        for (std::size_t k = 0; k < span; ++k) counts[k] += two[1][k];
        for (int p = 0; p < passes; ++p) {
            const int shift = from + p * digit;
            std::size_t* count = counts + p * buckets;
            const std::uint64_t first = made ? a[0] : make(0, a[0]);
            if (count[(first >> shift) & mask] == n) continue;  // one digit for all: nothing moves
            std::size_t at = 0;
            for (std::size_t d = 0; d < buckets; ++d) {
                const std::size_t k = count[d];
                count[d] = at;
                at += k;
            }
            if (!made) {
                for (std::size_t j = 0; j < n; ++j) {
                    const std::uint64_t w = make(j, a[j]);
                    b[count[(w >> shift) & mask]++] = w;
                }
                made = true;
            } else {
                for (std::size_t j = 0; j < n; ++j) b[count[(a[j] >> shift) & mask]++] = a[j];
            }
            std::swap(a, b);
        }
    }
    if (!made)
        for (std::size_t j = 0; j < n; ++j) a[j] = make(j, a[j]);
    return a;
}

// The same order for many words: the top 8 bits first, into 256 runs,
// then each run by the bits below (still stable: each step keeps the order
// of equal digits), so that the later passes work within a run that stays
// in the cache. Returns where the result is.
template <typename Make>
std::uint64_t* radix_sort(std::uint64_t* a, std::uint64_t* b, std::size_t n, int from, int to, Make make) {
    if (n < 65536 || to - from <= 16) return lsd_sort(a, b, n, from, to, make);
    const int shift = to - 8;
    std::size_t start[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++start[((make(i, a[i]) >> shift) & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    std::size_t at[256];
    std::copy(start, start + 256, at);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t w = make(i, a[i]);
        b[at[(w >> shift) & 0xFF]++] = w;
    }
    // Each run ends in a or in b by the number of its passes that moved
    // words; the result goes where most of it is.
    bool in_a[256];
    std::size_t words_in_a = 0;
    for (int d = 0; d < 256; ++d) {
        const std::size_t s = start[d], len = start[d + 1] - s;
        in_a[d] = lsd_sort(b + s, a + s, len, from, shift, AsThey{}) == a + s;
        if (in_a[d]) words_in_a += len;
    }
    std::uint64_t* out = words_in_a * 2 >= n ? a : b;
    for (int d = 0; d < 256; ++d) {
        const std::size_t s = start[d], len = start[d + 1] - s;
        if (in_a[d] != (out == a)) std::copy(out == a ? b + s : a + s, out == a ? b + s + len : a + s + len, out + s);
    }
    return out;
}

}  // namespace

std::uint64_t score_key(const std::uint8_t* s) {
    if (s[0] == 0) return kZeroKey;
    const std::uint64_t m = std::uint64_t{s[1]} | std::uint64_t{s[2]} << 8 | std::uint64_t{s[3]} << 16 |
                            std::uint64_t{s[4]} << 24 | std::uint64_t{s[5] & 0x7Fu} << 32;
    const std::uint64_t mag = std::uint64_t{s[0]} << 39 | m;
    return (s[5] & 0x80) ? kZeroKey - mag : kZeroKey + mag;
}

void ScoreOrder::reserve(std::size_t count) {
    words_.reserve(count * sizeof(std::uint64_t));
    spare_.reserve(count * sizeof(std::uint64_t));
    if (count <= kCountedMost) counts_.reserve((count + 1) * sizeof(std::uint32_t));
}

// While every score is whole (the game's always are) the words hold the
// values, taken with the look at each record that finds out, with what
// the sort wants to know of them: their range, whether one rises above the
// one before it, and the largest number all differences are a multiple of
// (the game's scores go in fives). At the first that is not whole, the
// values so far become keys again and keys follow.
void ScoreOrder::add(const std::uint8_t* records, std::size_t count) {
    if ((count_ + count) * sizeof(std::uint64_t) > words_.capacity()) {
        // More than reserved (a file grown before the lock): the words so
        // far go along.
        records::Pages more;
        more.reserve((count_ + count) * sizeof(std::uint64_t));
        if (count_ > 0) std::memcpy(more.data(), words_.data(), count_ * sizeof(std::uint64_t));
        words_.swap(more);
    }
    std::uint64_t* w = words() + count_;
    std::size_t i = 0;
    if (whole_) {
        if (count_ == 0 && count > 0) {
            std::int64_t v0 = 0;
            if (whole_score(records + kScoreAt, v0)) first_ = v0;
        }
        std::int64_t lo = vlo_, hi = vhi_, last = last_, v = 0;
        const std::int64_t first = first_;
        std::uint64_t twos = twos_, odd = odd_;
        bool rises = rises_, whole = true;
        // The step from the first kProbed records only; the sort's count
        // finds out whether it holds for all (see sort()).
        const std::size_t probed = count_ < kProbed ? std::min(count, kProbed - count_) : 0;
        for (; i < count; ++i) {
            // A page or two ahead: the file's pages are scattered in
            // memory, and the hardware fetches ahead only within a page.
            __builtin_prefetch(records + (i + kAhead) * kRecord + kScoreAt);
            if (!whole_score(records + i * kRecord + kScoreAt, v)) {
                whole = false;
                break;
            }
            w[i] = static_cast<std::uint64_t>(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            rises |= v > last;
            last = v;
            // The lowest bit two values differ in is the lowest of their
            // difference.
            const std::uint64_t x = static_cast<std::uint64_t>(v) ^ static_cast<std::uint64_t>(first);
            twos |= x;
            if (i < probed && x != 0) {
                const std::uint64_t d = v >= first ? static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(first)
                                                   : static_cast<std::uint64_t>(first) - static_cast<std::uint64_t>(v);
                odd = std::gcd(odd, d >> std::countr_zero(d));
            }
        }
        vlo_ = lo;
        vhi_ = hi;
        last_ = last;
        rises_ = rises;
        twos_ = twos;
        odd_ = odd;
        if (!whole) to_keys(count_ + i);
    }
    for (; i < count; ++i) w[i] = score_key(records + i * kRecord + kScoreAt);
    count_ += count;
}

void ScoreOrder::to_keys(std::size_t count) {
    std::uint64_t* w = words();
    for (std::size_t i = 0; i < count; ++i) w[i] = key_of_whole(static_cast<std::int64_t>(w[i]));
    whole_ = false;
}

// The largest step all the values' differences are a multiple of: odd_
// from the multiples of a candidate, the gcd taken again only where one is
// not (a multiply by the inverse, mod 2^64, is at most 2^64 / odd exactly
// for the multiples).
void ScoreOrder::exact_step() {
    const std::uint64_t* w = words();
    const auto first = static_cast<std::uint64_t>(first_);
    const int twos = std::countr_zero(twos_);
    std::uint64_t odd = odd_, inverse = 1, most = 0;  // 0: none differs yet
    if (odd != 0) {
        inverse = odd_inverse(odd);
        most = ~std::uint64_t{0} / odd;
    }
    for (std::size_t i = 0; i < count_; ++i) {
        const auto v = static_cast<std::int64_t>(w[i]);
        const std::uint64_t d = (v >= first_ ? w[i] - first : first - w[i]) >> twos;
        if (d * inverse > most) {
            odd = std::gcd(odd, d >> std::countr_zero(d));
            inverse = odd_inverse(odd);
            most = ~std::uint64_t{0} / odd;
        }
    }
    odd_ = odd;
}

void ScoreOrder::compute(const std::uint8_t* records, std::size_t count) {
    count_ = 0;
    vlo_ = INT64_MAX;
    vhi_ = INT64_MIN;
    last_ = INT64_MAX;
    first_ = 0;
    twos_ = 0;
    odd_ = 0;
    whole_ = true;
    rises_ = false;
    add(records, count);
    sort();
}

void ScoreOrder::sort() { sort_into(nullptr, nullptr, 0); }

bool ScoreOrder::sort_into(const std::uint8_t* records, std::uint8_t* out, std::size_t room) {
    wide_.clear();
    moved_ = false;
    std::uint64_t* w = words();
    sorted_ = w;
    const std::size_t count = count_;
    const int bits = count < 2 ? 1 : std::bit_width(count - 1);
    index_mask_ = (std::uint64_t{1} << bits) - 1;
    const auto give_back = [&] {
        counts_.release();
        spare_.release();
    };
    if (count == 0) {
        give_back();
        return false;
    }
    // Highest first: the word is the key's distance below the highest,
    // above the record number. Whole scores by their steps from the
    // highest, which spread evenly over the digits; others by their keys;
    // where neither leaves room for the record number, a key and a number
    // side by side.
    const auto fits = [&](std::uint64_t spread) { return (spread >> (64 - bits)) == 0; };
    if (whole_) {
        // No score above the one before it: the file's order is the order.
        if (!rises_) {
            for (std::size_t i = 0; i < count; ++i) w[i] = i;
            give_back();
            return false;
        }
        // A step is the number all differences are a multiple of, so the
        // division is exact: a shift by its twos, then times the inverse
        // of its odd part. The step tried first is that of the first
        // records; the count of the steps checks it for every record (a
        // number that is not a multiple of the odd part comes out above
        // the highest step), and where the step does not hold, or no
        // count is taken, the step of all the records is found first.
        const int twos = std::countr_zero(twos_);
        const auto hi = static_cast<std::uint64_t>(vhi_);
        const std::uint64_t spread = (hi - static_cast<std::uint64_t>(vlo_)) >> twos;
        bool exact = count <= kProbed;
        if (odd_ == 0) {
            exact_step();
            exact = true;
        }
        for (;;) {
            const std::uint64_t inverse = odd_inverse(odd_);
            const std::uint64_t steps = spread * inverse;
            const bool counted = steps < count && counts_.capacity() >= (steps + 1) * sizeof(std::uint32_t);
            if (!exact && !counted) {
                exact_step();
                exact = true;
                continue;
            }
            if (!fits(steps)) break;
            const auto step_of = [hi, twos, inverse](std::uint64_t v) { return ((hi - v) >> twos) * inverse; };
            const auto make = [step_of, bits](std::size_t i, std::uint64_t v) { return step_of(v) << bits | i; };
            spare_.reserve(count * sizeof(std::uint64_t));
            auto* other = reinterpret_cast<std::uint64_t*>(spare_.data());
            if (counted) {
                // Fewer steps than records: each word goes straight to its
                // place from the counts of the steps above it, in file order.
                auto* at = reinterpret_cast<std::uint32_t*>(counts_.data());
                std::fill(at, at + steps + 1, 0u);
                std::size_t i = 0;
                for (; i < count; ++i) {
                    const std::uint64_t k = step_of(w[i]);
                    if (k > steps) break;
                    w[i] = k << bits | i;
                    ++at[k];
                }
                if (i < count) {
                    // The values back for those made words so far.
                    for (std::size_t j = 0; j < i; ++j) w[j] = hi - (((w[j] >> bits) * odd_) << twos);
                    exact_step();
                    exact = true;
                    continue;
                }
                std::uint32_t sum = 0;
                for (std::uint64_t k = 0; k <= steps; ++k) sum += std::exchange(at[k], sum);
                if (out && room / kRecord >= count) {
                    // The records read in file order, each written where it
                    // goes: one pass instead of the numbers' and then the
                    // records' in their new order.
                    moved_ = true;
                    constexpr std::size_t kPlaceAhead = 64;
                    for (std::size_t j = 0; j < count; ++j) {
                        __builtin_prefetch(records + (j + kAhead) * kRecord);
                        if (j + kPlaceAhead < count) {
                            // An address, not a pointer: the place may be the
                            // end, once its step's places are all taken.
                            const std::uintptr_t later = reinterpret_cast<std::uintptr_t>(out) +
                                                         std::size_t{at[w[j + kPlaceAhead] >> bits]} * kRecord;
                            __builtin_prefetch(reinterpret_cast<const void*>(later), 1);
                            __builtin_prefetch(reinterpret_cast<const void*>(later + kRecord - 1), 1);
                        }
                        std::memcpy(out + std::size_t{at[w[j] >> bits]++} * kRecord, records + j * kRecord, kRecord);
                    }
                    give_back();
                    return true;
                }
                for (std::size_t j = 0; j < count; ++j) other[at[w[j] >> bits]++] = w[j];
                sorted_ = other;
            } else {
                sorted_ = radix_sort(w, other, count, bits, bits + std::bit_width(steps), make);
            }
            moved_ = true;
            if (sorted_ == other) words_.swap(spare_);
            give_back();
            return false;
        }
        to_keys(count);
    }
    counts_.release();
    std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
    for (std::size_t i = 0; i < count; ++i) {
        lo = std::min(lo, w[i]);
        hi = std::max(hi, w[i]);
    }
    const std::uint64_t spread = hi - lo;
    if (!fits(spread)) {
        wide_.resize(count);
        for (std::size_t i = 0; i < count; ++i) wide_[i] = {w[i], static_cast<std::uint32_t>(i)};
        words_.release();
        spare_.release();
        const auto before = [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        };
        moved_ = !std::is_sorted(wide_.begin(), wide_.end(), before);
        if (moved_) std::sort(wide_.begin(), wide_.end(), before);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) w[i] = (hi - w[i]) << bits | i;
    moved_ = !std::is_sorted(w, w + count);
    if (moved_) {
        spare_.reserve(count * sizeof(std::uint64_t));
        auto* other = reinterpret_cast<std::uint64_t*>(spare_.data());
        sorted_ = radix_sort(w, other, count, bits, bits + std::bit_width(spread), AsThey{});
        if (sorted_ == other) words_.swap(spare_);
    }
    spare_.release();
    return false;
}

}  // namespace game
