/*
 * Pins down the exact results of the kit's small helpers for texts, numbers, dates and stored
 * strings, and what a run-time error carries. Most tests walk a table of inputs chosen at the
 * borders: empty, one too long, or just outside a number's range. The date tests install a fake
 * clock before they call the kit, and their fixture puts the real one back because the clock is
 * shared by the process. The saved-string tests lead one pointer through storing, appending and
 * freeing, so their steps depend on the order.
 */
#include "doorkit/base/utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <exception>
#include <string>

#include "platform/clock.h"
#include "platform/runtime_error.h"
#include "platform/wait.h"
#include "tests/support/devices.h"
#include "tests/support/wait_reset.h"

namespace {

using std::string;

TEST(Texts, UpcaseAndTrim) {
    // Only the letters a to z change. The two bytes above 0x7F must pass through untouched.
    string s = "abc xyz {}~ \x84\xE1 09";
    kit::upcase_text(s);
    EXPECT_EQ(s, "ABC XYZ {}~ \x84\xE1 09");

    struct Case { string in, right, left; };
    // Trimming takes control characters, including the zero byte, as well as spaces. 0xFF must
    // stay: compared as a signed char it would be -1 and count as less than a space. Texts with a
    // zero byte are built with a length, since a plain literal would end there.
    const Case cases[] = {
        {"  a b \t\r\n", "  a b", "a b \t\r\n"},
        {string("x\t\0 ", 4), "x", string("x\t\0 ", 4)},
        {string("\0\x01 y", 4), string("\0\x01 y", 4), "y"},
        {"   ", "", ""},
        {"", "", ""},
        {"\xFF ", "\xFF", "\xFF "},
    };
    for (const auto& c : cases) {
        string r = c.in, l = c.in;
        kit::trim_right(r);
        kit::trim_left(l);
        EXPECT_EQ(r, c.right);
        EXPECT_EQ(l, c.left);
    }
    bb::PString<10> p = "ab  ";
    kit::trim_right(p);
    kit::upcase_text(p);
    EXPECT_EQ(p, "AB");
}

TEST(Texts, JoinPathAndMakeName) {
    struct Case { string dir, name, out; };
    const string fifty(50, 'd');
    // A separator is added only where the directory does not already end in one, so an empty
    // directory gives a name that starts with it. The result is upper case and cut at 50: 45 + 1
    // leaves room for four of the nine letters in the last case.
    const Case cases[] = {
        {"C:", "PCBOARD.SYS", "C:\\PCBOARD.SYS"},
        {"c:\\pcb\\", "x", "C:\\PCB\\X"},
        {"", "users", "\\USERS"},
        {"C:\\PCB", "", "C:\\PCB\\"},
        {fifty, "NAME", string(50, 'D')},
        {string(45, 'a'), "bcdefghij", string(45, 'A') + "\\BCDE"},
    };
    for (const auto& c : cases) EXPECT_EQ(kit::join_path(c.dir, c.name), c.out) << c.dir << " + " << c.name;

    EXPECT_EQ(kit::make_name("c:\\pcb\\", "ltlchat", ".ans"), "C:\\PCB\\LTLCHAT.ANS");
    EXPECT_EQ(kit::make_name(string(60, 'p'), "m", "s"), string(50, 'P'));
    EXPECT_EQ(kit::make_name(string(40, 'p'), string(40, 'm'), "s").size(), 50u);
}

TEST(Texts, FixedFieldPadPosReplace) {
    char field[12];
    kit::fixed_field(field, 10, "ABC");
    EXPECT_EQ(string(field, 10), "ABC       ");
    kit::fixed_field(field, 5, "ABCDEFGH");
    EXPECT_EQ(string(field, 5), "ABCDE");
    std::array<char, 200> wide;
    // At most 128 characters of the text are used, even when the field is wider, and the other 72
    // places become spaces.
    kit::fixed_field(wide.data(), wide.size(), string(150, 'x'));
    EXPECT_EQ(string(wide.data(), 200), string(128, 'x') + string(72, ' '));

    struct Pad { string in; int width; string out; };
    // The width is limited to 80, so "abc" asked for 100 gets 77 spaces. A longer text is cut to
    // the width, and zero or a negative width gives an empty text.
    const Pad pads[] = {
        {string(70, 'a'), 62, string(62, 'a')},
        {"abc", 100, "abc" + string(77, ' ')},
        {"abc", 5, "abc  "},
        {"abc", 0, ""},
        {"abc", -3, ""},
    };
    for (const auto& p : pads) EXPECT_EQ(kit::pad_to_width(p.in, p.width), p.out) << p.width;

    // Positions count from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(kit::char_pos('c', "abcabc"), 3);
    EXPECT_EQ(kit::char_pos('z', "abc"), 0);
    EXPECT_EQ(kit::char_pos('a', ""), 0);

    string t = "Hello $3$, bye $3$";
    kit::replace_text(t, "$3$", "Bob");
    EXPECT_EQ(t, "Hello Bob, bye Bob");
    // A value containing its token: ten replacements, then the token remains once.
    t = "@X@";
    kit::replace_text(t, "@X@", "a@X@");
    EXPECT_EQ(t, "aaaaaaaaaa@X@");
    t = "no token here";
    // An empty token would match everywhere, so the text is left as it is.
    kit::replace_text(t, "", "x");
    EXPECT_EQ(t, "no token here");
    // The result stops at 255 characters: 250 dots leave room for five of the ten digits.
    t = string(250, '.') + "$T$";
    kit::replace_text(t, "$T$", "0123456789");
    EXPECT_EQ(t, string(250, '.') + "01234");
}

TEST(Texts, BitSetAndEnvIsOn) {
    EXPECT_TRUE(kit::bit_set(0x05, 0x04));
    EXPECT_FALSE(kit::bit_set(0x05, 0x02));
    EXPECT_FALSE(kit::bit_set(0x100, 0x100));  // only the low 8 bits of the mask count
    struct Case { const char* value; bool on; };
    // The value must be exactly ON in any case. The trailing space in "ON " is not trimmed and
    // makes it off, and a variable that is not set is off too.
    const Case cases[] = {{"ON", true}, {"on", true}, {"On", true}, {"ON ", false}, {"OFF", false}, {"", false}};
    for (const auto& c : cases) {
        setenv("BB_TEST_FLAG", c.value, 1);
        EXPECT_EQ(kit::env_is_on("BB_TEST_FLAG"), c.on) << c.value;
    }
    unsetenv("BB_TEST_FLAG");
    EXPECT_FALSE(kit::env_is_on("BB_TEST_FLAG"));
}

TEST(Numbers, IntegerTexts) {
    EXPECT_EQ(kit::int_text(-32768), "-32768");
    EXPECT_EQ(kit::int_text(0), "0");
    EXPECT_EQ(kit::word_text(65535), "65535");
    struct Case { std::int32_t v; const char* out; };
    // Eight characters are kept from the front, the sign included, so -12345678 loses its last
    // digit while 99999999 just fits.
    const Case cases[] = {{123456789, "12345678"}, {-1234567, "-1234567"}, {-12345678, "-1234567"},
                          {99999999, "99999999"},  {0, "0"},               {-2147483647 - 1, "-2147483"}};
    for (const auto& c : cases) EXPECT_EQ(kit::long_text(c.v), c.out) << c.v;
    EXPECT_EQ(kit::hex4_text(0x0ABC), "0ABC");
    EXPECT_EQ(kit::hex4_text(0xFFFF), "FFFF");
    EXPECT_EQ(kit::hex4_text(0), "0000");
    struct Two { int n; const char* out; };
    // Here the end is kept instead: 126 gives "26", and smaller numbers get a leading zero.
    const Two twos[] = {{7, "07"}, {123, "23"}, {0, "00"}, {99, "99"}, {126, "26"}, {100, "00"}};
    for (const auto& c : twos) EXPECT_EQ(kit::two_digits(c.n), c.out) << c.n;
}

TEST(Numbers, RealText) {
    struct Case { double v; int width, decimals; const char* out; };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3, and a value that rounds to
    // zero loses its minus sign. The width pads on the left and never shortens. 1e19 has exactly
    // the 20 digits that the checks after the loop show to be the longest result.
    const Case cases[] = {
        {100.0, 0, 0, "100"},   {99.6, 0, 0, "100"},  {2.5, 0, 0, "3"},      {-2.5, 0, 0, "-3"},
        {-0.2, 0, 0, "0"},      {3.14159, 8, 2, "    3.14"}, {1.005, 0, 1, "1.0"}, {12.5, 6, 0, "    13"},
        {1e19, 0, 0, "10000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(kit::real_text(c.v, c.width, c.decimals), c.out) << c.v;
    EXPECT_EQ(kit::real_text(1.0, 30, 0).size(), 20u);
    EXPECT_EQ(kit::real_text(1e25, 0, 0).size(), 20u);
}

TEST(Numbers, DigitsValueInItsThreeForms) {
    struct Case { const char* text; std::int32_t l; std::int16_t i; std::uint16_t w; };
    // Everything but digits is skipped, so the minus sign has no effect and "1,234" reads as 1234.
    // Values too large stop at the limit of each type instead of wrapping: 70000 gives 65535 as a
    // word, where plain 16-bit arithmetic would leave 4464.
    const Case cases[] = {
        {"123", 123, 123, 123},
        {" 1,234 min", 1234, 1234, 1234},
        {"-45", 45, 45, 45},
        {"abc", 0, 0, 0},
        {"", 0, 0, 0},
        {"40000", 40000, 32767, 40000},
        {"70000", 70000, 32767, 65535},
        {"99999999999999999999", 2147483647, 32767, 65535},
        {"007", 7, 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kit::digits_value(c.text), c.l) << c.text;
        EXPECT_EQ(kit::digits_value_int(c.text), c.i) << c.text;
        EXPECT_EQ(kit::digits_value_word(c.text), c.w) << c.text;
    }
}

TEST(Numbers, BasicSingleAndDoubleFields) {
    struct Single { std::array<std::uint8_t, 4> b; double v; const char* text; };
    const Single singles[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0.0, "0"},
        {{0x00, 0x00, 0x00, 0x81}, 1.0, "1"},
        {{0x00, 0x00, 0x80, 0x81}, -1.0, "-1"},
        {{0x00, 0x00, 0x20, 0x84}, 10.0, "10"},
        {{0x00, 0x00, 0x48, 0x87}, 100.0, "100"},
        {{0x00, 0x00, 0x00, 0x80}, 0.5, "1"},
        {{0x00, 0x24, 0x74, 0x94}, 1000000.0, "1000000"},
    };
    for (const auto& c : singles) {
        bb::Real6 r = kit::mbf_single_to_real(c.b.data());
        // The conversion moves bytes and does no arithmetic: the last byte of the single becomes
        // the first of the real, the one before it becomes the last, and the two extra bytes of
        // the longer format are zero.
        EXPECT_EQ(r.bytes[0], c.b[3]);
        EXPECT_EQ(r.bytes[1], 0);
        EXPECT_EQ(r.bytes[2], 0);
        EXPECT_EQ(r.bytes[5], c.b[2]);
        EXPECT_DOUBLE_EQ(r.to_double(), c.v);
        EXPECT_EQ(kit::mbf_single_text(c.b.data()), c.text);
    }
    const std::array<std::uint8_t, 8> d1 = {0x00, 0x00, 0x00, 0xA0, 0xA2, 0x79, 0x6B, 0x9B};  // 123456789
    EXPECT_EQ(kit::mbf_double_trunc(d1.data()), 123456789);
    EXPECT_EQ(kit::mbf_double_text(d1.data()), "123456789");
    // 123456789 / 1024 is a little over 120563, and the fraction is dropped.
    EXPECT_EQ(kit::mbf_double_k_text(d1.data()), "120563");
    const std::array<std::uint8_t, 8> neg = {0, 0, 0, 0, 0, 0x00, 0xE0, 0x82};  // -3.5
    // The number form cuts toward zero while the text form rounds, so -3.5 gives -3 here and "-4"
    // below.
    EXPECT_EQ(kit::mbf_double_trunc(neg.data()), -3);
    EXPECT_EQ(kit::mbf_double_text(neg.data()), "-4");
    const std::array<std::uint8_t, 8> big = {0, 0, 0, 0, 0x04, 0, 0, 0xA0};  // 2^31 + 1024
    // A value above the 32-bit range stops at its largest number.
    EXPECT_EQ(kit::mbf_double_trunc(big.data()), 2147483647);
    EXPECT_EQ(kit::mbf_double_text(big.data()).size(), 10u);
}

class Dates : public ::testing::Test {
protected:
    void TearDown() override { bbtest::use_real_clock(); }
};

TEST_F(Dates, TextsFromTheClock) {
    // The last argument counts hundredths of a second. 9 * 60 + 5 = 545 minutes, 545 * 60 + 7 =
    // 32707 seconds, and 30 hundredths add 300 ms.
    bbtest::use_fake_clock(platform::make_date_time(1989, 12, 21, 9, 5, 7, 30));
    EXPECT_EQ(kit::day_text(), "21");
    EXPECT_EQ(kit::month_text(), "12");
    EXPECT_EQ(kit::year_text(), "89");
    EXPECT_EQ(kit::date_mmddyy(), "12-21-89");
    EXPECT_EQ(kit::date_yymmdd(), "891221");
    EXPECT_EQ(kit::time_hhmm(), "09:05");
    EXPECT_EQ(kit::minute_of_day(), 545);
    EXPECT_EQ(kit::seconds_of_day(), 32707);
    EXPECT_EQ(kit::msec_of_day(), 32707300);

    bbtest::use_fake_clock(platform::make_date_time(2026, 1, 2, 23, 59, 59, 99));
    EXPECT_EQ(kit::year_text(), "26");
    EXPECT_EQ(kit::date_mmddyy(), "01-02-26");
    EXPECT_EQ(kit::date_yymmdd(), "260102");
    EXPECT_EQ(kit::minute_of_day(), 1439);
    EXPECT_EQ(kit::msec_of_day(), 86399990);
}

TEST_F(Dates, YymmddToDisplay) {
    struct Case { const char* in; const char* out; };
    // The pieces are taken by position and not checked: "8912" has no day, which leaves the gap
    // between the dashes, and anything after the sixth character is ignored.
    const Case cases[] = {{"891221", "12-21-89"}, {"260102", "01-02-26"}, {"8912", "12--89"},
                          {"", "--"},             {"891221XYZ", "12-21-89"}};
    for (const auto& c : cases) EXPECT_EQ(kit::yymmdd_to_display(c.in), c.out) << c.in;
}

TEST_F(Dates, DelayMsRunsOnTheClockAndStopsAtMidnight) {
    bbtest::use_fake_clock(platform::make_date_time(2026, 5, 1, 12, 0, 0));
    std::int64_t t0 = platform::monotonic_ms();
    kit::delay_ms(2000);
    std::int64_t waited = platform::monotonic_ms() - t0;
    EXPECT_GT(waited, 2000);
    EXPECT_LE(waited, 2020);

    // The clock stands half a second before midnight. An end time five seconds on lies beyond the
    // last value the time of day can reach, so without a stop at the turn of the day the wait
    // could not end.
    bbtest::use_fake_clock(platform::make_date_time(2026, 5, 1, 23, 59, 59, 50));
    t0 = platform::monotonic_ms();
    kit::delay_ms(5000);
    EXPECT_LE(platform::monotonic_ms() - t0, 1000);  // ends when the day's clock starts again
    EXPECT_EQ(platform::now().day, 2);
}

TEST_F(Dates, GivingUpTheTimeSliceWaitsAtMostATick) {
    bbtest::use_fake_clock(platform::make_date_time(2026, 5, 1, 12, 0, 0));
    bbtest::wait_reset();
    std::int64_t t0 = platform::monotonic_ms();
    kit::give_up_time_slice();
    EXPECT_EQ(platform::monotonic_ms() - t0, 55);
    // A check that already answers true ends the wait before it starts, so the fake clock must not
    // move. It is removed by its number so that it does not answer in later waits.
    int id = platform::wait_add_check([] { return true; });
    t0 = platform::monotonic_ms();
    kit::give_up_time_slice();
    EXPECT_EQ(platform::monotonic_ms(), t0);
    platform::wait_remove_check(id);
}

TEST(SavedStrings, StoreAppendFree) {
    kit::SavedString p = nullptr;
    kit::savestr(p, "");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);  // the trailer: 2 bytes in all
    kit::free_saved_string(p);
    EXPECT_EQ(p, nullptr);
    kit::free_saved_string(p);  // nil: nothing

    kit::savestr(p, "hello");
    // The block holds the length, the text and the length again. For "hello" the second one lies
    // at 1 + 5 = 6.
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[6], 5);
    kit::append_saved_string(p, " world");
    EXPECT_EQ(kit::saved_text(p), "hello world");
    // One append adds at most 128 characters, so 11 + 128 = 139 are held. The next 128 would make
    // 267, and the total stops at 255.
    kit::append_saved_string(p, std::string(200, 'x'));
    EXPECT_EQ(kit::saved_text(p), "hello world" + std::string(128, 'x'));
    kit::append_saved_string(p, std::string(128, 'y'));
    EXPECT_EQ(kit::saved_text(p).size(), 255u);
    kit::savestr(p, std::string(300, 'z'));
    EXPECT_EQ(kit::saved_text(p), std::string(255, 'z'));
    kit::free_saved_string(p);
}

