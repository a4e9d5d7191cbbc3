/*
 * Tests the conversion between UTF-8 text and the question and player records, in both directions.
 * The parsing tests feed in whole texts and look at the records, errors and warnings that come
 * back, with their line numbers. The round-trip tests format records, parse the text and compare
 * the stored bytes. The small builders question() and player() fill records directly, so a test
 * can hold values that the parser would warn about.
 */
#include <gtest/gtest.h>

#include "tools/text_format.h"

using namespace tools;
using bb::PlayerRecord;
using bb::QuestionRecord;
using bb::Real6;

namespace {

QuestionRecord question(std::string_view q, std::string_view a) {
    QuestionRecord r;
    r.question = q;
    r.answer = a;
    return r;
}

std::string fifty_one_lines() {
    std::string text;
    for (int i = 0; i < 51; ++i) text += "Q" + std::to_string(i) + "? | A" + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST(QuestionText, PlainLinesCommentsBlanksCrLfAndBom) {
    // The leading BOM must go first, or the '#' after it would not open the comment. The CR is
    // taken off before the field is trimmed, so the blank in front of it goes too, and the last
    // line counts without a newline. Quotes inside a field that does not start with one are plain
    // characters.
    const auto t = parse_questions(
        "\xEF\xBB\xBF# a comment\n\n   \t\nWho sang \"Thriller\"?  |  MICHAEL JACKSON \r\n  # indented comment\n"
        "Odd|ONE");
    ASSERT_TRUE(t.errors.empty()) << t.errors[0].message;
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0].question.view(), "Who sang \"Thriller\"?");
    EXPECT_EQ(t.records[0].answer.view(), "MICHAEL JACKSON");
    EXPECT_EQ(t.records[1].question.view(), "Odd");
    EXPECT_EQ(t.records[1].answer.view(), "ONE");
}

TEST(QuestionText, LengthsCountCp437CharactersNotUtf8Bytes) {
    // Both fields sit exactly on their limits after conversion: 60 characters from 120 UTF-8
    // bytes, and 30 from 90. A length check on the raw text would refuse them.
    std::string q60, a30;
    for (int i = 0; i < 60; ++i) q60 += "\u00E9";  // two UTF-8 bytes, one CP437 byte
    for (int i = 0; i < 30; ++i) a30 += "\u2588";
    const auto t = parse_questions(q60 + " | " + a30 + "\n");
    ASSERT_TRUE(t.errors.empty()) << t.errors[0].message;
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.records[0].question.view(), std::string(60, '\x82'));
    EXPECT_EQ(t.records[0].answer.view(), std::string(30, '\xDB'));
}

TEST(QuestionText, EachRefusalNamesItsLine) {
    // Each message needs only to be contained in the error, so an entry can give just the part
    // that matters. Columns count characters from 1: in "Price? | 5 " there are 11 before the euro
    // sign, which puts it at 12.
    struct Case { std::string line; std::string message; } cases[] = {
        {std::string(61, 'Q') + " | A", "question has 61 characters, at most 60"},
        {"Q | " + std::string(31, 'A'), "answer has 31 characters, at most 30"},
        {"Capital of France? | Paris", "lower-case"},
        {"Capital of France? | PARIs", "lower-case"},
        {"Price? | 5 \u20AC", "U+20AC '\u20AC' at column 12 has no CP437 form"},
        {"It\u2019s what? | X", "U+2019"},
        {"No separator here", "no '|'"},
        {"A | B | C", "more than one '|'"},
        {"\"unclosed | X", "no closing quote"},
        {"\"Q\" junk | X", "text after the closing quote"},
        {"\"bad \\q\" | X", "unknown escape"},
        {"Bad \xC3( UTF-8 | X", "invalid UTF-8 at column 5"},
        {"Question? |", "empty answer"},
        {"| ANSWER", "empty question"},
        {"Tab\tinside | X", "U+0009"},
    };
    for (const auto& c : cases) {
        // The line under test stands third between good ones: the comment line counts towards the
        // number, and a single error shows that neither neighbour is blamed.
        const auto t = parse_questions("# header\nGood? | YES\n" + c.line + "\nAlso good? | YES\n");
        ASSERT_EQ(t.errors.size(), 1u) << c.line;
        EXPECT_EQ(t.errors[0].line, 3) << c.line;
        EXPECT_NE(t.errors[0].message.find(c.message), std::string::npos) << c.line << " -> " << t.errors[0].message;
    }
}

