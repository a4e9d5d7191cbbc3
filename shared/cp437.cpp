/*
 * Converts between code page 437 and Unicode, both ways round one 256-entry table. Output text
 * goes from bytes to UTF-8 through forms worked out at compile time, while keys and board texts go
 * from code points back to bytes through a sorted copy of the table. The table has printable
 * glyphs for the control bytes too, so both input paths accept only results from 0x80 up and take
 * ASCII as it stands. A key decoder keeps a half-read character between calls, so its flush must
 * follow the last feed; the other functions keep no state of the caller's.
 */
#include "shared/cp437.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace bb {

namespace {

// Indexed by the byte. 0x01 to 0x1F and 0x7F map to glyphs, not to themselves: 0x0D gives U+266A,
// so a lookup the other way can return a control byte.
constexpr std::array<char32_t, 256> kTable = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The table turned round, as pairs of code point and byte; pairs sort by code point first, which
// is what the binary search in cp437_from_unicode relies on.
struct ByForm {
    std::array<std::pair<char32_t, std::uint8_t>, 256> entries;
    ByForm() {
        for (int b = 0; b < 256; ++b) entries[b] = {kTable[b], static_cast<std::uint8_t>(b)};
        std::sort(entries.begin(), entries.end());
    }
};

// The UTF-8 form of each byte from 0x80 up: at most three bytes each.
struct Utf8Form {
    // Not terminated: only the first `size` bytes count, and the rest are zero.
    char bytes[3];
    std::uint8_t size;
};

constexpr std::array<Utf8Form, 128> make_utf8_forms() {
    std::array<Utf8Form, 128> forms{};
    for (int b = 0x80; b < 0x100; ++b) {
        char form[4] = {};
        const std::size_t n = put_utf8(form, kTable[b]);
        Utf8Form& f = forms[b - 0x80];
        for (std::size_t i = 0; i < 3; ++i) f.bytes[i] = form[i];
        f.size = static_cast<std::uint8_t>(n);
    }
    return forms;
}

constexpr std::array<Utf8Form, 128> kUtf8Forms = make_utf8_forms();
// Checked while compiling: 0xDB is U+2588, three bytes, and 0x82 is U+00E9, two.
static_assert(kUtf8Forms[0xDB - 0x80].size == 3 && kUtf8Forms[0x82 - 0x80].size == 2);

}  // namespace

char32_t cp437_to_unicode(std::uint8_t b) { return kTable[b]; }

// The byte for a code point, or -1 when the table has none. The result may be below 0x20 (U+2665
// gives 3), so a caller that puts it into text must check the range. The sorted copy is built
// once, at the first call.
int cp437_from_unicode(char32_t c) {
    static const ByForm by_form;
    // Zero is the lowest byte, so the probe sorts no later than the real entry for c and the
    // search lands on that entry if there is one.
    const auto it = std::lower_bound(by_form.entries.begin(), by_form.entries.end(),
                                     std::pair<char32_t, std::uint8_t>{c, 0});
    if (it == by_form.entries.end() || it->first != c) return -1;
    return it->second;
}

// Adds to what `out` already holds. Control bytes pass through as themselves, not as their glyphs,
// so line ends and escape sequences survive.
void append_utf8_line(std::string& out, std::string_view cp437) {
    const char* p = cp437.data();
    const char* const end = p + cp437.size();
    // Put together in a buffer of the stack and appended in blocks: eight
    // bytes below 0x80 (their own UTF-8, all of a log line) at a time, a
    // byte from 0x80 up as its form.
    char buf[2048];
    std::size_t n = 0;
    while (p < end) {
        // A round adds at most eight bytes, so the margin of 24 means no copy below can run past
        // the buffer.
        if (n > sizeof buf - 24) {
            out.append(buf, n);
            n = 0;
        }
        std::uint64_t word;
        // The length is tested first, so the eight bytes are never read past the end. If one of
        // them is high, a single byte is taken below and the test starts again one byte on.
        if (end - p >= 8 && (std::memcpy(&word, p, sizeof word), (word & 0x8080808080808080u) == 0)) {
            std::memcpy(buf + n, p, sizeof word);
            n += sizeof word;
            p += sizeof word;
            continue;
        }
        const auto b = static_cast<std::uint8_t>(*p++);
        if (b < 0x80) {
            buf[n++] = static_cast<char>(b);
        } else {
            const Utf8Form& f = kUtf8Forms[b - 0x80];
            // Always three bytes, a fixed size; for a two-byte form n moves by two, and the spare
            // byte is overwritten or never appended.
            std::memcpy(buf + n, f.bytes, sizeof f.bytes);
            n += f.size;
        }
    }
    out.append(buf, n);
}

