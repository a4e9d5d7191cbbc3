/*
 * Checks the rules for names as CP437 text: name_form and its test in_name_form, the replacement
 * of controls by spaces, and the conversion of UTF-8 names to CP437. Conversion comes before the
 * form, as the last check chains them, because name_form works on single CP437 bytes.
 */
#include "shared/names.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/cp437.h"

namespace {

TEST(NameForm, CapitalsSingleSpacesNoControls) {
    struct Case { const char* what; std::string in; std::string out; };
    // Controls count as spaces, a run of spaces shrinks to one, and those at the ends go, so CR LF
    // between words leaves a single space. Only the control byte of an ANSI sequence goes; its
    // printable rest stays. Capitals are made from a to z alone, so 82 hex is kept.
    const Case cases[] = {
        {"already in form", "ADA LOVELACE", "ADA LOVELACE"},
        {"lower case", "ada lovelace", "ADA LOVELACE"},
        {"mixed case, double and trailing spaces", "Ada  lovelace ", "ADA LOVELACE"},
        {"leading spaces", "   Ada Lovelace", "ADA LOVELACE"},
        {"CR LF forges no line", "MALLORY\r\nEVE drained 25 points", "MALLORY EVE DRAINED 25 POINTS"},
        {"ANSI clear, title and bell", "Mal\x1b[2J\x1b]0;PWN\aory", "MAL [2J ]0;PWN ORY"},
        {"Ctrl-Z", "MAL\x1aLORY", "MAL LORY"},
        {"NUL", std::string("MAL\0LORY", 8), "MAL LORY"},
        {"DEL", "MAL\x7fLORY", "MAL LORY"},
        {"IAC / no-break space", "MAL\xff\xfb\x01LORY", "MAL \xfb LORY"},
        {"tab", "Ada\tLovelace", "ADA LOVELACE"},
        {"macro tokens are plain text", "@homephone@ $name$", "@HOMEPHONE@ $NAME$"},
        {"CP437 letters keep their case", "Ren\x82" "e M\x81ller", "REN\x82" "E M\x81LLER"},
        {"nothing but controls", "\x1b\r\n\x7f\xff", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bb::name_form(c.in), c.out);
        // A name already in form must pass through unchanged, and the empty name counts as in
        // form.
        EXPECT_EQ(bb::name_form(c.out), c.out) << "the form of the form changes";
        EXPECT_TRUE(bb::in_name_form(c.out));
        for (unsigned char ch : bb::name_form(c.in)) EXPECT_FALSE(bb::is_text_control(ch));
    }
    // Each of these breaks one rule: lower case, a double space, a trailing space.
    EXPECT_FALSE(bb::in_name_form("Ada Lovelace"));
    EXPECT_FALSE(bb::in_name_form("ADA  LOVELACE"));
    EXPECT_FALSE(bb::in_name_form("ADA LOVELACE "));
}

TEST(WithoutControls, EachControlASpaceLengthKept) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string out = bb::without_controls(all);
    // The size must be right before the loop below, which indexes up to 255.
    ASSERT_EQ(out.size(), all.size());
    for (int b = 0; b < 256; ++b) {
        const bool control = b < 32 || b == 127 || b == 255;
        EXPECT_EQ(static_cast<unsigned char>(out[b]), control ? ' ' : b) << b;
    }
}

TEST(BoardText, Utf8NamesBecomeCp437) {
    struct Case { const char* what; std::string in; std::string out; };
    // One malformed sequence makes the whole text count as CP437 and pass byte for byte. In valid
    // UTF-8, a character with no CP437 byte falls back to plain letters, as U+00C1 to "A" and
    // U+0152 to "OE", or else to one question mark.
    const Case cases[] = {
        {"accents CP437 has", "Ren\u00e9e M\u00fcller", "Ren\x82" "e M\x81ller"},
        {"capitals CP437 has", "\u00c9mile \u00c4gren \u00c7a", "\x90mile \x8Egren \x80" "a"},
        {"accents CP437 lacks lose them", "\u00c1lvaro \u0141uk\u00e1\u0161 \u0150rs", "Alvaro Luk\xA0s Ors"},
        {"two-letter ones", "\u0152uvre \u00de\u00f3r", "OEuvre TH\xA2r"},
        {"typographic quote and dash", "O\u2019Brien \u2013 Jr", "O'Brien - Jr"},
        {"no-break space", "Ada\u00a0Lovelace", "Ada\xFFLovelace"},
        {"no letter to fall back on", "Li \u674e \U0001F600", "Li ? ?"},
        {"a C1 control stays a control", "A\u0085B", "A\x7F" "B"},
        {"plain ASCII as it is", "Ada Lovelace", "Ada Lovelace"},
        {"CP437 that is no UTF-8 as it is", "Ren\x82" "e", "Ren\x82" "e"},
        {"a cut sequence: CP437", "Ren\xc3", "Ren\xc3"},
        {"overlong: CP437", "A\xc0\xaf", "A\xc0\xaf"},
        {"surrogate: CP437", "A\xed\xa0\x80", "A\xed\xa0\x80"},
        {"box glyphs are not the controls they stand for", "\u263a\u2302x", "??x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bb::board_text_to_cp437(c.in), c.out);
    }
    // What the board meant is what the door's form keeps.
    EXPECT_EQ(bb::name_form(bb::board_text_to_cp437("ren\u00e9e  m\u00fcller")), "REN\x82" "E M\x81LLER");
}

}  // namespace
