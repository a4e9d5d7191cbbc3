/*
 * Drives get_key, the line editor and the command-line reader with keys from typeahead, the local
 * keyboard, the caller's line and a file. A test queues its keys and carrier changes first, some
 * at a time counted from t0, then makes the blocking call and checks the result, the bytes sent to
 * the caller or the time that passed. Exact times and waits of hours rest on a fake clock, so t0
 * is taken just before the timed events are queued. The Warnings tests add a session with a known
 * time limit and check the notices that break into a prompt.
 */
#include <csignal>

#include "io_fixture.h"
#include "doorkit/frame/startup.h"
#include "platform/renderer.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"

namespace iotest {
namespace {

using platform::Key;
using platform::key_for_char;

class Input : public IoTest {
protected:
    // Every key of the text, then Enter; the line read with the given maximum.
    std::string type_line(const std::string& keys, int max = 255) {
        // Bytes go in as bare codes, control characters included, and the whole text is queued
        // before input_line starts to read.
        for (char c : keys) bbtest::keyboard_push(Key{static_cast<std::uint8_t>(c), 0});
        bbtest::keyboard_push(platform::keys::Enter);
        std::string line;
        kit::input_line(line, max);
        return line;
    }
    std::int64_t since_start() const { return platform::monotonic_ms() - t0; }
};

TEST_F(Input, LineEditorKeys) {
    // Backspace and DEL erase one character with "\b \b" and do nothing on an empty line; ESC
    // erases the whole line. With a maximum of 3, "abcd\x15\bz" keeps abc, answers d with a bell,
    // drops \x15, erases c and puts z in its place: "abz". The literals are split after some hex
    // escapes because a following letter such as d would be read as one more hex digit.
    struct Case {
        std::string keys;
        int max;
        std::string line;
        std::string echo;   // what the caller receives
    } cases[] = {
        {"abc", 255, "abc", "abc"},
        {"abc\b", 255, "ab", "abc\b \b"},
        {"ab\x7f\x7f\x7f", 255, "", "ab\b \b\b \b"},
        {"abc\x1b" "d", 255, "d", "abc\b \b\b \b\b \bd"},
        {"\x1b", 255, "", ""},
        {"a\nb", 255, "ab", "ab"},
        {"a\x01" "b", 255, "ab", "ab"},
        {"paris\x15" "x", 255, "parisx", "parisx"},
        {"a\x0c\x1c\x1d\x1f\x12" "b", 255, "ab", "ab"},
        {"abcd", 3, "abc", "abc\a"},
        {"abcd\x15\b" "z", 3, "abz", "abc\a\b \bz"},
        {"\xc8\x82" "a", 255, "\xc8" "a", "\xc8" "a"},
    };
    caller_on_line();
    for (const auto& c : cases) {
        bbtest::line_clear_sent();
        EXPECT_EQ(type_line(c.keys, c.max), c.line) << c.keys;
        std::string sent = bbtest::line_sent();
        // The Enter that ends the line is not echoed, so the expected text stops at the last edit.
        EXPECT_EQ(sent, c.echo) << c.keys;
    }
}

// A tab fills the line with spaces to the next multiple of four, but not past the maximum: 6
// characters become 8, 4 become 8 as well, and 8 with a maximum of 10 stop at 10.
TEST_F(Input, Tab) {
    struct Case {
        std::string before;
        int max;
        std::size_t length;
    } cases[] = {
        {"", 255, 4}, {"abcdef", 255, 8}, {"abcd", 255, 8}, {"abcdefgh", 10, 10}, {"abc", 3, 3},
    };
    for (const auto& c : cases) {
        std::string line = type_line(c.before + "\t", c.max);
        EXPECT_EQ(line.size(), c.length) << c.before << " max " << c.max;
        EXPECT_EQ(line.substr(0, c.before.size()), c.before);
        // For "abc" with a maximum of 3 nothing was added; the search then starts at the end of
        // the line and gives npos too.
        EXPECT_EQ(line.find_first_not_of(' ', c.before.size()), std::string::npos);
    }
}

// The filter returns the character itself or 0 for a refused one. The rows sit on both sides of
// the edges, such as 168 and 169, 223 and 224, 246 and 247, 250 and 251.
TEST_F(Input, Filter) {
    struct Case {
        int ch;
        bool passes;
    } cases[] = {
        {0, false},  {7, false},  {8, true},    {9, true},    {10, false},  {12, false}, {13, true},
        {14, false}, {26, false}, {27, true},   {29, true},   {30, false},  {31, true},  {32, true},
        {127, true}, {128, false}, {130, false}, {168, false}, {169, true}, {200, true}, {223, true},
        {224, false}, {246, false}, {247, true}, {250, true},  {251, false}, {255, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::filter_input_char(static_cast<std::uint8_t>(c.ch)), c.passes ? c.ch : 0) << c.ch;
    // With the setting on, high characters that were refused above come through; 0 still gives 0.
    kit::pcb_dat().all_chars_allowed = true;
    EXPECT_EQ(kit::filter_input_char(130), 130);
    EXPECT_EQ(kit::filter_input_char(0), 0);
    EXPECT_EQ(kit::filter_input_char(255), 255);
}

TEST_F(Input, TypeaheadComesFirst) {
    kit::set_typeahead("xyxyxyxy");
    bbtest::keyboard_push(key_for_char('z'));
    // Three rounds use up six of the eight characters. The z on the keyboard must wait until the
    // last two are gone.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(kit::get_key(), 'x');
        EXPECT_EQ(kit::get_key(), 'y');
    }
    EXPECT_EQ(kit::typeahead(), "xy");
    EXPECT_EQ(kit::get_key(), 'x');
    EXPECT_EQ(kit::get_key(), 'y');
    EXPECT_EQ(kit::get_key(), 'z');
    EXPECT_FALSE(kit::last_key_remote());
}

// Three minutes are 180 seconds, so the bells fall with 65, 62, 58, 30, 5 and 2 seconds left, and
// the wait ends at 180 with the end key.
TEST_F(Input, KeyboardTimeOutSchedule) {
    caller_on_line();
    kit::pcb_dat().keyboard_timeout = 3;
    t0 = platform::monotonic_ms();
    EXPECT_EQ(kit::get_key(), kit::key_no_more_input);
    EXPECT_TRUE(kit::must_end());
    std::vector<std::int64_t> bells;
    std::string after;
    for (const auto& s : bbtest::line_sends()) {
        // A bell counts when it is a send of its own. The other sends are joined, and must begin
        // with a new line.
        if (s.second == "\a")
            bells.push_back((s.first - t0) / 1000);
        else
            after += s.second;
    }
    EXPECT_EQ(bells, (std::vector<std::int64_t>{115, 118, 122, 150, 175, 178}));
    EXPECT_EQ(since_start() / 1000, 180);
    EXPECT_EQ(after.substr(0, 2), "\r\n");
    // The end state lasts: a second call gives the end key again.
    EXPECT_EQ(kit::get_key(), kit::key_no_more_input);
}

// A limit of zero turns off the bells as well as the end, here through a wait of twenty minutes.
TEST_F(Input, NoTimeOutWhenZero) {
    caller_on_line();
    kit::pcb_dat().keyboard_timeout = 0;
    t0 = platform::monotonic_ms();
    bbtest::line_receive_at(t0 + 20 * 60 * 1000, 'q');
    EXPECT_EQ(kit::get_key(), 'q');
    EXPECT_TRUE(kit::last_key_remote());
    EXPECT_EQ(bbtest::line_sent(), "");
    EXPECT_FALSE(kit::must_end());
}

// 999999999 minutes are 59999999940 seconds, more than 32 bits hold. A count that wrapped could
// ring or end the call within the two hours.
TEST_F(Input, NineDigitTimeOutIsJustLong) {
    caller_on_line();
    kit::pcb_dat().keyboard_timeout = 999999999;
    t0 = platform::monotonic_ms();
    bbtest::line_receive_at(t0 + 2 * 60 * 60 * 1000, 'q');
    EXPECT_EQ(kit::get_key(), 'q');
    EXPECT_EQ(bbtest::line_sent(), "");
    EXPECT_FALSE(kit::must_end());
}

// The limit is one minute and the key comes after ten, so the call survives only if the chat keeps
// the count from running out.
TEST_F(Input, ChatRestartsTheCount) {
    caller_on_line();
    kit::pcb_dat().keyboard_timeout = 1;
    kit::set_chat_active(true);
    t0 = platform::monotonic_ms();
    bbtest::line_receive_at(t0 + 10 * 60 * 1000, 'q');
    EXPECT_EQ(kit::get_key(), 'q');
    EXPECT_FALSE(kit::must_end());
}

TEST_F(Input, MidnightRestartsTheCount) {
    // The clock is set before t0 is read, since both ends of the measured time must come from the
    // same clock.
    bbtest::use_fake_clock(platform::make_date_time(2026, 12, 22, 23, 58, 30));
    caller_on_line();
    kit::pcb_dat().keyboard_timeout = 3;
    t0 = platform::monotonic_ms();
    EXPECT_EQ(kit::get_key(), kit::key_no_more_input);
    // 90 seconds to midnight, then a fresh 180.
    EXPECT_EQ(since_start() / 1000, 270);
}

TEST_F(Input, MustEndGivesTheEndKeyAtOnce) {
    kit::set_must_end(true);
    bbtest::keyboard_push(key_for_char('a'));
    t0 = platform::monotonic_ms();
    EXPECT_EQ(kit::get_key(), kit::key_no_more_input);
    // The a is still waiting, so the end key was given without taking a key from the keyboard.
    EXPECT_TRUE(kit::local_key_pressed());
    bbtest::keyboard_clear();
    std::string line = "old";
    kit::input_line(line, 10);
    // The end mark replaces the old contents of the line instead of being added to them.
    EXPECT_EQ(line, "\xE3");
    kit::set_must_end(false);
    // 227 is the byte that input_line just used as its end mark (\xE3). Typed on the keyboard it
    // must come out as nothing, or a key could pass for the end of the call.
    bbtest::keyboard_push(Key{227, 0});
    kit::set_must_end(false);
    EXPECT_EQ(kit::get_key(), kit::key_nothing);
    EXPECT_EQ(since_start(), 0);
}

TEST_F(Input, EndKeyInsideALine) {
    caller_on_line();
    bbtest::line_receive("ab");
    t0 = platform::monotonic_ms();
    bbtest::line_carrier_at(t0 + 5000, false);
    std::string line;
    kit::input_line(line, 20);
    // The "ab" already typed is given up: a caller of input_line sees the end mark alone.
    EXPECT_EQ(line, "\xE3");
    EXPECT_TRUE(kit::must_end());
    // Lost at 5 s, confirmed after the 2-second grace.
    EXPECT_GE(since_start(), 7000);
    EXPECT_LT(since_start(), 8000);
}

// LTLGRACE's grace, when given: none at all, or longer than the default.
TEST_F(Input, TheGraceIsTheSysopsWhenGiven) {
    for (int grace : {0, 5000}) {
        SCOPED_TRACE(grace);
        caller_on_line();
        // The pass without grace ended the call; the flag must be cleared or the next get_key
        // would return at once.
        kit::set_must_end(false);
        kit::door().carrier_grace_ms = grace;
        t0 = platform::monotonic_ms();
        bbtest::line_carrier_at(t0 + 1000, false);
        bbtest::line_carrier_at(t0 + 1000 + 3000, true);
        bbtest::line_receive_at(t0 + 1000 + 3500, 'k');
        // With none the loss ends the call at once; with 5 s the carrier
        // back after 3 s keeps it, where the default would have ended it,
        // and the key waits for the grace's end.
        EXPECT_EQ(kit::get_key(), grace == 0 ? kit::key_no_more_input : 'k');
        EXPECT_EQ(kit::must_end(), grace == 0);
        // With 5000 the wait ends at 6000 although the key came at 4500; with 0 it ends at 1000,
        // before the carrier returns.
        EXPECT_GE(since_start(), 1000 + grace);
        EXPECT_LT(since_start(), 1000 + grace + 100);
    }
}

TEST_F(Input, CarrierBackWithinTheGraceKeepsTheCall) {
    caller_on_line();
    t0 = platform::monotonic_ms();
    bbtest::line_carrier_at(t0 + 1000, false);
    // The carrier is away for 1.5 seconds, less than the default grace of 2. The key comes at
    // 4000, after the grace is over at 3000, so it is taken on arrival.
    bbtest::line_carrier_at(t0 + 2500, true);
    bbtest::line_receive_at(t0 + 4000, 'k');
    EXPECT_EQ(kit::get_key(), 'k');
    EXPECT_FALSE(kit::must_end());
    EXPECT_EQ(since_start(), 4000);
}

// A byte that arrives with a line error (overrun, parity, framing, break)
// is dropped without a word; the next clean one comes through.
TEST_F(Input, BytesWithLineErrorsAreDropped) {
    caller_on_line();
    t0 = platform::monotonic_ms();
    for (std::uint8_t e : {platform::line_error::overrun, platform::line_error::parity,
                           platform::line_error::framing, platform::line_error::brk})
        bbtest::line_receive_at(t0 + 100, 'x', e);
    bbtest::line_receive_at(t0 + 200, 'y');
    EXPECT_EQ(kit::get_key(), 'y');
    // The four bad bytes have left the receive buffer too, not just been passed over.
    EXPECT_EQ(kit::receive_count(), 0);
}

// The grace period's guard is lifted when the carrier comes back, so a
// later loss in the same call is noticed and ends it.
TEST_F(Input, SecondCarrierLossAfterTheCarrierCameBackEndsTheCall) {
    caller_on_line();
    t0 = platform::monotonic_ms();
    bbtest::line_carrier_at(t0 + 1000, false);
    bbtest::line_carrier_at(t0 + 2500, true);
    bbtest::line_receive_at(t0 + 4000, 'k');
    bbtest::line_carrier_at(t0 + 5000, false);
    EXPECT_EQ(kit::get_key(), 'k');
    EXPECT_FALSE(kit::must_end());
    // The second loss at 5000 is confirmed two seconds later, which gives the bounds of 7000 and
    // 8000 below.
    EXPECT_EQ(kit::get_key(), kit::key_no_more_input);
    EXPECT_TRUE(kit::must_end());
    EXPECT_GE(since_start(), 7000);
    EXPECT_LT(since_start(), 8000);
}

// A hang-up signal while the line still shows carrier: the waiting get_key
// takes it as carrier lost, after the same grace.
TEST_F(Input, HangUpSignalWhileWaitingEndsTheCall) {
    caller_on_line();
    // The body runs in a child process, so the handler and the signal do not touch the other
    // tests. A failed EXPECT in there would not reach the parent, hence the exit code: 7 when the
    // whole condition held, 8 when not. The protection must be installed before the raise, as
    // SIGHUP ends a process by default.
    EXPECT_EXIT(
        {
            kit::install_break_protection();
            t0 = platform::monotonic_ms();
            std::raise(SIGHUP);
            bool ok = kit::get_key() == kit::key_no_more_input && kit::must_end() &&
                      since_start() >= 2000 && since_start() < 3000;
            std::exit(ok ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

// With the caller on a line of its own, a hang-up signal is the sysop's
// terminal going away: the local screen goes headless and the call goes on.
TEST_F(Input, HangUpSignalFromTheSysopsTerminalKeepsTheCall) {
    caller_on_line();
    bbtest::line_set_hangs_up_by_signal(false);
    // Here the wait must last until the key at exactly 5000 ms, and no hang-up may stay noted, or
    // a later wait could take it for a lost caller.
    EXPECT_EXIT(
        {
            kit::install_break_protection();
            t0 = platform::monotonic_ms();
            bbtest::line_receive_at(t0 + 5000, 'k');
            std::raise(SIGHUP);
            bool ok = kit::get_key() == 'k' && !kit::must_end() && since_start() == 5000 &&
                      platform::console_is_headless() && !kit::hangup_signalled();
            std::exit(ok ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(Input, SysopKeyDuringWaitIsNothingForTheGame) {
    bbtest::keyboard_push(platform::keys::F(1));
    // get_key uses up the function key itself and returns the "nothing" value, so a game loop has
    // to accept that result and ask again.
    EXPECT_EQ(kit::get_key(), kit::key_nothing);
    EXPECT_FALSE(kit::local_key_pressed());
}

TEST_F(Input, AbortedOutputGivesCtrlK) {
    // No key is queued: the line count alone makes get_key return at once.
    kit::set_line_count(2000);
    EXPECT_EQ(kit::get_key(), kit::key_aborted);
}

TEST_F(Input, DriverEchoIsUndoneLocally) {
    caller_on_line();
    // When the kit does not draw the local screen, the caller's b is taken to be on it already.
    // get_key blanks the last cell and steps the cursor back from column 3 to 2, so that the
    // game's own echo does not show the letter twice.
    kit::door().kit_draws_local = false;
    kit::set_cursor(1, 1);
    platform::console_write("ab");
    bbtest::line_receive("b");
    EXPECT_EQ(kit::get_key(), 'b');
    EXPECT_EQ(row(1).substr(0, 2), "a ");
    EXPECT_EQ(kit::cursor_column(), 2);
}

// Typeahead, keyboard and line are tried one by one, and each is emptied before the next so that a
// true result has one cause.
TEST_F(Input, KeyReady) {
    EXPECT_FALSE(kit::key_ready());
    kit::set_typeahead("a");
    EXPECT_TRUE(kit::key_ready());
    kit::set_typeahead("");
    bbtest::keyboard_push(key_for_char('a'));
    EXPECT_TRUE(kit::key_ready());
    kit::get_key();
    caller_on_line();
    EXPECT_FALSE(kit::key_ready());
    bbtest::line_receive("x");
    EXPECT_TRUE(kit::key_ready());
    kit::get_key();
    bbtest::line_set_carrier(false);
    // A lost carrier counts as a ready key; a loop that polls key_ready thus goes on to get_key,
    // which can report the loss.
    EXPECT_TRUE(kit::key_ready());
}

// The answer is put in upper case. A final "ns" after a space or semicolon is cut off and switches
// the line count to nonstop; at the start or in the middle it stays part of the answer.
TEST_F(Input, ReadCommandLineNonStopSuffix) {
    struct Case {
        std::string typed, answer;
        bool nonstop;
    } cases[] = {
        {"files ns", "FILES", true},
        {"files;ns", "FILES", true},
        {"ns files", "NS FILES", false},
        {"y", "Y", false},
        {"a ns b", "A NS B", false},
    };
    for (const auto& c : cases) {
        // Puts back the count that a nonstop case changed, or the next case would seem nonstop
        // too.
        kit::set_line_count(1);
        for (char ch : c.typed) bbtest::keyboard_push(key_for_char(static_cast<std::uint8_t>(ch)));
        bbtest::keyboard_push(platform::keys::Enter);
        kit::read_command_line(0);
        EXPECT_EQ(kit::command_line(), c.answer) << c.typed;
        EXPECT_EQ(kit::line_count() == kit::line_count_nonstop, c.nonstop) << c.typed;
    }
}

TEST_F(Input, PromptComesBackAfterAnInterruption) {
    caller_on_line();
    kit::display_text("Guess? ");
    // This count makes the first get_key report aborted output. input_line must go on reading, not
    // return: the prompt is sent once more after a carriage return, the x in the typeahead is
    // lost, and b becomes the answer.
    kit::set_line_count(2000);
    kit::set_typeahead("x");
    t0 = platform::monotonic_ms();
    bbtest::keyboard_push_at(t0 + 500, key_for_char('b'));
    bbtest::keyboard_push_at(t0 + 600, platform::keys::Enter);
    std::string line;
    bbtest::line_clear_sent();
    kit::input_line(line, 10);
    EXPECT_EQ(line, "b");
    EXPECT_EQ(bbtest::line_sent(), "\rGuess? b");
    EXPECT_EQ(kit::current_line(), "Guess? b");
    EXPECT_EQ(kit::saved_prompt(), "");
}

TEST_F(Input, AskErasesTheQuestion) {
    caller_on_line();
    kit::set_graphics_mode(true);
    bbtest::keyboard_push(key_for_char('y'));
    bbtest::keyboard_push(platform::keys::Enter);
    kit::ask("More:", "(Y)es? ");
    EXPECT_EQ(kit::command_line(), "Y");
    EXPECT_EQ(kit::line_count(), 1);
    std::string sent = bbtest::line_sent();
    EXPECT_EQ(sent.substr(0, 8), "\x1b[1;33mM");
    EXPECT_NE(sent.find("\x1b[1;32m(Y)es? "), std::string::npos);
    // With graphics the question goes away by a carriage return and the erase-to-end-of-line
    // sequence, four bytes in all.
    EXPECT_EQ(sent.substr(sent.size() - 4), "\r\x1b[K");
}

TEST_F(Input, EraseLineWithoutGraphics) {
    caller_on_line();
    kit::display_text("abc");
    bbtest::line_clear_sent();
    kit::erase_current_line(2);
    // Five blanks: three for "abc" and two for the extra width asked for.
    EXPECT_EQ(bbtest::line_sent(), "\r     \r");
}

TEST_F(Input, InputFromAFile) {
    // The process number keeps test runs at the same time from sharing one file.
    std::string path = ::testing::TempDir() + "io_keys_" + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("hi\r", f);
    std::fclose(f);
    ASSERT_TRUE(kit::open_input_file(path));
    std::string line;
    kit::input_line(line, 10);
    EXPECT_EQ(line, "hi");
    EXPECT_FALSE(kit::last_key_remote());
    bbtest::keyboard_push(key_for_char('k'));
    // Reading past the last byte closes the file and goes on to the keyboard within the same call.
    EXPECT_EQ(kit::get_key(), 'k');
    EXPECT_FALSE(kit::input_file_open());
    std::remove(path.c_str());
}

}  // namespace
}  // namespace iotest

namespace iotest {
namespace {

// The other time fields are set to zero so that the limit decides the minutes left, and the mode
// letter is '-' because other modes give no warning.
class Warnings : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        kit::door().mode_letter = '-';
        kit::pcb_sys().set_logon_minute(10 * 60);
        kit::pcb_sys().set_time_limit(60);
        kit::pcb_sys().set_conf_add_time(0);
        kit::pcb_sys().set_time_credit(0);
        kit::pcb_sys().set_extra_minutes(0);
        caller_on_line();
    }
};

TEST_F(Warnings, DisconnectWarningOncePerMinuteCount) {
    struct Case {
        int left;
        std::string ending;
    } cases[] = {{3, "s! "}, {1, "! "}};
    for (const auto& c : cases) {
        kit::pcb_sys().set_time_limit(static_cast<std::int16_t>(c.left));
        bbtest::line_clear_sent();
        kit::display_text("Name? ");
        t0 = platform::monotonic_ms();
        bbtest::keyboard_push_at(t0 + 100, key_for_char('a'));
        bbtest::keyboard_push_at(t0 + 200, key_for_char('b'));
        bbtest::keyboard_push_at(t0 + 300, platform::keys::Enter);
        std::string line;
        kit::input_line(line, 10);
        EXPECT_EQ(line, "ab");
        // The six characters of the prompt are blanked, the warning and a bell follow, and the
        // prompt returns before the echo. Three keys are read but the warning comes once.
        std::string want = "Name? \r      \rWarning: Automatic disconnect in (" + std::to_string(c.left) +
                           ") minute" + c.ending + "\r\n\a\rName? ab";
        EXPECT_EQ(bbtest::line_sent(), want) << c.left;
        // Ends the line, so that in the second pass the erased prompt is again six characters
        // wide.
        kit::display_newline();
    }
}

TEST_F(Warnings, NoWarningWithFiveMinutesOrOutsideModeDash) {
    kit::pcb_sys().set_time_limit(5);
    bbtest::keyboard_push(key_for_char('a'));
    bbtest::keyboard_push(platform::keys::Enter);
    std::string line;
    kit::input_line(line, 10);
    kit::door().mode_letter = 'N';
    kit::pcb_sys().set_time_limit(2);
    bbtest::keyboard_push(platform::keys::Enter);
    kit::input_line(line, 10);
    // The echo of the first line is the whole output: five minutes left is too many for a warning,
    // and two in mode N give none.
    EXPECT_EQ(bbtest::line_sent(), "a");
}

TEST_F(Warnings, CarrierLostIsShownAndLogged) {
    t0 = platform::monotonic_ms();
    bbtest::line_carrier_at(t0 + 1000, false);
    EXPECT_EQ(kit::get_key(), kit::key_no_more_input);
    EXPECT_NE(bbtest::line_sent().find("Carrier Lost ..."), std::string::npos);
    EXPECT_TRUE(kit::must_end());
}

TEST_F(Warnings, KeyboardTimeExpiredIsShown) {
    kit::pcb_dat().keyboard_timeout = 1;
    EXPECT_EQ(kit::get_key(), kit::key_no_more_input);
    EXPECT_NE(bbtest::line_sent().find("Keyboard Time Expired!"), std::string::npos);
}

}  // namespace
}  // namespace iotest
