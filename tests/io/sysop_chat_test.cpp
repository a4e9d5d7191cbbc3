#include <fstream>
#include <sstream>

#include "console_fixture.h"
#include "doorkit/base/allowances.h"
#include "doorkit/frame/startup.h"
#include "doorkit/frame/time_limits.h"
#include "tests/common/scratch_dir.h"
#include "tests/support/kit/scripted_line.h"

namespace iotest {
namespace {

using platform::Key;
namespace keys = platform::keys;

class SysopChat : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        caller_on_line();
        init_rows();
        kit::set_caller_log_name("CALLER.LOG");
        bbtest::line_clear_sent();
        t0 = platform::monotonic_ms();
    }
    // The sysop's keys, typed after the caller's (which are due now).
    void sysop_types_at(std::int64_t ms, const std::string& text) {
        for (char c : text) bbtest::keyboard_push_at(t0 + ms, platform::key_for_char(static_cast<std::uint8_t>(c)));
    }
    std::string caller_log() {
        std::ifstream in("CALLER.LOG", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bbtest::ScratchDir dir{"bbchat"};
};

TEST_F(SysopChat, ColoursFollowTheTypistAndOnlyTheSysopsEscEnds) {
    kit::set_graphics_mode(true);
    sysop_types_at(0, "yo");
    for (char c : std::string("hi\x1b" "ok")) bbtest::line_receive_at(t0 + 1000, static_cast<std::uint8_t>(c));
    sysop_types_at(2000, "\x1b");
    kit::sysop_key(kit::scan::f10);
    const std::string sent = bbtest::line_sent();
    const std::string white = "\x1b[1;37m", green = "\x1b[1;32m";
    // The caller's ESC shows nothing and does not end the chat.
    EXPECT_NE(sent.find(green + "yo" + white + "hiok"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Sysop CHAT active at 10:00"), std::string::npos);
    EXPECT_NE(sent.find("Sysop CHAT ended at 10:00"), std::string::npos);
    // The notice is the sysop's alone.
    EXPECT_EQ(sent.find("Press (ESC)"), std::string::npos);
    EXPECT_FALSE(kit::chat_active());
    const std::string log = caller_log();
    EXPECT_NE(log.find(kit::pad_to_width("      Sysop CHAT active at 10:00", 62) + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(kit::pad_to_width("      Sysop CHAT ended at 10:00", 62) + "\r\n"), std::string::npos) << log;
    // After F10 the interrupted prompt is to be shown again.
    EXPECT_EQ(kit::line_count(), kit::line_count_stop);
}

TEST_F(SysopChat, ChatIsAlwaysShownLocallyWithItsActivityCode) {
    kit::pcb_sys().set_display(false);
    bbtest::line_receive("q");
    bbtest::keyboard_push_at(t0 + 500, keys::Esc);
    kit::set_cursor(1, 1);
    kit::sysop_chat();
    EXPECT_TRUE(kit::pcb_sys().display_on());
    bool seen = false;
    for (int r = 1; r <= 23; ++r) seen = seen || row(r).find("Press (ESC) to exit chat mode.") != std::string::npos;
    EXPECT_TRUE(seen);
    // The status row showed "7" while chatting; get_key puts back what it found.
    EXPECT_EQ(kit::activity_code(), '7');
}

TEST_F(SysopChat, WordWrapAt68And78) {
    struct Case {
        std::string typed;
        std::string expect_tail;   // what the caller gets after the first run of a's
    } cases[] = {
        // A word that starts past column 68 moves to the next line.
        {std::string(68, 'a') + " b", " \r\nb"},
        // A word that starts at 68 or before stays.
        {std::string(66, 'a') + " b", " b"},
        // Past column 78 every character starts a new line, and so does a space.
        {std::string(78, 'a') + "z", "\r\nz"},
        {std::string(78, 'a') + " z", "\r\nz"},
    };
    for (const auto& c : cases) {
        bbtest::line_clear_sent();
        bbtest::line_receive(c.typed);
        t0 = platform::monotonic_ms();
        bbtest::keyboard_push_at(t0 + 500, keys::Esc);
        kit::sysop_chat();
        std::string sent = bbtest::line_sent();
        std::size_t at = sent.find(std::string(c.typed.find_first_not_of('a'), 'a'));
        ASSERT_NE(at, std::string::npos) << sent;
        std::string tail = sent.substr(at + c.typed.find_first_not_of('a'));
        EXPECT_EQ(tail.substr(0, c.expect_tail.size()), c.expect_tail) << c.typed.size();
    }
}

TEST_F(SysopChat, BackspaceStopsAtTheFirstColumn) {
    bbtest::line_receive("\bab\b");
    bbtest::keyboard_push_at(t0 + 500, keys::Esc);
    kit::sysop_chat();
    const std::string sent = bbtest::line_sent();
    const std::size_t at = sent.find("ab");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(sent.substr(at, 5), "ab\b \b");
    // The BS at column 1 sent nothing before the "a".
    EXPECT_EQ(sent.substr(at - 1, 1), "\n");
}

TEST_F(SysopChat, TimeLimitAndKeyboardTimeOutAreHeldOff) {
    kit::door().mode_letter = '-';
    kit::set_time_check(kit::check_time_exceeded);
    kit::pcb_dat().keyboard_timeout = 1;
    kit::pcb_sys().set_time_limit(3);
    kit::pcb_sys().set_conf_add_time(0);
    kit::pcb_sys().set_time_credit(0);
    kit::pcb_sys().set_extra_minutes(0);
    kit::pcb_sys().set_logon_minute(kit::current_minute());
    // Ten minutes of silence, then the sysop ends the chat.
    bbtest::keyboard_push_at(t0 + 10 * 60 * 1000, keys::Esc);
    kit::sysop_chat();
    EXPECT_FALSE(kit::must_end());
    const std::string sent = bbtest::line_sent();
    EXPECT_EQ(sent.find("Keyboard Time Expired"), std::string::npos);
    EXPECT_EQ(sent.find("Time Limit Exceeded"), std::string::npos);
    EXPECT_NE(sent.find("Sysop CHAT ended"), std::string::npos);
    // Once chat is over the time limit applies again.
    bbtest::keyboard_push(platform::key_for_char('k'));
    kit::get_key();
    EXPECT_TRUE(kit::must_end());
}

TEST_F(SysopChat, CarrierLossEndsTheChatWithItsClosingLine) {
    bbtest::line_receive("bye");
    bbtest::line_carrier_at(t0 + 1000, false);
    kit::sysop_chat();
    EXPECT_TRUE(kit::must_end());
    EXPECT_FALSE(kit::chat_active());
    EXPECT_NE(caller_log().find("Sysop CHAT ended at"), std::string::npos);
}

TEST_F(SysopChat, ChatDoesNotNest) {
    kit::set_chat_active(true);
    kit::sysop_chat();
    EXPECT_EQ(bbtest::line_sent(), "");
    kit::set_chat_active(false);
}

}  // namespace
}  // namespace iotest
