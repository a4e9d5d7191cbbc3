// Counted strings: a length byte and N characters, as stored in the data
// files. Assignment cuts to the capacity.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/bytes.h"

namespace bb {

template <std::size_t N>
class PString {
    static_assert(N >= 1 && N <= 255, "a counted string holds 1..255 characters");

public:
    static constexpr std::size_t capacity = N;
    static constexpr std::size_t stored_size = N + 1;

    PString() = default;
    PString(std::string_view s) { assign(s); }  // NOLINT: implicit on purpose
    PString(const char* s) { assign(s); }        // NOLINT

    PString& operator=(std::string_view s) { assign(s); return *this; }
    PString& operator=(const char* s) { assign(s); return *this; }

    void assign(std::string_view s) {
        len_ = static_cast<std::uint8_t>(std::min(s.size(), N));
        if (len_ > 0) std::memcpy(buf_.data(), s.data(), len_);
        std::fill(buf_.begin() + len_, buf_.end(), '\0');
    }

    // What fits of s after the text. The bytes past the length stay as they
    // were (zero after an assignment), so nothing is cleared again.
    void append(std::string_view s) {
        const std::size_t add = std::min(s.size(), N - len_);
        if (add > 0) copy_bytes(buf_.data() + len_, s.data(), add);
        len_ = static_cast<std::uint8_t>(len_ + add);
    }

    // Empty again. As with append, what lies past the old text stays as it
    // was; the text's own bytes are zeroed.
    void clear() {
        zero_bytes(buf_.data(), len_);
        len_ = 0;
    }

    std::size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    std::string_view view() const { return {buf_.data(), len_}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT
    char operator[](std::size_t i) const { return buf_[i]; }

    // Whole counted string: length and characters, case-sensitive.
    friend bool operator==(const PString& a, std::string_view b) { return a.view() == b; }

    // Reads exactly N + 1 bytes. A damaged length byte larger than the
    // capacity reads as the capacity; the bytes beyond the length are kept
    // so that a record written back is the record read.
    void load(const std::uint8_t* p) {
        len_ = std::min<std::uint8_t>(p[0], static_cast<std::uint8_t>(N));
        std::memcpy(buf_.data(), p + 1, N);
    }
    void store(std::uint8_t* p) const {
        p[0] = len_;
        std::memcpy(p + 1, buf_.data(), N);
    }

private:
    std::uint8_t len_ = 0;
    std::array<char, N> buf_{};
};

}  // namespace bb
