// CP437, the PC character set of every stored and shown text, and the
// Unicode form of each byte as the PC's screen font draws it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/utf8.h"

namespace bb {

// 0x01-0x1F and 0x7F are the font's glyphs (faces, arrows, the house);
// 0x00 is U+0000.
char32_t cp437_to_unicode(std::uint8_t b);

// The byte whose form is c (all 256 forms differ); -1 when none is.
int cp437_from_unicode(char32_t c);

// A text a board wrote (a name, a city) in CP437. One that is valid UTF-8
// and holds a character above 127 is read as UTF-8, as today's boards
// write it; any other text is CP437 already and comes back as it is. A
// character CP437 lacks becomes its letter without the accent ("\u0141" is
// "L", "\u0152" "OE"), a typographic quote or dash the plain one, anything
// else "?". A control (C1 included) stays a control for the caller to deal
// with.
std::string board_text_to_cp437(std::string_view text);

// A caller's line in UTF-8. Bytes 0x00-0x1F and 0x7F go as themselves: on
// the line they are controls (CR LF, BEL, the ESC of ANSI colours), not the
// font's glyphs.
void append_utf8_line(std::string& out, std::string_view cp437);
std::string cp437_to_utf8_line(std::string_view cp437);

// A UTF-8 caller's keys back into CP437, fed as they arrive: a character cut
// between two reads waits for its rest. A character CP437 lacks, a glyph
// whose byte is a control, and each malformed sequence become one "?", so
// the caller sees that a key arrived. The next byte that cannot continue a
// cut character ends it, so nothing stalls.
class Utf8KeyDecoder {
public:
    void feed(std::string_view utf8, std::string& cp437_out);
    // No more input for now: a cut character left over becomes "?".
    void flush(std::string& cp437_out);
    bool pending() const { return utf8_.pending(); }
    void reset() { utf8_.reset(); }

private:
    Utf8Decoder utf8_;
};

}  // namespace bb