TEST(SavedStrings, AnOverwrittenBlockIsRuntimeError200) {
    kit::SavedString p = nullptr;
    kit::savestr(p, "abc");
    // A second pointer to the block, so the trailer can be repaired below whatever the failed free
    // does to p.
    kit::SavedString keep = p;
    p[4] = 9;  // the trailer
    try {
        kit::free_saved_string(p);
        FAIL() << "no run-time error";
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.code, 200);
    }
    // "abc" has its trailer at 1 + 3 = 4. With the right length back in place the same block can
    // be freed normally.
    keep[4] = 3;
    kit::free_saved_string(p);
    EXPECT_EQ(p, nullptr);
}

}  // namespace

namespace {

TEST(RuntimeErrors, CarryTheirNumberAndAddress) {
    try {
        platform::raise_runtime_error(103);
        FAIL();
    } catch (const platform::RuntimeError& e) {
        EXPECT_EQ(e.code, 103);
        EXPECT_NE(e.address, 0u);
    }
    // One type for every program's main: a std::exception, its text the
    // report when there is one.
    try {
        platform::raise_runtime_error(2);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "run-time error 2");
    }
    EXPECT_STREQ(platform::RuntimeError(5, 0, "TV.DAT: access denied").what(), "TV.DAT: access denied");
    // Only the low 32 bits are shown, as two groups of four hex digits with leading zeros. The
    // higher bits of a 64-bit address are dropped, as the last case shows.
    EXPECT_EQ(platform::error_address_text(0x12345678u), "1234:5678");
    EXPECT_EQ(platform::error_address_text(0xAB000Fu), "00AB:000F");
    EXPECT_EQ(platform::error_address_text(static_cast<std::uintptr_t>(0x7FFF12345678ull)), "1234:5678");
}

}  // namespace