TEST(QuestionText, AllBadLinesAreReported) {
    const auto t = parse_questions("a | b\nfine? | OK\nno bar\n" + std::string(70, 'x') + " | Y\n");
    ASSERT_EQ(t.errors.size(), 3u);
    EXPECT_EQ(t.errors[0].line, 1);
    EXPECT_EQ(t.errors[1].line, 3);
    EXPECT_EQ(t.errors[2].line, 4);
}

TEST(QuestionText, Warnings) {
    EXPECT_TRUE(parse_questions(fifty_one_lines()).warnings.empty());
    const auto few = parse_questions("Q? | A\n");
    ASSERT_EQ(few.warnings.size(), 1u);
    EXPECT_EQ(few.warnings[0].line, 0);
    EXPECT_NE(few.warnings[0].message.find("only 1 questions"), std::string::npos);
    EXPECT_NE(parse_questions("# nothing\n").warnings.at(0).message.find("no questions"), std::string::npos);

    // The two added lines are 52 and 53. The first repeats question Q0? with another answer, which
    // still counts as the same question; the second has an answer that CP437 can hold but that
    // lies outside printable ASCII. With 53 records no remark on the count is added.
    const auto odd = parse_questions(fifty_one_lines() + "Q0? | B\nCity? | \"\u00C9\"\n");
    ASSERT_EQ(odd.warnings.size(), 2u);
    EXPECT_EQ(odd.warnings[0].line, 52);
    EXPECT_NE(odd.warnings[0].message.find("same question as line 1"), std::string::npos);
    EXPECT_EQ(odd.warnings[1].line, 53);
    EXPECT_NE(odd.warnings[1].message.find("cannot type"), std::string::npos);
}

TEST(QuestionText, AwkwardContentRoundTrips) {
    std::string all_bytes;
    // The last three entries below carry all 256 byte values between them: 0 to 89, 90 to 179 and
    // 180 to 255. The cuts put 'a' to 'z' (97 to 122) into a question, since the parser refuses
    // them in an answer.
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    const std::vector<QuestionRecord> records = {
        question("Plain?", "PLAIN"),
        question("  leading and trailing  ", " X "),
        question("A | in it", "A|B"),
        question("\"quoted\" start", "\"Q\""),
        question("# not a comment", "#1"),
        question("back\\slash", "\\"),
        question(std::string("nul\0inside", 10), std::string("\0", 1)),
        question("\xFF" "nbsp\xFF", "\xFF"),
        question("", ""),
        question(all_bytes.substr(0, 60), all_bytes.substr(60, 30)),
        question(all_bytes.substr(90, 60), all_bytes.substr(150, 30)),
        question(all_bytes.substr(180, 60), all_bytes.substr(240, 16)),
    };
    const std::string text = format_questions(records);
    const auto back = parse_questions(text);
    ASSERT_TRUE(back.errors.empty()) << back.errors[0].line << ": " << back.errors[0].message;
    ASSERT_EQ(back.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(back.records[i].question.view(), records[i].question.view()) << i;
        EXPECT_EQ(back.records[i].to_bytes(), records[i].to_bytes()) << i;
    }
    EXPECT_EQ(format_questions(back.records), text);
}

TEST(QuestionText, ExportWritesPlainFieldsWhenItCan) {
    // The literals are split after the hex escapes because 'b' and 'e' are hex digits and would be
    // taken into the escape.
    EXPECT_EQ(format_questions({question("Who? \x81" "ber", "R.E.M.")}), "Who? \xC3\xBC" "ber | R.E.M.\n");
    EXPECT_EQ(format_questions({question(" x", "\\")}), "\" x\" | \\\n");
    EXPECT_EQ(format_questions({question("#x", "#Y")}), "\"#x\" | #Y\n");
    const std::string canonical = "Who sang \"Thriller\"? | MICHAEL JACKSON\n\"  spaced | q \" | \"A\\\\B\\x00\"\n";
    EXPECT_EQ(format_questions(parse_questions(canonical).records), canonical);
}

namespace {

PlayerRecord player(std::string_view name, double score, int y, int m, int d, int dow, int level) {
    PlayerRecord r;
    r.name = name;
    r.score = Real6::from_double(score);
    r.year = static_cast<std::uint16_t>(y);
    r.month = static_cast<std::uint16_t>(m);
    r.day = static_cast<std::uint16_t>(d);
    r.day_of_week = static_cast<std::uint16_t>(dow);
    r.level = static_cast<std::int16_t>(level);
    return r;
}

}  // namespace

