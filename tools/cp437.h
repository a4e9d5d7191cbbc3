// CP437, the PC character set of every stored text, and its Unicode forms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

// Every byte has a Unicode form: 0x01..0x1F and 0x7F are the PC's glyphs
// (smileys, arrows, the house), 0x00 is U+0000.
char32_t cp437_to_unicode(std::uint8_t b);

// The byte whose form is c. U+0000 and the other C0 controls have none:
// text files never carry them on purpose.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

void append_utf8(std::string& out, char32_t c);
std::string cp437_to_utf8(std::string_view cp437);

// Decodes one UTF-8 character at pos and moves pos past it. Overlong forms,
// surrogates, values past U+10FFFF and cut sequences give nullopt, with pos
// moved past the offending byte.
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& pos);

// "U+20AC '€'", for messages.
std::string describe_char(char32_t c);

}  // namespace tools