std::string cp437_to_utf8_line(std::string_view cp437) {
    std::string out;
    // Three bytes is the most one input byte can become, so the string does not grow again.
    out.reserve(cp437.size() * 3);
    append_utf8_line(out, cp437);
    return out;
}

// Turns typed UTF-8 into code page bytes, appended to `out`. A character may be split between two
// calls: C3 at the end of one and A9 at the start of the next give the single byte 0x82.
void Utf8KeyDecoder::feed(std::string_view utf8, std::string& out) {
    for (const char ch : utf8) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (utf8_.pending()) {
            if (utf8_.next(b)) {
                if (!utf8_.pending()) {
                    // The glyphs of the control bytes stay printable: "?".
                    const int c = cp437_from_unicode(utf8_.code());
                    // Catches both the -1 of an unknown character and a glyph whose byte is below
                    // 0x80.
                    out += c >= 0x80 ? static_cast<char>(c) : '?';
                }
                continue;
            }
            // Not a continuation: the cut character ends here and this byte
            // starts afresh.
            out += '?';
        }
        if (b < 0x80) {
            out += ch;
        } else if (utf8_.start(b) == Utf8Decoder::Step::bad) {
            out += '?';
        }
    }
}

// Ends the input: a character still incomplete becomes one "?", and with nothing pending nothing
// is added.
void Utf8KeyDecoder::flush(std::string& out) {
    if (!utf8_.pending()) return;
    out += '?';
    utf8_.reset();
}

}  // namespace bb

namespace bb {

namespace {

// The plain letters of U+00C0-U+017F, for those CP437 lacks; "*" where the
// letter is two ("\u00DE" TH, "\u0132" IJ, "\u0152" OE), "." where it is no letter.
constexpr std::string_view kLatinBase =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUY*s"
    "aaaaaaaceeeeiiiidnooooo.ouuuuy*y"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIiIi**JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOo**RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

std::string_view closest(char32_t c) {
    switch (c) {
        case 0x00DE: return "TH";
        case 0x00FE: return "th";
        case 0x0132: return "IJ";
        case 0x0133: return "ij";
        case 0x0152: return "OE";
        case 0x0153: return "oe";
        case 0x2018: case 0x2019: case 0x201A: case 0x2032: return "'";
        case 0x201C: case 0x201D: case 0x201E: case 0x2033: return "\"";
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return "-";
        case 0x2026: return "...";
        default: break;
    }
    if (c >= 0xC0 && c <= 0x17F) {
        // U+0141 is at offset 0x81, an "L". The range check above keeps the offset within the 192
        // letters.
        const char b = kLatinBase[c - 0xC0];
        if (b != '.' && b != '*') return std::string_view(&kLatinBase[c - 0xC0], 1);
    }
    return "?";
}

}  // namespace

// Text that does not decode as UTF-8 to its end is returned unchanged, and so is plain ASCII.
// Hence the first pass over the whole text before anything is converted.
std::string board_text_to_cp437(std::string_view text) {
    bool high = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = next_utf8(text, pos);
        if (!c) return std::string(text);
        high = high || *c >= 0x80;
    }
    if (!high) return std::string(text);
    std::string out;
    // Enough for the result: no replacement is longer than the UTF-8 it stands for ("..." replaces
    // three bytes, "TH" two).
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        // Dereferenced unchecked because the first pass has decoded every position already.
        const char32_t c = *next_utf8(text, pos);
        const int b = c < 0x80 ? -1 : cp437_from_unicode(c);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0xA0)
            out += static_cast<char>(0x7F);   // a C1 control: one control byte for the next step
        else if (b >= 0x80)
            out += static_cast<char>(b);
        else
            out += closest(c);
    }
    return out;
}

}  // namespace bb
