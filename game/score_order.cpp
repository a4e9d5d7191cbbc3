#include "game/score_order.h"

#include <algorithm>
#include <bit>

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

// Stable radix sort, least significant digit first, of the bits from
// `from` to `to` of each word; returns where the result is (`a` or `b`).
// Every pass's counts are taken in one read of the words.
std::uint64_t* radix_sort(std::uint64_t* a, std::uint64_t* b, std::size_t n, int from, int to) {
    // Digits of up to 8 bits for a few records, 12 for many, as even as
    // the bits allow: the fewest passes whose counts stay in the cache.
    const int most = n < 65536 ? 8 : 12;
    const int passes = (to - from + most - 1) / most;
    if (passes == 0) return a;
    const int digit = (to - from + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << digit;
    const std::uint64_t mask = buckets - 1;
    std::vector<std::size_t> counts(buckets * static_cast<std::size_t>(passes));
    for (std::size_t i = 0; i < n; ++i)
        for (int p = 0; p < passes; ++p) ++counts[p * buckets + ((a[i] >> (from + p * digit)) & mask)];
    for (int p = 0; p < passes; ++p) {
        const int shift = from + p * digit;
        std::size_t* count = counts.data() + p * buckets;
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

void ScoreOrder::add(const std::uint8_t* records, std::size_t count) {
    reserve(count_ + count);
    std::uint64_t* w = words() + count_;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t k = score_key(records + i * kRecord + kScoreAt);
        w[i] = k;
        lo_ = std::min(lo_, k);
        hi_ = std::max(hi_, k);
        whole_ = whole_ && whole_value(k, v);
        vlo_ = std::min(vlo_, v);
        vhi_ = std::max(vhi_, v);
    }
    count_ += count;
}

void ScoreOrder::compute(const std::uint8_t* records, std::size_t count) {
    count_ = 0;
    lo_ = ~std::uint64_t{0};
    hi_ = 0;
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
        std::int64_t v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            whole_value(w[i], v);
            w[i] = (static_cast<std::uint64_t>(vhi_) - static_cast<std::uint64_t>(v)) << bits | i;
        }
    } else if (fits(spread = hi_ - lo_)) {
        for (std::size_t i = 0; i < count; ++i) w[i] = (hi_ - w[i]) << bits | i;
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
