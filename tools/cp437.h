// CP437, the PC character set of every stored text, and its Unicode forms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/utf8.h"

namespace tools {

// Every byte has a Unicode form: 0x01..0x1F and 0x7F are the PC's glyphs
// (smileys, arrows, the house), 0x00 is U+0000.
char32_t cp437_to_unicode(std::uint8_t b);

// The byte whose form is c. U+0000 and the other C0 controls have none:
// text files never carry them on purpose.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// Every byte in its Unicode form, the controls' glyphs too.
std::string cp437_to_utf8(std::string_view cp437);

// The one UTF-8 codec (shared/utf8.h).
using bb::append_utf8;
using bb::next_utf8;

// "U+20AC '€'", for messages.
std::string describe_char(char32_t c);

}  // namespace tools
