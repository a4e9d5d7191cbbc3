/*
 * Checks how a file of keys stands in for the caller once the sysop presses Alt-I. The fixture
 * writes a two-byte KEYS.TXT, then each test presses the key through sysop_key and looks at what
 * the line was sent, whether a file is open and what get_key returns next. Answers are queued with
 * a time beforehand, because sysop_key returns when the question is over.
 */
#include <fstream>

#include "console_fixture.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/kit/scripted_line.h"

namespace iotest {
namespace {

class InputFromFile : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        caller_on_line();
        init_rows();
        std::ofstream("KEYS.TXT", std::ios::binary) << "12";
        // Drops what the set-up sent, so that a test can expect an empty output.
        bbtest::line_clear_sent();
        t0 = platform::monotonic_ms();
    }
    void sysop_types_at(std::int64_t ms, const std::string& text) {
        for (char c : text) bbtest::keyboard_push_at(t0 + ms, platform::key_for_char(static_cast<std::uint8_t>(c)));
    }
    bbtest::ScratchDir dir{"bbinfile"};
};

TEST_F(InputFromFile, TheCallerCannotAnswerTheQuestion) {
    // The caller types a file name at once; the sysop answers with Enter later.
    bbtest::line_receive("KEYS.TXT\r");
    // The caller's name and Enter are there three seconds earlier, so they would open the file if
    // the line could answer.
    sysop_types_at(3000, "\r");
    kit::sysop_key(kit::scan::alt_i);
    const std::string sent = bbtest::line_sent();
    EXPECT_NE(sent.find("Input from what file:"), std::string::npos) << sent;
    EXPECT_NE(sent.find("(Enter)=none? "), std::string::npos);
    EXPECT_FALSE(kit::input_file_open());
    EXPECT_EQ(kit::command_line(), "");
    // Nothing the caller typed was lost: it reaches the game next.
    std::string got;
    for (int i = 0; i < 9; ++i) got.push_back(static_cast<char>(kit::get_key()));
    EXPECT_EQ(got, "KEYS.TXT\r");
    EXPECT_TRUE(kit::last_key_remote());
}

TEST_F(InputFromFile, TheSysopsFilePlaysTheCaller) {
    // Typed in lower case, the name still has to find KEYS.TXT.
    sysop_types_at(0, "keys.txt\r");
    kit::sysop_key(kit::scan::alt_i);
    EXPECT_TRUE(kit::input_file_open());
    EXPECT_EQ(kit::command_line(), "");
    EXPECT_EQ(kit::get_key(), '1');
    EXPECT_EQ(kit::get_key(), '2');
    // At its end the keys come from the keyboards again.
    bbtest::keyboard_push(platform::key_for_char('z'));
    EXPECT_EQ(kit::get_key(), 'z');
    EXPECT_FALSE(kit::input_file_open());
}

TEST_F(InputFromFile, AltIWhileAFilePlaysClosesItWithoutAQuestion) {
    ASSERT_TRUE(kit::open_input_file("KEYS.TXT"));
    kit::sysop_key(kit::scan::alt_i);
    EXPECT_FALSE(kit::input_file_open());
    EXPECT_EQ(bbtest::line_sent(), "");
}

TEST_F(InputFromFile, MissingFileOrNoNameDoesNothing) {
    for (const char* answer : {"\r", "NOSUCH.TXT\r"}) {
        // Left-over keys go, and the start is taken again because the clock may have moved during
        // the last pass.
        bbtest::keyboard_clear();
        t0 = platform::monotonic_ms();
        sysop_types_at(0, answer);
        kit::sysop_key(kit::scan::alt_i);
        EXPECT_FALSE(kit::input_file_open()) << answer;
        EXPECT_EQ(kit::command_line(), "");
    }
}

}  // namespace
}  // namespace iotest
