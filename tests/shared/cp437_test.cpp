/*
 * Checks the conversion between CP437 and UTF-8 in both directions: cp437_to_utf8_line and
 * append_utf8_line going out, Utf8KeyDecoder coming back in. Tables pin chosen characters and
 * malformed input, while two seeded random tests compare a result with one reached by a plainer
 * route. The decoder holds a cut character between calls of feed, so a run ends with flush, which
 * gives a question mark for it, or reset, which drops it.
 */
#include "shared/cp437.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using bb::Utf8KeyDecoder;

namespace {

// A fresh decoder per call keeps a cut character of one case out of the next. The flush accounts
// for an unfinished tail, so "ok" followed by E2 94 comes out as "ok?".
std::string decoded(std::string_view utf8) {
    Utf8KeyDecoder d;
    std::string out;
    d.feed(utf8, out);
    d.flush(out);
    return out;
}

// The byte at index b is b itself, NUL included, so the text must travel with its length and not
// as a C string.
std::string all_bytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

}  // namespace

TEST(Utf8Line, BlocksBoxesAccentsAsTheirCharactersControlsAsThemselves) {
    struct Case { const char* what; std::string cp437; std::string utf8; };
    // The row with the NUL gives its length of 5, since a string made from the bare literal would
    // end before the first byte and compare empty with empty.
    const Case cases[] = {
        {"block letters", "\xDB\xDF\xDC\xB0\xB1\xB2", "\u2588\u2580\u2584\u2591\u2592\u2593"},
        {"double box", "\xC9\xCD\xBB\xBA\xC8\xBC", "\u2554\u2550\u2557\u2551\u255A\u255D"},
        {"single box", "\xDA\xC4\xBF\xB3\xC0\xD9\xC5", "\u250C\u2500\u2510\u2502\u2514\u2518\u253C"},
        {"accented letters", "\x80\x82\x84\x90\x94\x9A\xA4\xE1",
         "\u00C7\u00E9\u00E4\u00C9\u00F6\u00DC\u00F1\u00DF"},
        {"ASCII", "Brainbrawl 1.0!", "Brainbrawl 1.0!"},
        {"colour and line controls", "\x1B[1;33mHi\r\n\a\b\x7F", "\x1B[1;33mHi\r\n\a\b\x7F"},
        {"the NUL and the other low controls", std::string("\0\x01\x02\x1A\x1F", 5),
         std::string("\0\x01\x02\x1A\x1F", 5)},
        {"no-break space", "\xFF", "\u00A0"},
    };
    for (const auto& c : cases) EXPECT_EQ(bb::cp437_to_utf8_line(c.cp437), c.utf8) << c.what;

    // The appending form must keep what the string already holds.
    std::string out = "> ";
    bb::append_utf8_line(out, "\xB3");
    EXPECT_EQ(out, "> \u2502");
}

// The conversion takes plain runs eight bytes at a time: texts of every
// length, with bytes from 0x80 up at every place of a run (and runs across
// its buffer's end), give what each byte's own form gives.
TEST(Utf8Line, AnyMixOfPlainRunsAndHighBytesIsEachBytesForm) {
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    // 7, 8, 9 and 15, 16, 17 lie around one and two eight-byte steps, where a run ends just
    // before, at or just after a step.
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 700u, 5000u}) {
        for (int high_every : {0, 1, 3, 8, 9, 40}) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) {
                // Zero means no high bytes and is tested first, as a remainder by zero is
                // undefined. One makes every byte high, and 40 leaves mostly long plain runs.
                const bool high = high_every > 0 && rng() % static_cast<unsigned>(high_every) == 0;
                text += static_cast<char>(high ? 0x80 + rng() % 128 : rng() % 128);
            }
            std::string want = "> ";
            for (const char ch : text) {
                const auto b = static_cast<std::uint8_t>(ch);
                if (b < 0x80)
                    want += ch;
                else
                    bb::append_utf8(want, bb::cp437_to_unicode(b));
            }
            std::string out = "> ";
            bb::append_utf8_line(out, text);
            ASSERT_EQ(out, want) << length << " bytes, one in " << high_every << " from 0x80 up";
        }
    }
}

TEST(Utf8Line, EveryByteComesBack) {
    const std::string all = all_bytes();
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(decoded(bb::cp437_to_utf8_line(one)), one) << b;
    }
    // Whole, split into two reads at every place, and a byte at a time.
    const std::string utf8 = bb::cp437_to_utf8_line(all);
    EXPECT_EQ(decoded(utf8), all);
    // Both ends are included, so an empty first or second read is tried too. No flush follows: a
    // character cut by the split has to be completed by the second feed alone, leaving nothing
    // pending.
    for (std::size_t cut = 0; cut <= utf8.size(); ++cut) {
        Utf8KeyDecoder d;
        std::string out;
        d.feed(utf8.substr(0, cut), out);
        d.feed(utf8.substr(cut), out);
        ASSERT_EQ(out, all) << "cut at " << cut;
        ASSERT_FALSE(d.pending());
    }
    Utf8KeyDecoder d;
    std::string out;
    for (char ch : utf8) d.feed(std::string_view(&ch, 1), out);
    EXPECT_EQ(out, all);
}

