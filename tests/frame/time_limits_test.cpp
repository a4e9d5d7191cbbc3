/*
 * Checks how the door kit works out a caller's remaining minutes and what it does when time runs
 * out or a scheduled event comes near. The fixture puts a caller on a scripted line with a
 * 60-minute allowance, and each test then moves the clock, fills in event settings and calls the
 * kit. Results are read back from the PCBOARD.SYS image, the text sent to the line, and the CALLER
 * log and event files in the test directory. That state is global to the kit, so cases needing a
 * clean start call fresh_world and then start_call again.
 */
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "doorkit/base/allowances.h"
#include "doorkit/io/paging.h"
#include "tests/support/devices.h"
#include "tests/support/kit/scripted_line.h"

namespace frametest {
namespace {

using kit::pcb_dat;
using kit::pcb_sys;

class TimeTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        start_call();
    }
    // A caller on line with 60 minutes from 10:00.
    void start_call() {
        // The base fixture must be set up first, since the board path and the test directory are
        // used here. Logon minutes count from midnight, so 600 is 10:00, and a clock of 10:30
        // means 30 minutes used.
        kit::init_file_names({"NONE", board()});
        kit::door().no_caller = false;
        bbtest::attach_scripted_line();
        pcb_sys().set_time_limit(60);
        pcb_sys().set_conf_add_time(0);
        pcb_sys().set_time_credit(0);
        pcb_sys().set_extra_minutes(0);
        pcb_sys().set_logon_minute(600);
        kit::set_caller_log_name((dir / "CALLER").string());
    }
    // Only fills in the event settings; nothing is checked until the test calls the kit. The
    // margin is in minutes and is taken off the time to the event.
    void event(const char* at, int margin, bool never_shortens = false) {
        pcb_dat().event_active = true;
        pcb_dat().event_time = at;
        pcb_dat().event_margin = margin;
        pcb_dat().event_never_shortens = never_shortens;
    }
};

TEST_F(TimeTest, MinutesUsedAcrossOneMidnight) {
    struct Case { int logon; int hour, minute; int used; };
    // Logon at 1430 (23:50) and a clock of 00:10 give 10 - 1430 = -580, and a day of 1440 added
    // makes 20. A clock equal to the logon minute must give 0, not a whole day.
    const Case cases[] = {{1430, 0, 10, 20}, {600, 10, 30, 30}, {600, 10, 0, 0}, {0, 23, 59, 1439}};
    for (const auto& c : cases) {
        pcb_sys().set_logon_minute(static_cast<std::int16_t>(c.logon));
        set_clock(c.hour, c.minute);
        EXPECT_EQ(kit::minutes_used(), c.used) << c.logon;
    }
}

TEST_F(TimeTest, TimeLeftSumsTheAllowanceAndIsStoredAt109) {
    pcb_sys().set_time_limit(60);
    pcb_sys().set_conf_add_time(10);
    pcb_sys().set_time_credit(-5);
    pcb_sys().set_extra_minutes(3);
    set_clock(10, 40);
    EXPECT_EQ(kit::time_left(), 60 + 10 - 5 + 3 - 40);
    EXPECT_EQ(pcb_sys().i16(109), 28);
    set_clock(12, 0);
    EXPECT_EQ(kit::time_left(), -52) << "may go negative";
    EXPECT_EQ(pcb_sys().minutes_left(), -52);
}

TEST_F(TimeTest, MinutesToEvent) {
    EXPECT_EQ(kit::minutes_to_event(), 9999) << "no event";
    struct Case { const char* at; int margin; int logon; int hour, minute; int value; };
    // Event and clock times earlier than the logon minute belong to the next day. With logon at
    // 23:00, both 04:00 and 00:30 gain 1440, so the second case is 1680 - 1475 = 205.
    const Case cases[] = {
        {"04:00", 5, 1380, 23, 30, (240 + 1440) - (1410 + 5)},   // 265
        {"04:00", 5, 1380, 0, 30, (240 + 1440) - (30 + 1440 + 5)},
        {"12:00", 0, 600, 10, 30, 90},
        {" 4: 0", 0, 0, 0, 0, 240},      // leading spaces allowed
        {"xx:30", 0, 0, 0, 0, 30},       // a part that is not a number is 0
        {"4", 0, 0, 0, 0, 240},          // no minutes part: 0
    };
    for (const auto& c : cases) {
        event(c.at, c.margin);
        pcb_sys().set_logon_minute(static_cast<std::int16_t>(c.logon));
        set_clock(c.hour, c.minute);
        EXPECT_EQ(kit::minutes_to_event(), c.value) << c.at;
    }
}

