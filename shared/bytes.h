#pragma once
// Copies and scans of short texts on the output path.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bb {

// memmove through the C library. Where the compiler can bound the size (a
// text cut to 255) it puts an inline "rep movs" there instead, which takes
// longer to start than the library needs for the whole of a short text; the
// output path copies every text it shows. Not inlined, and (GCC) not cloned
// for one caller either, where the bound would come back.
#if defined(__GNUC__) && !defined(__clang__)
#define BB_LIBRARY_CALL [[gnu::noipa]]
#else
#define BB_LIBRARY_CALL [[gnu::noinline]]
#endif
BB_LIBRARY_CALL inline void copy_bytes(void* to, const void* from, std::size_t n) { std::memmove(to, from, n); }
// memset likewise ("rep stos" where the size is bounded).
BB_LIBRARY_CALL inline void zero_bytes(void* to, std::size_t n) { std::memset(to, 0, n); }

// Between one and two words: the first word and the last, overlapping. A
// function of its own, not a closure: the closure's captures went through
// the stack on every copy, also on the paths that never used them.
template <typename Word>
[[gnu::always_inline]] inline void copy_two_words(char* to, const char* from, std::size_t n) {
    Word first, last;
    std::memcpy(&first, from, sizeof first);
    std::memcpy(&last, from + n - sizeof last, sizeof last);
    std::memcpy(to, &first, sizeof first);
    std::memcpy(to + n - sizeof last, &last, sizeof last);
}

// A short text copied between two places that do not overlap, inline: a
// call to the library costs more than the copy for most texts shown, and
// the compiler's own inline copy is the slow "rep movs" described above.
[[gnu::always_inline]] inline void copy_text(char* to, const char* from, std::size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        // The last sixteen, overlapping bytes already copied.
        if (i < n)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
        return;
    }
#endif
    if (n >= 8) return copy_two_words<std::uint64_t>(to, from, n);
    if (n >= 4) return copy_two_words<std::uint32_t>(to, from, n);
    // One to three bytes: the first, the middle and the last, overlapping.
    if (n == 0) return;
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
}

// The first byte from p on below 20 hex (a control character, ESC, CR, LF,
// Ctrl-Z), or end: every text shown and every log line read is scanned.
// Sixteen bytes at a time where SSE2 is there, else eight.
inline const char* find_control(const char* p, const char* end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
        const __m128i high3 = _mm_set1_epi8(static_cast<char>(0xE0));
        const __m128i zero = _mm_setzero_si128();
        // Bytes below 20 hex are those with none of the top three bits.
        const auto controls = [&](const char* at) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, high3), zero)));
        };
        for (; end - p >= 16; p += 16)
            if (const unsigned m = controls(p)) return p + std::countr_zero(m);
        if (p == end) return end;
        // The last sixteen, overlapping bytes already found plain.
        const char* last = end - 16;
        if (const unsigned m = controls(last)) return last + std::countr_zero(m);
        return end;
    }
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (std::endian::native == std::endian::little && end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        // Bytes below 20 hex get their high bit set here (none above 7F
        // does); the lowest one set is exact.
        const std::uint64_t low = (x - ones * 0x20) & ~x & highs;
        if (low != 0) return p + (std::countr_zero(low) >> 3);
        p += 8;
    }
    while (p < end && static_cast<unsigned char>(*p) >= 0x20) ++p;
    return p;
}

}  // namespace bb
