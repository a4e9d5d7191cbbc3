#include "shared/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, EachLengthsEdgesGoThereAndBack) {
    for (char32_t c : {0x00u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string form;
        bb::append_utf8(form, c);
        EXPECT_EQ(form.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u) << std::hex << static_cast<unsigned>(c);
        std::size_t pos = 0;
        const auto got = bb::next_utf8(form, pos);
        ASSERT_TRUE(got) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(static_cast<unsigned>(*got), static_cast<unsigned>(c));
        EXPECT_EQ(pos, form.size());
    }
}

TEST(Utf8, MalformedSequencesAreRefusedWherePosStops) {
    const struct {
        const char* bytes;
        std::size_t stop;   // where pos is left
    } cases[] = {
        {"\x80", 1},             // a continuation alone
        {"\xC0\x80", 1},         // overlong two bytes
        {"\xC1\xBF", 1},
        {"\xE0\x80\x80", 1},     // overlong three bytes
        {"\xED\xA0\x80", 1},     // a surrogate
        {"\xF0\x80\x80\x80", 1}, // overlong four bytes
        {"\xF4\x90\x80\x80", 1}, // past U+10FFFF
        {"\xF5\x80\x80\x80", 1},
        {"\xC3", 1},             // cut at the end
        {"\xE2\x82", 2},
        {"\xC3z", 1},            // cut by a byte that starts anew
        {"\xE2\x82\xC3\xA9", 2},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        EXPECT_FALSE(bb::next_utf8(c.bytes, pos)) << c.bytes;
        EXPECT_EQ(pos, c.stop) << c.bytes;
    }
}

}  // namespace
