/*
 * Converts between CP437 bytes, Unicode code points and UTF-8 for the data tool. The mapping
 * itself is left to the shared bb functions; the UTF-8 encoding and strict decoding are done here.
 * No state is kept between calls: next_utf8 advances the caller's position instead.
 */
#include "tools/cp437.h"

#include <cstdio>

#include "shared/cp437.h"

namespace tools {

char32_t cp437_to_unicode(std::uint8_t b) { return bb::cp437_to_unicode(b); }

std::optional<std::uint8_t> unicode_to_cp437(char32_t c) {
    // Tested before the lookup, so a tab or DEL in a text has no byte even though those byte
    // values have glyphs.
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    const int b = bb::cp437_from_unicode(c);
    if (b < 0) return std::nullopt;
    return static_cast<std::uint8_t>(b);
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cp437_to_utf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char ch : cp437) append_utf8(out, bb::cp437_to_unicode(static_cast<std::uint8_t>(ch)));
    return out;
}

std::optional<char32_t> next_utf8(std::string_view s, std::size_t& pos) {
    // The caller must make sure that pos is inside s.
    const auto lead = static_cast<std::uint8_t>(s[pos++]);
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t c = 0;
    // The lowest value that needs this length; C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1; c = lead & 0x1F; min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2; c = lead & 0x0F; min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3; c = lead & 0x07; min = 0x10000;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < extra; ++i) {
        if (pos >= s.size()) return std::nullopt;
        const auto b = static_cast<std::uint8_t>(s[pos]);
        // pos stays on this byte, so in C3 28 the '(' is decoded as its own character next.
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
        ++pos;
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return c;
}

std::string describe_char(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    std::string out = buf;
    // Control characters are shown by number only, as printing them could upset a terminal.
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
        out += " '";
        append_utf8(out, c);
        out += "'";
    }
    return out;
}

}  // namespace tools