// Time left is 30 but the event allows 660 - (630 + 5) = 25, so the limit drops by 5 to 55. The
// later credit of 10 raises time left to 35, and the second check brings it back to 25 without a
// second notice.
TEST_F(TimeTest, EventLowersTheLimitOnceWithOneNotice) {
    event("11:00", 5);                // 25 minutes to the event at 10:30
    set_clock(10, 30);                // 30 used, 30 left
    EXPECT_TRUE(kit::event_check(true));
    EXPECT_EQ(kit::time_left(), 25);
    EXPECT_EQ(pcb_sys().time_limit(), 55);
    std::string sent = bbtest::line_sent();
    EXPECT_NE(sent.find("Time limit reduced because an event is scheduled in 25 minutes.\r\n"), std::string::npos)
        << sent;
    bbtest::line_clear_sent();
    pcb_sys().set_time_credit(10);      // the sysop adds time: the event bounds it again
    EXPECT_TRUE(kit::event_check(true));
    EXPECT_EQ(kit::time_left(), 25);
    EXPECT_EQ(bbtest::line_sent().find("Time limit reduced"), std::string::npos) << "shown once a run";
}

TEST_F(TimeTest, NoticeOfAnEventAlreadyDueSaysZeroMinutes) {
    // With margin 5 at 10:30 the minutes left are -5, 0 and 1, and the notice shows a negative
    // value as 0. Each case needs a fresh world because the notice appears once a run.
    struct Case { const char* at; const char* minutes; } cases[] = {{"10:30", "0"}, {"10:35", "0"}, {"10:36", "1"}};
    for (const auto& c : cases) {
        fresh_world();
        start_call();
        event(c.at, 5);
        set_clock(10, 30);
        bbtest::line_clear_sent();
        kit::event_check(true);
        EXPECT_NE(bbtest::line_sent().find(std::string("scheduled in ") + c.minutes + " minutes.\r\n"),
                  std::string::npos) << c.at << bbtest::line_sent();
    }
}

// The event is 1080 - 635 = 445 minutes off, more than the 30 left, so it changes nothing.
TEST_F(TimeTest, EventFarAwayDoesNotBound) {
    event("18:00", 5);
    set_clock(10, 30);
    EXPECT_FALSE(kit::event_check(true));
    EXPECT_EQ(pcb_sys().time_limit(), 60);
    EXPECT_FALSE(kit::event_check(false));
}

TEST_F(TimeTest, NeverShortensKeepsTheLimitButStillReportsTheEvent) {
    event("10:32", 5, true);
    set_clock(10, 30);
    EXPECT_TRUE(kit::event_check(true)) << "the event still bounds the call";
    EXPECT_EQ(pcb_sys().time_limit(), 60) << "but the limit is not lowered";
    // With false the margin does not count: at 10:30 the event is 2 minutes off, though with the
    // margin it is already at -3.
    EXPECT_FALSE(kit::event_check(false));
    set_clock(10, 32);
    EXPECT_TRUE(kit::event_check(false)) << "the event time has come";
}

TEST_F(TimeTest, MarginLargerThanTimeToEventEndsTheCallOnlyForDashAndN) {
    struct Case { char mode; bool ends; };
    const Case cases[] = {{'-', true}, {'N', true}, {'R', false}, {'G', false}, {'K', false}};
    for (const auto& c : cases) {
        fresh_world();
        start_call();
        kit::door().mode_letter = c.mode;
        event("10:33", 10);           // 3 minutes away, margin 10
        set_clock(10, 30);
        EXPECT_EQ(kit::minutes_to_event(), -7);
        kit::event_check(true);
        EXPECT_EQ(kit::time_left(), -7) << "time left follows the event";
        kit::check_time_exceeded();
        EXPECT_EQ(kit::must_end(), c.ends) << c.mode;
    }
}