TEST(PlayerText, NamesKeepTheirLengthAndPadding) {
    const std::vector<PlayerRecord> records = {
        player("SYSOP                    ", 120, 2026, 12, 22, 2, 3),
        player("BOB", 0, 1989, 7, 3, 1, 0),
        player("Mixed Case \"Q\" \\ \x82", 25, 2000, 2, 29, 2, 1),
        player("", 10, 2001, 1, 1, 1, 0),
    };
    const std::string text = format_players(records);
    EXPECT_NE(text.find("\"SYSOP                    \" | 120 | 2026-12-22 | 2 | 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"BOB\" | 0 | 1989-07-03 | 1 | 0\n"), std::string::npos) << text;
    const auto back = parse_players(text);
    ASSERT_TRUE(back.errors.empty()) << back.errors[0].message;
    ASSERT_EQ(back.records.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(back.records[i].to_bytes(), records[i].to_bytes()) << i;
    EXPECT_EQ(back.records[0].name.size(), 25u);
    EXPECT_EQ(back.records[1].name.size(), 3u);
    EXPECT_EQ(format_players(back.records), text);
}

TEST(PlayerText, ScoresKeepTheirSixBytes) {
    // A first byte of 0 with other bytes set: writing its value as a number would not bring these
    // bytes back, so the '#' form with 12 hex digits must carry them.
    const Real6 odd_zero{{0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}};
    const Real6 cases[] = {Real6::from_double(0), Real6::from_double(1234567), Real6::from_double(-25),
                           Real6::from_double(0.1), Real6::from_double(12.5), odd_zero,
                           Real6{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}};
    for (const auto& s : cases) {
        PlayerRecord r = player("X", 0, 2020, 1, 1, 3, 0);
        r.score = s;
        const auto back = parse_players(format_players({r}));
        ASSERT_TRUE(back.errors.empty()) << format_score(s) << ": " << back.errors[0].message;
        EXPECT_EQ(back.records.at(0).score, s) << format_score(s);
    }
    EXPECT_EQ(format_score(odd_zero), "#00123456789A");
    EXPECT_EQ(format_score(Real6::from_double(12.5)), "12.5");
}

TEST(PlayerText, EachRefusalNamesItsLine) {
    // 1e300 fits a double but is beyond the largest score, and #0011 is too short for the hex
    // form, which needs 12 digits. 70000 and 40000 are past the 16-bit ranges of a date part and
    // of the level.
    struct Case { std::string line; std::string message; } cases[] = {
        {"SYSOP | 0 | 2026-12-22 | 2 | 0", "double quotes"},
        {"\"" + std::string(26, 'N') + "\" | 0 | 2026-12-22 | 2 | 0", "name has 26 characters, at most 25"},
        {"\"A\" | 0 | 2026-12-22 | 2", "expected 5 fields"},
        {"\"A\" | ten | 2026-12-22 | 2 | 0", "score"},
        {"\"A\" | 1e300 | 2026-12-22 | 2 | 0", "score"},
        {"\"A\" | #0011 | 2026-12-22 | 2 | 0", "score"},
        {"\"A\" | 0 | 22.12.2026 | 2 | 0", "date"},
        {"\"A\" | 0 | 2026-12 | 2 | 0", "date"},
        {"\"A\" | 0 | 2026-12-70000 | 2 | 0", "date"},
        {"\"A\" | 0 | 2026-12-22 | -1 | 0", "day of week"},
        {"\"A\" | 0 | 2026-12-22 | 2 | 40000", "level"},
        {"\"A\" | 0 | 2026-12-22 | 2 | \"1\"", "not a quoted text"},
        {"\"A\u20AC\" | 0 | 2026-12-22 | 2 | 0", "no CP437 form"},
    };
    for (const auto& c : cases) {
        const auto t = parse_players("# players\n\"OK                       \" | 0 | 2026-12-22 | 2 | 0\n" + c.line + "\n");
        ASSERT_EQ(t.errors.size(), 1u) << c.line;
        EXPECT_EQ(t.errors[0].line, 3) << c.line;
        EXPECT_NE(t.errors[0].message.find(c.message), std::string::npos) << c.line << " -> " << t.errors[0].message;
    }
}

TEST(PlayerText, OddValuesReadBackWithWarnings) {
    // Year, month and day are 0, the day of week is 9 and the name has 5 characters: one warning
    // each for date, day and name, and no refusal. The level 999 is in range and draws none.
    PlayerRecord odd = player("SHORT", 5, 0, 0, 0, 9, 999);
    // 30 February in the second record adds no warning, because the date check takes days up to 31
    // in each month and the weekday check skips dates the calendar lacks.
    const auto back = parse_players(format_players({odd, player("PADDED                   ", 0, 2026, 2, 30, 1, 0)}));
    ASSERT_TRUE(back.errors.empty()) << back.errors[0].message;
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records[0].to_bytes(), odd.to_bytes());
    ASSERT_EQ(back.warnings.size(), 3u);
    EXPECT_EQ(back.warnings[0].line, 2);
    EXPECT_NE(back.warnings[0].message.find("no calendar date"), std::string::npos);
    EXPECT_NE(back.warnings[1].message.find("day of week"), std::string::npos);
    EXPECT_NE(back.warnings[2].message.find("padded to 25"), std::string::npos);
}

