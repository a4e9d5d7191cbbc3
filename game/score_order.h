// The scoreboard's order of the player file: descending score, equal scores
// in file order, the order the exchange sort of old leaves them in.
//
// Each score is read from its 6-byte real once, into its value while all
// are whole (as the game's are), else an integer key that orders as the
// value does. Values or keys and record numbers are packed into one
// 8-byte word a record wherever the keys' spread leaves room for the number
// (whole scores, as the game's are, leave room in any file of up to 2^32
// records with scores below 2^31), and the words are sorted by a radix
// sort over the key's bits alone: the words start in file order and every
// pass keeps the order of equal digits. Only a large file of scores far
// apart takes a key and a number side by side and a comparison sort.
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
    // Room for `count` records, taken before the lock: the words and the
    // sort's second set of them.
    void reserve(std::size_t count);
    // The records in file order, in one piece or several, then sort().
    void add(const std::uint8_t* records, std::size_t count);
    // The order; the memory it no longer needs is given back.
    void sort();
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
    records::Pages words_, spare_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> wide_;
    const std::uint64_t* sorted_ = nullptr;
    std::size_t count_ = 0;
    std::int64_t vlo_ = std::numeric_limits<std::int64_t>::max(), vhi_ = std::numeric_limits<std::int64_t>::min();  // of the values, while all are whole
    bool whole_ = true;
    std::uint64_t index_mask_ = 0;
    bool moved_ = false;
};

}  // namespace game