TEST_F(TimeTest, TimeExceededShowsAndLogsOnce) {
    kit::door().mode_letter = '-';
    // Exactly 0 minutes left already ends the call.
    set_clock(11, 0);                 // 60 used of 60
    kit::check_time_exceeded();
    EXPECT_TRUE(kit::must_end());
    EXPECT_NE(bbtest::line_sent().find("Time Limit Exceeded!"), std::string::npos);
    kit::check_time_exceeded();
    std::string log = read_file(dir / "CALLER");
    // One log record is 64 bytes, so a second entry would make 128.
    ASSERT_EQ(log.size(), 64u) << "logged once";
    EXPECT_EQ(log.substr(0, 26), "      Time Limit Exceeded!");
}

TEST_F(TimeTest, NoTimeOverDuringChatOrWithTimeLeft) {
    kit::door().mode_letter = 'N';
    set_clock(10, 59);
    kit::check_time_exceeded();
    EXPECT_FALSE(kit::must_end());
    // The caller is 60 minutes over, yet the end waits until chat is off and the next check runs.
    set_clock(12, 0);
    kit::set_chat_active(true);
    kit::check_time_exceeded();
    EXPECT_FALSE(kit::must_end()) << "during a sysop chat";
    kit::set_chat_active(false);
    kit::check_time_exceeded();
    EXPECT_TRUE(kit::must_end());
}

TEST_F(TimeTest, AdjustTime) {
    struct Case { int seconds; int credit; };
    // Seconds become whole minutes rounded toward zero, so -59 gives 0 and -61 gives -1.
    const Case cases[] = {{300, 5}, {-300, -5}, {59, 0}, {-59, 0}, {119, 1}, {-61, -1}};
    for (const auto& c : cases) {
        pcb_sys().set_time_credit(0);
        kit::adjust_time(c.seconds);
        EXPECT_EQ(pcb_sys().time_credit(), c.credit) << c.seconds;
    }
}

TEST_F(TimeTest, PositiveAdjustmentStillBoundedByTheEvent) {
    event("11:00", 5);
    set_clock(10, 30);
    kit::event_check(true);
    EXPECT_EQ(kit::time_left(), 25);
    kit::adjust_time(300);
    EXPECT_EQ(kit::time_left(), 25) << "the event check took the 5 minutes back";
    kit::adjust_time(-300);
    // The earlier check lowered the limit to 50 and it stays there: with the credit back at 0, 50
    // - 30 = 20.
    EXPECT_EQ(kit::time_left(), 20) << "a negative adjustment runs no event check";
}

TEST_F(TimeTest, ShowTimeLeftForms) {
    kit::set_graphics_mode(true);
    set_clock(10, 12);                // 12 used, 48 left
    kit::show_time_left(true);
    EXPECT_EQ(bbtest::line_sent(), "\x1b[1;33m(\x1b[1;32m12 used, \x1b[1;31m48 left\x1b[1;33m) ");
    bbtest::line_clear_sent();
    kit::forget_last_color();  // the colour goes out again
    kit::show_time_left(false);
    EXPECT_EQ(bbtest::line_sent(), "\x1b[1;33m(\x1b[1;31m48 left\x1b[1;33m) ");
    bbtest::line_clear_sent();
    kit::set_graphics_mode(false);
    kit::forget_last_color();  // the colour goes out again
    kit::show_time_left(true);
    EXPECT_EQ(bbtest::line_sent(), "(12 used, 48 left) ");
}

TEST_F(TimeTest, DueEventMovesEventSysAndLogs) {
    write_file(dir / "EVENT.SYS", "echo event\r\n");
    event("10:35", 5);
    set_clock(10, 35);                // the event time has come
    kit::run_due_event();
    EXPECT_TRUE(kit::event_ran());
    EXPECT_FALSE(fs::exists(dir / "EVENT.SYS"));
    EXPECT_EQ(read_file(dir / "EVENT.BAT"), "echo event\r\n");
    std::string log = read_file(dir / "CALLER");
    // Two 64-byte records: the message, then a row of 62 asterisks starting at offset 64.
    ASSERT_EQ(log.size(), 128u);
    EXPECT_EQ(log.substr(0, 34), "      Scheduled Event ran at 10:35");
    EXPECT_EQ(log.substr(64, 62), std::string(62, '*'));
}

TEST_F(TimeTest, EventNotDueLeavesEventSys) {
    write_file(dir / "EVENT.SYS", "x");
    // Even with the margin the event is still 5 minutes away.
    event("10:40", 5);
    set_clock(10, 30);
    kit::run_due_event();
    EXPECT_FALSE(kit::event_ran());
    EXPECT_TRUE(fs::exists(dir / "EVENT.SYS"));
}

}  // namespace
}  // namespace frametest