TEST(PlayerText, ANameNotInTheDoorsFormDrawsAWarning) {
    // The doubled backslash leaves an escape for the parser to read: \x1b is one byte after
    // parsing, so the padding still comes to 25. The last name holds the CP437 bytes 0x82 and 0x81
    // and must pass as it stands.
    struct Case { const char* name; bool warned; } cases[] = {
        {"ADA LOVELACE             ", false},
        {"Ada Lovelace             ", true},
        {"ADA  LOVELACE            ", true},
        {" ADA LOVELACE            ", true},
        {"ADA\\x1bLOVELACE             ", true},
        {"REN\\x82E M\\x81LLER             ", false},
    };
    for (const auto& c : cases) {
        // 23 December 2026 is a Wednesday, day 3, so the weekday check stays quiet and a warning
        // can come only from the name.
        const auto t = parse_players(std::string("\"") + c.name + "\" | 0 | 2026-12-23 | 3 | 0\n");
        ASSERT_TRUE(t.errors.empty()) << c.name << ": " << t.errors[0].message;
        ASSERT_EQ(t.records.size(), 1u) << c.name;
        // With another length the parser would warn about the length instead and not reach the
        // check of the form.
        ASSERT_EQ(t.records[0].name.size(), 25u) << c.name;
        EXPECT_EQ(t.warnings.size(), c.warned ? 1u : 0u) << c.name;
        if (c.warned && !t.warnings.empty()) {
            EXPECT_NE(t.warnings[0].message.find("not in the door's form"), std::string::npos) << t.warnings[0].message;
        }
    }
}

TEST(PlayerText, ADayOfWeekThatIsNotTheDatesDrawsAWarning) {
    const std::string name = "\"PADDED                   \"";
    struct Case { const char* date_and_day; const char* warning; } cases[] = {
        {"2026-12-23 | 3", nullptr},  // a Wednesday
        {"2026-12-23 | 5", "day of week 5 (Friday) does not match \"2026-12-23\", a Wednesday (3)"},
        {"2000-02-29 | 2", nullptr},  // leap day of a century leap year
        {"1900-03-01 | 4", nullptr},  // 1900 had no 29 February
        {"1900-03-01 | 3", "a Thursday (4)"},
        {"1989-07-03 | 0", "a Monday (1)"},
        // no weekday to compare with: only the date's own warning
        {"2026-02-30 | 1", nullptr},
    };
    for (const auto& c : cases) {
        const auto t = parse_players(name + " | 0 | " + c.date_and_day + " | 0\n");
        ASSERT_TRUE(t.errors.empty()) << c.date_and_day;
        ASSERT_EQ(t.records.size(), 1u) << c.date_and_day;
        // A null warning means that the line must draw none at all; continue keeps the find()
        // below away from a null pointer.
        if (!c.warning) {
            EXPECT_TRUE(t.warnings.empty()) << c.date_and_day << " -> " << t.warnings[0].message;
            continue;
        }
        ASSERT_EQ(t.warnings.size(), 1u) << c.date_and_day;
        EXPECT_EQ(t.warnings[0].line, 1);
        EXPECT_NE(t.warnings[0].message.find(c.warning), std::string::npos) << t.warnings[0].message;
    }
}
