// UTF-8, the one codec of the programs: the form of a code point, and a
// decoder that takes bytes one at a time and accepts exactly the
// well-formed sequences (no overlong forms, no surrogates, nothing past
// U+10FFFF).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bb {

// The form of c (below U+110000) written at p: 1 to 4 bytes, their count.
// No allocation: a signal handler may use it.
constexpr std::size_t put_utf8(char* p, char32_t c) {
    if (c < 0x80) {
        p[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        p[0] = static_cast<char>(0xC0 | (c >> 6));
        p[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        p[0] = static_cast<char>(0xE0 | (c >> 12));
        p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        p[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    p[0] = static_cast<char>(0xF0 | (c >> 18));
    p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

inline void append_utf8(std::string& out, char32_t c) {
    char form[4];
    out.append(form, put_utf8(form, c));
}

// Fed one byte at a time. `bad` while a character was pending means the
// byte cannot continue it: the character is dropped and the byte must be
// fed again, as the start of what follows.
class Utf8Decoder {
public:
    enum class Step { more, done, bad };

    Step feed(std::uint8_t b) {
        if (need_ > 0) {
            if (!next(b)) return Step::bad;
            return need_ > 0 ? Step::more : Step::done;
        }
        return start(b);
    }

    // feed's two halves, for a caller that already knows which it is.
    // next: whether b continues the pending character (it is dropped when
    // not); complete once nothing is pending any more.
    bool next(std::uint8_t b) {
        if (b < low_ || b > high_) {
            need_ = 0;
            return false;
        }
        code_ = (code_ << 6) | (b & 0x3F);
        low_ = 0x80;   // only the second byte has a narrower range
        high_ = 0xBF;
        --need_;
        return true;
    }
    Step start(std::uint8_t b) {
        if (b < 0x80) {
            code_ = b;
            return Step::done;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            code_ = b & 0x1F;
            need_ = 1;
            low_ = 0x80;
            high_ = 0xBF;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // Second-byte ranges keep out overlong forms and surrogates.
            code_ = b & 0x0F;
            need_ = 2;
            low_ = b == 0xE0 ? 0xA0 : 0x80;
            high_ = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            code_ = b & 0x07;
            need_ = 3;
            low_ = b == 0xF0 ? 0x90 : 0x80;
            high_ = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return Step::bad;
        }
        return Step::more;
    }
    // The character of the last `done`.
    char32_t code() const { return code_; }
    bool pending() const { return need_ > 0; }
    void reset() { need_ = 0; }

private:
    char32_t code_ = 0;
    int need_ = 0;                             // continuation bytes still to come
    std::uint8_t low_ = 0x80, high_ = 0xBF;    // range of the next one
};

// Decodes one character at pos and moves pos past it. A malformed or cut
// sequence gives nullopt, with pos past its lead byte and the bytes that
// could continue it.
inline std::optional<char32_t> next_utf8(std::string_view s, std::size_t& pos) {
    Utf8Decoder d;
    const std::size_t lead = pos;
    while (pos < s.size()) {
        const Utf8Decoder::Step step = d.feed(static_cast<std::uint8_t>(s[pos]));
        if (step == Utf8Decoder::Step::bad) {
            if (pos == lead) ++pos;   // a byte that starts nothing
            break;
        }
        ++pos;
        if (step == Utf8Decoder::Step::done) return d.code();
    }
    return std::nullopt;
}

}  // namespace bb
