/*
 * Checks the conversion between code page 437 bytes, Unicode characters and UTF-8. The tests go
 * from the whole table to chosen pairs, then to characters without a byte, a full round trip and
 * malformed UTF-8.
 */
#include <gtest/gtest.h>

#include <set>

#include "tools/cp437.h"

using namespace tools;

TEST(Cp437, TableIsOneToOneAndAsciiIsItself) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) seen.insert(cp437_to_unicode(static_cast<std::uint8_t>(b)));
    // 256 different characters from 256 bytes mean that no two bytes share one, which makes the
    // way back unambiguous.
    EXPECT_EQ(seen.size(), 256u);
    // Stops at 0x7E because byte 0x7F shows the house and not the ASCII control character.
    for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(b)), char32_t(b));
}

TEST(Cp437, NonAsciiCharactersBothWays) {
    struct Case { std::uint8_t byte; char32_t code; const char* utf8; } cases[] = {
        {0x01, 0x263A, "\u263A"},  // smiley
        {0x7F, 0x2302, "\u2302"},  // house
        {0x82, 0x00E9, "\u00E9"},  // e acute
        {0x9E, 0x20A7, "\u20A7"},  // peseta
        {0xB0, 0x2591, "\u2591"},  // light shade
        {0xC9, 0x2554, "\u2554"},  // double box corner
        {0xDB, 0x2588, "\u2588"},  // full block
        {0xE1, 0x00DF, "\u00DF"},  // sharp s
        {0xE6, 0x00B5, "\u00B5"},  // micro
        {0xFD, 0x00B2, "\u00B2"},  // superscript two
        {0xFF, 0x00A0, "\u00A0"},  // no-break space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437_to_unicode(c.byte), c.code) << int(c.byte);
        EXPECT_EQ(unicode_to_cp437(c.code), c.byte) << int(c.byte);
        EXPECT_EQ(cp437_to_utf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
    }
}

TEST(Cp437, ControlsAndForeignCharactersHaveNoByte) {
    // 0x7F is refused as a character although byte 0x7F exists: that byte stands for U+2302.
    for (char32_t c : {char32_t{0x00}, char32_t{0x09}, char32_t{0x0A}, char32_t{0x1B}, char32_t{0x7F},
                       char32_t{0x20AC}, char32_t{0x2019}, char32_t{0x1F600}})
        EXPECT_FALSE(unicode_to_cp437(c)) << std::hex << unsigned(c);
}

TEST(Cp437, EveryByteSurvivesUtf8) {
    std::string all;
    // Starts at 1 because character 0 has no byte to return to.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = cp437_to_utf8(all);
    std::string back;
    for (std::size_t pos = 0; pos < utf8.size();) {
        // next_utf8 moves pos past the character it read, which is what ends this loop.
        const auto c = next_utf8(utf8, pos);
        ASSERT_TRUE(c);
        const auto b = unicode_to_cp437(*c);
        ASSERT_TRUE(b);
        back += static_cast<char>(*b);
    }
    EXPECT_EQ(back, all);
}

TEST(Cp437, MalformedUtf8IsRefused) {
    // Covers overlong forms, a surrogate, a value above 10FFFF, sequences cut short, a lone
    // continuation byte and a byte UTF-8 never uses.
    for (const std::string bad : {"\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80",
                                  "\xFF", "\xE2\x82"}) {
        std::size_t pos = 0;
        EXPECT_FALSE(next_utf8(bad, pos)) << bad.size();
    }
    std::size_t pos = 0;
    EXPECT_EQ(next_utf8("\xF0\x9F\x98\x80", pos), char32_t{0x1F600});
    // A four-byte character must advance the position by four.
    EXPECT_EQ(pos, 4u);
}
