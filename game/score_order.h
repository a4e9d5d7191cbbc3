// The scoreboard's order of the player file: descending score, equal scores
// in file order, the order the exchange sort of old leaves them in.
//
// Each score is read from its 6-byte real once, into its value while all
// are whole (as the game's are), else an integer key that orders as the
// value does. Whole values are taken as steps below the highest, a step
// being the largest number all their differences are a multiple of (the
// game's scores go in fives); keys as their distance below the highest.
// That and the record number are packed into one 8-byte word a record
// wherever there is room (whole scores leave it in any file of up to 2^32
// records with scores below 2^31), and the words are sorted by counting
// the steps (fewer steps than records, in a file that is not large) or by
// a radix sort over the key's bits alone: the words start in file order
// and every pass keeps the order of equal digits. A file whose scores
// never rise is in order as it is. Where the steps are counted, the
// records themselves may be placed instead of their numbers. Only a large file of scores far apart
// takes a key and a number side by side and a comparison sort.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "records/record_file.h"

namespace game {

// A key that orders 6-byte reals as their values: zero (exponent 0) is one
// key whatever the other bytes hold.
std::uint64_t score_key(const std::uint8_t* real6);

class ScoreOrder {
public:
    // Files up to this many records may be sorted by counting each score.
    static constexpr std::size_t kCountedMost = std::size_t{1} << 18;
    // Room for `count` records, taken before the lock: the words, the
    // sort's second set of them and, for a file that is not large, the
    // counts of a counting sort.
    void reserve(std::size_t count);
    // The records in file order, in one piece or several, then sort().
    void add(const std::uint8_t* records, std::size_t count);
    // The order; the memory it no longer needs is given back.
    void sort();
    // The same, but where the steps are counted (fewer steps than records
    // in a file that is not large) each record is copied from `records`
    // (those added, in one piece) straight to its place in `out`, if it
    // has room for them all, instead of its number to its place: true
    // then, and operator[] is not to be used.
    bool sort_into(const std::uint8_t* records, std::uint8_t* out, std::size_t room);
    // All three in one.
    void compute(const std::uint8_t* records, std::size_t count);

    std::size_t size() const { return count_; }
    // The record number that comes i-th.
    std::size_t operator[](std::size_t i) const {
        return wide_.empty() ? static_cast<std::size_t>(sorted_[i] & index_mask_) : wide_[i].second;
    }
    // False when the file is in order already.
    bool moved() const { return moved_; }

private:
    std::uint64_t* words() const { return reinterpret_cast<std::uint64_t*>(words_.data()); }
    void to_keys(std::size_t count);  // the first count words from values to keys
    void exact_step();
    records::Pages words_, spare_, counts_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> wide_;
    const std::uint64_t* sorted_ = nullptr;
    std::size_t count_ = 0;
    std::int64_t vlo_ = std::numeric_limits<std::int64_t>::max(), vhi_ = std::numeric_limits<std::int64_t>::min();  // of the values, while all are whole
    std::int64_t last_ = std::numeric_limits<std::int64_t>::max();  // the last value added
    // Every value less the first is a multiple of 1 << (trailing zeros of
    // twos_); of the first few, also of odd_ times that (0 until one
    // differs), and of all once exact_step() has run.
    std::int64_t first_ = 0;
    std::uint64_t twos_ = 0, odd_ = 0;
    bool whole_ = true;
    bool rises_ = false;  // a value above the one before it
    std::uint64_t index_mask_ = 0;
    bool moved_ = false;
};

}  // namespace game
