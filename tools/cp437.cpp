/*
 * Wraps the shared CP437 table and UTF-8 codec for the tool, refusing control characters and
 * describing characters for error messages.
 */
#include "tools/cp437.h"

#include <cstdio>

#include "shared/cp437.h"

namespace tools {

char32_t cp437_to_unicode(std::uint8_t b) { return bb::cp437_to_unicode(b); }

std::optional<std::uint8_t> unicode_to_cp437(char32_t c) {
    // Controls are refused before the table is asked, so a raw tab never becomes byte 0x09.
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    const int b = bb::cp437_from_unicode(c);
    if (b < 0) return std::nullopt;
    return static_cast<std::uint8_t>(b);
}

std::string cp437_to_utf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    for (const char ch : cp437) bb::append_utf8(out, bb::cp437_to_unicode(static_cast<std::uint8_t>(ch)));
    return out;
}

std::string describe_char(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    std::string out = buf;
    // Controls (C0, DEL and C1) are shown by number alone, since printing them could upset a
    // terminal.
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
        out += " '";
        bb::append_utf8(out, c);
        out += "'";
    }
    return out;
}

}  // namespace tools