TEST(Utf8Keys, AnAccentedAnswerIsItsCp437Bytes) {
    EXPECT_EQ(decoded("CAF\xC3\x89\r"), "CAF\x90\r");                   // E acute, capital
    EXPECT_EQ(decoded("Caf\xC3\xA9"), "Caf\x82");                       // e acute
    EXPECT_EQ(decoded("M\xC3\xBC" "nchen"), "M\x81nchen");              // u umlaut
    // The literals are split before the "a" because a hex escape takes every hex digit that
    // follows, and B1a would be read as one number.
    EXPECT_EQ(decoded("Espa\xC3\xB1" "a"), "Espa\xA4" "a");             // n tilde
    EXPECT_EQ(decoded("Dvo\xC5\x99\xC3\xA1k"), "Dvo?\xA0k") << "r caron has no CP437 form";
}

TEST(Utf8Keys, WhatCp437LacksAndMalformedBytesBecomeOneQuestionMarkEach) {
    struct Case { const char* what; std::string utf8; std::string cp437; };
    // A byte that cannot continue the form ends it: the part held so far gives one question mark,
    // and the byte is then taken afresh. So E2 94 Z gives "?Z", but E0 80 AF gives three, since 80
    // may not follow E0 and neither 80 nor AF can start a form.
    const Case cases[] = {
        {"euro sign", "\u20AC5", "?5"},
        {"emoji", "\xF0\x9F\x98\x80!", "?!"},
        {"smiley glyph is not Ctrl-A", "\u263A", "?"},
        {"left arrow glyph is not Esc", "\u2190", "?"},
        {"house glyph is not Delete", "\u2302", "?"},
        {"stray continuation", "a\x80" "b", "a?b"},
        {"cut by Enter", "\xC3\r", "?\r"},
        {"a Latin-1 terminal's e acute", "\xE9\r", "?\r"},
        {"cut three-byte form by a letter", "\xE2\x94Z", "?Z"},
        {"overlong slash", "\xC0\xAF", "??"},
        {"overlong three-byte", "\xE0\x80\xAF", "???"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"bytes never in UTF-8", "\xF5\xFE\xFF", "???"},
        {"cut at the end of input", "ok\xE2\x94", "ok?"},
        {"after a cut three-byte form, a two-byte one", "\xE0\xC3\x89", "?\x90"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.utf8), c.cp437) << c.what;
}

TEST(Utf8Keys, ACutCharacterWaitsForItsRestUntilFlushed) {
    Utf8KeyDecoder d;
    std::string out;
    // E2 95 begins a three-byte form. The 90 fed next completes it as U+2550, the double line,
    // which is CD in CP437.
    d.feed("x\xE2\x95", out);
    EXPECT_EQ(out, "x");
    EXPECT_TRUE(d.pending());
    d.feed("\x90", out);
    EXPECT_EQ(out, "x\xCD");
    EXPECT_FALSE(d.pending());

    d.feed("\xC3", out);
    d.flush(out);
    EXPECT_EQ(out, "x\xCD?");
    EXPECT_FALSE(d.pending());
    d.flush(out);
    EXPECT_EQ(out, "x\xCD?") << "nothing left to flush";

    // Reset forgets the held F0 9F without a trace. Were it still pending, the "A" would cut it
    // and come out as "?A".
    d.feed("\xF0\x9F", out);
    d.reset();
    d.feed("A", out);
    EXPECT_EQ(out, "x\xCD?A");
}

// Whatever arrives, each byte gives at most one key and nothing is held
// beyond one cut character.
TEST(Utf8Keys, RandomBytesInRandomReads) {
    std::mt19937 rng(1549);
    for (int round = 0; round < 200; ++round) {
        std::string in;
        const int n = static_cast<int>(rng() % 400);
        for (int i = 0; i < n; ++i) {
            // Mostly the bytes of UTF-8 forms, to reach the deep states.
            const unsigned r = rng() % 4;
            in += static_cast<char>(r == 0 ? rng() % 0x80 : r == 1 ? 0x80 + rng() % 0x40 : 0xC0 + rng() % 0x40);
        }
        Utf8KeyDecoder d;
        std::string out;
        for (std::size_t at = 0; at < in.size();) {
            // Each read takes 1 to 5 bytes, held to what remains, so the loop moves on every time
            // and ends exactly at the end of the input.
            const std::size_t len = std::min<std::size_t>(1 + rng() % 5, in.size() - at);
            d.feed(std::string_view(in).substr(at, len), out);
            at += len;
        }
        d.flush(out);
        // This holds after the flush as well, because the question mark it may add stands for at
        // least one byte that was held.
        EXPECT_LE(out.size(), in.size());
        EXPECT_EQ(out, decoded(in)) << "reads cut where they may";
    }
}
