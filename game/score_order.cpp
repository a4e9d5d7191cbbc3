#include "game/score_order.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace game {

namespace {

constexpr std::uint64_t kZeroKey = std::uint64_t{1} << 47;
constexpr std::uint64_t kMantissa = (std::uint64_t{1} << 39) - 1;
constexpr std::size_t kScoreAt = 26;
constexpr std::size_t kRecord = 42;

// The value of a key when it is a whole number below 2^62.
inline bool whole_value(std::uint64_t key, std::int64_t& v) {
    if (key == kZeroKey) {
        v = 0;
        return true;
    }
    const bool negative = key < kZeroKey;
    const std::uint64_t mag = negative ? kZeroKey - key : key - kZeroKey;
    const int power = static_cast<int>(mag >> 39) - 129;
    const std::uint64_t m = (mag & kMantissa) | (kMantissa + 1);
    if (power < 0 || power > 61) return false;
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

// Stable radix sort, least significant digit first, of the bits from
// `from` to `to` of each word, in digits of up to 8 bits; returns where
// the result is (`a` or `b`). Every pass's counts are taken in one read of
// the words. With more than 256 runs written at once, a file in order or
// in reverse, whose digits come round in turn, sorted three times slower
// than one in random order.
std::uint64_t* lsd_sort(std::uint64_t* a, std::uint64_t* b, std::size_t n, int from, int to) {
    constexpr int most = 8;
    const int passes = (to - from + most - 1) / most;
    if (passes == 0 || n < 2) return a;
    const int digit = (to - from + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digit;
    const std::uint64_t mask = buckets - 1;
    std::size_t counts[256 * 8];
    std::fill(counts, counts + buckets * static_cast<std::size_t>(passes), std::size_t{0});
    for (std::size_t i = 0; i < n; ++i)
        for (int p = 0; p < passes; ++p) ++counts[p * buckets + ((a[i] >> (from + p * digit)) & mask)];
    for (int p = 0; p < passes; ++p) {
        const int shift = from + p * digit;
        std::size_t* count = counts + p * buckets;
        if (count[(a[0] >> shift) & mask] == n) continue;  // one digit for all: nothing moves
        std::size_t at = 0;
        for (std::size_t d = 0; d < buckets; ++d) {
            const std::size_t k = count[d];
            count[d] = at;
            at += k;
        }
        for (std::size_t i = 0; i < n; ++i) b[count[(a[i] >> shift) & mask]++] = a[i];
        std::swap(a, b);
    }
    return a;
}

// The same order for many words: the top 8 bits first, into 256 runs,
// then each run by the bits below (still stable: each step keeps the order
// of equal digits), so that the later passes work within a run that stays
// in the cache. Returns where the result is.
std::uint64_t* radix_sort(std::uint64_t* a, std::uint64_t* b, std::size_t n, int from, int to) {
    if (n < 65536 || to - from <= 16) return lsd_sort(a, b, n, from, to);
    const int shift = to - 8;
    std::size_t start[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++start[((a[i] >> shift) & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    std::size_t at[256];
    std::copy(start, start + 256, at);
    for (std::size_t i = 0; i < n; ++i) b[at[(a[i] >> shift) & 0xFF]++] = a[i];
    // Each run ends in a or in b by the number of its passes that moved
    // words; the result goes where most of it is.
    bool in_a[256];
    std::size_t words_in_a = 0;
    for (int d = 0; d < 256; ++d) {
        const std::size_t s = start[d], len = start[d + 1] - s;
        in_a[d] = lsd_sort(b + s, a + s, len, from, shift) == a + s;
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
}

// While every score is whole (the game's always are) the words hold the
// values, taken with the look at each record that finds out; at the first
// that is not, the values so far become keys again and keys follow.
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
        std::int64_t lo = vlo_, hi = vhi_, v = 0;
        for (; i < count && whole_value(score_key(records + i * kRecord + kScoreAt), v); ++i) {
            w[i] = static_cast<std::uint64_t>(v);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        vlo_ = lo;
        vhi_ = hi;
        if (i < count) to_keys(count_ + i);
    }
    for (; i < count; ++i) w[i] = score_key(records + i * kRecord + kScoreAt);
    count_ += count;
}

void ScoreOrder::to_keys(std::size_t count) {
    std::uint64_t* w = words();
    for (std::size_t i = 0; i < count; ++i) w[i] = key_of_whole(static_cast<std::int64_t>(w[i]));
    whole_ = false;
}

void ScoreOrder::compute(const std::uint8_t* records, std::size_t count) {
    count_ = 0;
    vlo_ = INT64_MAX;
    vhi_ = INT64_MIN;
    whole_ = true;
    add(records, count);
    sort();
}

void ScoreOrder::sort() {
    wide_.clear();
    moved_ = false;
    std::uint64_t* w = words();
    sorted_ = w;
    const std::size_t count = count_;
    const int bits = count < 2 ? 1 : std::bit_width(count - 1);
    index_mask_ = (std::uint64_t{1} << bits) - 1;
    if (count == 0) return;
    // Highest first: the word is (highest - value) above the record number.
    // Whole scores by their values, which spread evenly over the digits;
    // others by their keys; where neither leaves room for the record
    // number, a key and a number side by side.
    const auto fits = [&](std::uint64_t spread) { return (spread >> (64 - bits)) == 0; };
    std::uint64_t spread = 0;
    if (whole_ && fits(spread = static_cast<std::uint64_t>(vhi_) - static_cast<std::uint64_t>(vlo_))) {
        const auto hi = static_cast<std::uint64_t>(vhi_);
        for (std::size_t i = 0; i < count; ++i) w[i] = (hi - w[i]) << bits | i;
    } else {
        if (whole_) to_keys(count);
        std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
        for (std::size_t i = 0; i < count; ++i) {
            lo = std::min(lo, w[i]);
            hi = std::max(hi, w[i]);
        }
        if (fits(spread = hi - lo)) {
            for (std::size_t i = 0; i < count; ++i) w[i] = (hi - w[i]) << bits | i;
        } else {
            wide_.resize(count);
            for (std::size_t i = 0; i < count; ++i) wide_[i] = {w[i], static_cast<std::uint32_t>(i)};
            words_.release();
            spare_.release();
            const auto before = [](const auto& a, const auto& b) {
                return a.first > b.first || (a.first == b.first && a.second < b.second);
            };
            moved_ = !std::is_sorted(wide_.begin(), wide_.end(), before);
            if (moved_) std::sort(wide_.begin(), wide_.end(), before);
            return;
        }
    }
    moved_ = !std::is_sorted(w, w + count);
    if (moved_) {
        spare_.reserve(count * sizeof(std::uint64_t));
        auto* other = reinterpret_cast<std::uint64_t*>(spare_.data());
        sorted_ = radix_sort(w, other, count, bits, bits + std::bit_width(spread));
        if (sorted_ == other) words_.swap(spare_);
    }
    spare_.release();
}

}  // namespace game
