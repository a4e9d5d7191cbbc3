/*
 * Pins the byte layout of the player and question records and of the two field types they are
 * built from, a 6-byte real and a length-prefixed string with a fixed capacity. Values are
 * converted to bytes and back, then compared with worked bytes, offsets or the original, so a
 * change in the stored format shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "shared/records.h"

using bb::PlayerRecord;
using bb::PString;
using bb::QuestionRecord;
using bb::Real6;

TEST(Real6, WorkedValues) {
    // Byte 0 is the exponent, with 0x81 for 1, and the last byte has the sign on top of the
    // leading fraction bits; the 1 before the point is not stored. 10 is 1.25 * 2^3, so the
    // exponent is 0x84 and .25 gives 0x20; -10 adds the sign bit for 0xA0. 25 is 1.5625 * 2^4, and
    // .5625 gives 0x40 + 0x08 = 0x48.
    struct Case { double v; std::array<std::uint8_t, 6> b; } cases[] = {
        {0, {0x00, 0, 0, 0, 0, 0x00}},
        {10, {0x84, 0, 0, 0, 0, 0x20}},
        {25, {0x85, 0, 0, 0, 0, 0x48}},
        {100, {0x87, 0, 0, 0, 0, 0x48}},
        {-10, {0x84, 0, 0, 0, 0, 0xA0}},
        {1, {0x81, 0, 0, 0, 0, 0x00}},
        {0.5, {0x80, 0, 0, 0, 0, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Real6::from_double(c.v).bytes, c.b) << c.v;
        EXPECT_EQ(Real6{c.b}.to_double(), c.v) << c.v;
    }
}

TEST(Real6, ZeroExponentIsZeroWhateverTheMantissa) {
    EXPECT_EQ((Real6{{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}.to_double()), 0.0);
}

TEST(Real6, WholeNumbersBelow2To40RoundTrip) {
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        // The mask keeps 40 bits, as many as the 39 stored bits and the implied leading 1 can
        // hold, so no value needs rounding.
        const double v = static_cast<double>(rng() & ((std::uint64_t{1} << 40) - 1));
        ASSERT_EQ(Real6::from_double(v).to_double(), v);
        ASSERT_EQ(Real6::from_double(-v).to_double(), -v);
    }
    const double top = std::ldexp(1.0, 40) - 1;
    EXPECT_EQ(Real6::from_double(top).to_double(), top);
}

TEST(Real6, MantissaRoundsTo39Bits) {
    // 1 + 2^-40 is half a unit of the last place: ties go to even, i.e. 1.
    EXPECT_EQ(Real6::from_double(1.0 + std::ldexp(1.0, -40)).to_double(), 1.0);
    // 2 - 2^-41 rounds up into the next exponent.
    EXPECT_EQ(Real6::from_double(2.0 - std::ldexp(1.0, -41)).bytes, (std::array<std::uint8_t, 6>{0x82, 0, 0, 0, 0, 0}));
    // 0.1 has no finite binary form. Near it the last place is worth 2^-43, so rounding is off by
    // at most about 6e-14, well within the bound.
    EXPECT_NEAR(Real6::from_double(0.1).to_double(), 0.1, 1e-12);
}

TEST(PString, AssignmentCutsToCapacity) {
    PString<5> s = "abcdefgh";
    EXPECT_EQ(s.view(), "abcde");
    // The shorter text must set the length anew, or the end of the old one would still show.
    s = "xy";
    EXPECT_EQ(s.size(), 2u);
    EXPECT_TRUE(s == "xy");
}

TEST(Records, PlayerRecordRoundTripsByteExact) {
    PlayerRecord::Bytes b{};
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Byte 0 is the name's length, which the pattern would make 3. With 25 the name fills its
    // field up to the score at offset 26.
    b[0] = 25;
    EXPECT_EQ(PlayerRecord::from_bytes(b).to_bytes(), b);

    PlayerRecord r;
    r.name = "JOHN DOE                 ";
    r.score = Real6::from_double(100);
    r.year = 1989; r.month = 7; r.day = 3; r.day_of_week = 1; r.level = -2;
    const auto out = r.to_bytes();
    EXPECT_EQ(out[0], 25);
    EXPECT_EQ(out[26], 0x87);
    // The year is stored low byte first: 1989 is 0x07C5, so byte 32 is C5 and byte 33 is 07. The
    // level of -2 is likewise FE FF, in two's complement.
    EXPECT_EQ(out[32] | out[33] << 8, 1989);
    EXPECT_EQ(out[40], 0xFE);
    EXPECT_EQ(out[41], 0xFF);
    const auto back = PlayerRecord::from_bytes(out);
    EXPECT_EQ(back.level, -2);
    EXPECT_EQ(back.name, r.name);
}

TEST(Records, QuestionRecordOffsets) {
    QuestionRecord q;
    q.question = "Which band recorded Automatic for the People?";
    q.answer = "R.E.M.";
    const auto b = q.to_bytes();
    EXPECT_EQ(b[0], 45);
    // The question takes one length byte and 60 of text whatever its actual length, so the
    // answer's length is at 61 and its text starts at 62.
    EXPECT_EQ(b[61], 6);
    EXPECT_EQ(b[62], 'R');
    const auto back = QuestionRecord::from_bytes(b);
    EXPECT_EQ(back.answer.view(), "R.E.M.");
    EXPECT_EQ(back.to_bytes(), b);
}

TEST(Records, OverlongLengthByteReadsAsCapacity) {
    QuestionRecord::Bytes b{};
    b.fill('x');
    b[0] = 200;   // damaged question length
    b[61] = 255;  // damaged answer length
    b[62] = 'A';
    const auto q = QuestionRecord::from_bytes(b);
    // The lengths of 200 and 255 are cut to the capacities 60 and 30. Taken as they stand, they
    // would reach past the fields, the question's into the answer.
    EXPECT_EQ(q.question.size(), 60u);
    EXPECT_EQ(q.answer.size(), 30u);
    EXPECT_EQ(q.question.view(), std::string(60, 'x'));
    EXPECT_EQ(q.answer[0], 'A');
}
