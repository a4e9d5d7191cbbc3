// CP437, the PC character set of every stored and shown text, and the
// Unicode form of each byte as the PC's screen font draws it.
#pragma once
#include <cstdint>

namespace bb {

// 0x01-0x1F and 0x7F are the font's glyphs (faces, arrows, the house);
// 0x00 is U+0000.
char32_t cp437_to_unicode(std::uint8_t b);

// The byte whose form is c (all 256 forms differ); -1 when none is.
int cp437_from_unicode(char32_t c);

}  // namespace bb
