// The kit's line driver on the scripted line: its queues, XOFF and CTS,
// its events, the marks, the bounded waits, 7-bit input, the port table, the
// opening of the production line, DTR, the hang-up, the modem's off-hook and
// BIOS mode.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "io_fixture.h"
#include "doorkit/frame/startup.h"
#include "tests/support/kit/scripted_line.h"

namespace iotest {
namespace {

class LineDriver : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        for (const char* v : {"COMBASE", "COMIRQ", "LTLCOM1", "LTLCOM2", "LTLCOM3", "LTLTELNET"}) ::unsetenv(v);
        caller_on_line();
        kit::door().bios_serial_mode = false;
        t0 = platform::monotonic_ms();
    }
    void TearDown() override {
        for (const char* v : {"COMBASE", "COMIRQ", "LTLCOM1", "LTLCOM2", "LTLCOM3"}) ::unsetenv(v);
        IoTest::TearDown();
        for (int fd : pty_fds) ::close(fd);
    }
    std::int64_t since_start() const { return platform::monotonic_ms() - t0; }
    const kit::LineState& drv() const { return kit::caller_line().state(); }

    // A pty: the master stays with the test, the slave's path is returned.
    std::string pty_slave() {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        ::grantpt(master);
        ::unlockpt(master);
        pty_fds.push_back(master);
        return ::ptsname(master);
    }
    std::vector<int> pty_fds;
};

TEST_F(LineDriver, QueuesRunFromSlotOneAndWrapAfterSlot3000) {
    kit::flush_serial_queues();
    EXPECT_EQ(drv().transmit.in_index, 1);
    bbtest::line_set_cts(false);
    std::string all;
    for (int i = 0; i < 11; ++i) {
        std::string chunk(255, static_cast<char>('a' + i));
        kit::serial_send(chunk);
        all += chunk;
    }
    EXPECT_EQ(kit::transmit_count(), 2805);
    bbtest::line_set_cts(true);
    kit::wait_transmit_empty();
    // 2805 slots used once; 300 more run past slot 3000 and on from slot 1.
    kit::serial_send(std::string(255, 'x'));
    bbtest::line_set_cts(false);
    kit::serial_send(std::string(45, 'y'));
    EXPECT_EQ(drv().transmit.in_index, 106);
    bbtest::line_set_cts(true);
    kit::wait_transmit_empty();
    EXPECT_EQ(bbtest::line_sent(), all + std::string(255, 'x') + std::string(45, 'y'));
}

TEST_F(LineDriver, XoffPausesOutputAndTheNextCharacterResumesItAndIsLost) {
    kit::serial_send("one ");
    EXPECT_EQ(bbtest::line_sent(), "one ");
    bbtest::line_receive("\x13");
    EXPECT_FALSE(kit::poll_char_ready());
    kit::serial_send("two");
    EXPECT_EQ(bbtest::line_sent(), "one ");
    EXPECT_EQ(kit::transmit_count(), 3);
    bbtest::line_receive("x");
    EXPECT_FALSE(kit::poll_char_ready()) << "the resuming character is lost";
    EXPECT_EQ(bbtest::line_sent(), "one two");
}

// What the driver sees goes to the handler the io room installed, in the
// order it came, inside the call that read it: an XOFF, the byte after it,
// a byte with a line error, a Ctrl-K (with both queues emptied before the
// handler hears of it). The kit's handler then aborts the output.
std::vector<kit::LineEvent> seen_events;
std::vector<int> queued_at_event;

TEST_F(LineDriver, WhatTheDriverSeesGoesToTheEventHandlerInOrder) {
    seen_events.clear();
    queued_at_event.clear();
    kit::caller_line().set_event_handler([](kit::LineEvent e) {
        seen_events.push_back(e);
        queued_at_event.push_back(kit::transmit_count() + kit::receive_count());
    });
    bbtest::line_set_cts(false);
    kit::serial_send("held");
    bbtest::line_receive("a\x13z");
    bbtest::line_receive_at(t0, 'e', platform::line_error::parity);
    bbtest::line_receive("\x0b");
    (void)kit::poll_char_ready();
    using E = kit::LineEvent;
    EXPECT_EQ(seen_events, (std::vector<E>{E::paused, E::resumed, E::line_error, E::abort_key}));
    EXPECT_EQ(queued_at_event.back(), 0);
    EXPECT_EQ(kit::receive_count(), 0);
    EXPECT_EQ(kit::line_count(), 1) << "no handler of the kit's: the output is not aborted";

    kit::install_io_hooks();
    bbtest::line_receive("\x0b");
    (void)kit::poll_char_ready();
    EXPECT_EQ(kit::line_count(), kit::line_count_abort);
    EXPECT_EQ(seen_events.size(), 4u);
}

// While get_key waits the XOFF character is 255: Ctrl-S is a key like any
// other, and a received 255 pauses output; the next character resumes it.
TEST_F(LineDriver, WhileGetKeyWaitsCtrlSIsAKeyAnd255PausesOutput) {
    bbtest::line_receive_at(t0 + 50, 0x13);
    EXPECT_EQ(kit::get_key(), 19);
    bbtest::line_receive_at(t0 + 100, 0xFF);
    bbtest::line_receive_at(t0 + 200, 'k');
    bbtest::line_receive_at(t0 + 300, 'm');
    EXPECT_EQ(kit::get_key(), 'm');
    EXPECT_FALSE(drv().output_paused);
    kit::serial_send("x");
    EXPECT_EQ(drv().xoff_char, 19);
}

// A key already in the receive queue is the answer at once: the output
// queued before it is not waited for there, and goes out at the next wait.
TEST_F(LineDriver, AKeyTypedAheadIsTakenWithoutWaitingForTheOutput) {
    bbtest::line_set_cts(false);
    kit::serial_send("Press a key ");
    bbtest::line_receive("k");
    EXPECT_TRUE(kit::poll_char_ready());
    EXPECT_EQ(kit::get_key(), 'k');
    EXPECT_EQ(since_start(), 0);
    EXPECT_EQ(kit::transmit_count(), 12);
    bbtest::line_set_cts(true);
    bbtest::line_receive_at(t0 + 500, 'm');
    EXPECT_EQ(kit::get_key(), 'm') << "no key waits: the output goes first";
    EXPECT_EQ(bbtest::line_sent(), "Press a key ");
}

TEST_F(LineDriver, CtrlKEmptiesBothQueuesAtOnce) {
    bbtest::line_set_cts(false);
    kit::serial_send(std::string(200, 'q'));
    kit::set_typeahead("t");
    bbtest::line_receive("ab\x0b");
    EXPECT_FALSE(kit::poll_char_ready());
    EXPECT_EQ(kit::transmit_count(), 0);
    EXPECT_EQ(kit::receive_count(), 0);
    EXPECT_EQ(kit::line_count(), kit::line_count_abort);
    EXPECT_EQ(kit::typeahead(), "");
    bbtest::line_set_cts(true);
    kit::serial_send("z");
    EXPECT_EQ(bbtest::line_sent(), "z");
}

TEST_F(LineDriver, CtsLowKeepsOutputQueuedUnlessTheBoardIgnoresCts) {
    bbtest::line_set_cts(false);
    bbtest::line_cts_at(t0 + 3000, true);
    kit::serial_send("abc");
    EXPECT_EQ(bbtest::line_sent(), "");
    EXPECT_EQ(kit::transmit_count(), 3);
    kit::wait_transmit_empty();
    EXPECT_EQ(bbtest::line_sent(), "abc");
    EXPECT_GE(bbtest::line_sends().back().first, t0 + 3000);

    bbtest::line_clear_sent();
    bbtest::line_set_cts(false);
    kit::pcb_dat().no_cts_wait = true;
    kit::serial_send("def");
    EXPECT_EQ(bbtest::line_sent(), "def");
}

TEST_F(LineDriver, OutputResumesSoonAfterCtsRisesThoughNothingWakesTheWait) {
    // A modem's CTS wakes no poll(): the driver looks at it every 100 ms.
    for (const std::int64_t rise : {1050, 1730, 4010}) {
        SCOPED_TRACE(rise);
        bbtest::line_clear_sent();
        bbtest::line_set_cts(false);
        const std::int64_t from = platform::monotonic_ms();
        bbtest::line_cts_unseen_at(from + rise, true);
        kit::serial_send("abc");
        kit::wait_transmit_empty();
        ASSERT_EQ(bbtest::line_sent(), "abc");
        const std::int64_t sent = bbtest::line_sends().back().first - from;
        EXPECT_GE(sent, rise);
        EXPECT_LE(sent, rise + 100);
    }
}

// Above 2700 waiting characters a send waits until no more than 2400 wait;
// a line end does the same at 2400.
TEST_F(LineDriver, ASendAboveTheHighMarkWaitsForTheLine) {
    bbtest::line_set_cts(false);
    bbtest::line_cts_at(t0 + 1000, true);
    for (int i = 0; i < 11; ++i) kit::serial_send(std::string(255, '.'));
    EXPECT_EQ(since_start(), 0) << "2550 waiting were below the mark";
    kit::serial_send("!");
    EXPECT_GE(since_start(), 1000);
    EXPECT_EQ(bbtest::line_sent(), std::string(2805, '.') + "!");

    bbtest::line_set_cts(false);
    bbtest::line_cts_at(t0 + 5000, true);
    for (int i = 0; i < 10; ++i) kit::serial_send(std::string(241, '-'));
    kit::display_newline();
    EXPECT_GE(since_start(), 5000);
}

// Output goes to the host in large pieces: once the queue reaches the push
// mark, when the door is about to wait (at the wait's moment, before the
// clock moves), or with a text after the oldest byte waited the push delay.
// Both modes; BIOS mode holds its bytes outside the queue, and a line end
// does not wait for them.
TEST_F(LineDriver, OutputIsHandedOverAtTheMarkBeforeAWaitOrWhenOld) {
    for (bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "own driver");
        kit::door().bios_serial_mode = bios;
        caller_on_line();
        kit::serial_open();
        const auto held = [&] {
            return bios ? static_cast<int>(drv().bios_out.size()) : kit::transmit_count();
        };
        // Reading the record hands over what is held: only after held().
        const auto writes = [] { return bbtest::line_sends().size(); };
        bbtest::line_clear_sent();

        const int mark = bios ? kit::bios_push_mark : kit::transmit_push_mark;
        const std::string piece(mark / 10, 'm');
        for (int i = 0; i < 9; ++i) kit::serial_send(piece);
        EXPECT_EQ(held(), 9 * (mark / 10));
        if (bios) {
            kit::wait_transmit_below(kit::transmit_low_mark);
            EXPECT_EQ(held(), 9 * (mark / 10)) << "a line end's wait";
        }
        kit::serial_send(piece + "mmmmmm");
        EXPECT_EQ(held(), 0) << "the mark was reached";
        ASSERT_EQ(writes(), 1u);

        t0 = platform::monotonic_ms();
        kit::serial_send("wait");
        kit::serial_send("ing");
        EXPECT_EQ(held(), 7);
        platform::sleep_ms(500);
        EXPECT_EQ(held(), 0);
        ASSERT_EQ(writes(), 2u);
        EXPECT_EQ(bbtest::line_sends().back(), std::make_pair(t0, std::string("waiting")));

        // The clock is read for every fourth text (and after every wait):
        // old bytes go with the fourth text after they grew old, no later.
        kit::serial_send("old");
        bbtest::advance_fake_clock(kit::push_delay_ms);
        for (const char* more : {"e", "r", "!"}) kit::serial_send(more);
        EXPECT_EQ(held(), 6) << "the clock read with the first byte answers three more texts";
        kit::serial_send("!");
        EXPECT_EQ(held(), 0);
        EXPECT_EQ(bbtest::line_sends().back().second, "older!!");
        kit::serial_close();
    }
}

// BIOS mode holds its bytes in a buffer of its own: a text longer than the
// room behind them, with part of them already taken by the host, still
// reaches the caller whole and in order.
TEST_F(LineDriver, BiosModeHoldsTextsLongerThanTheRoomLeft) {
    kit::door().bios_serial_mode = true;
    kit::serial_open();
    bbtest::line_clear_sent();
    bbtest::line_set_write_limit(1000);
    const std::string first(2000, 'a');   // below the mark: held
    kit::serial_send(first);
    bbtest::line_on_send([](std::string_view) { bbtest::line_set_host_full(true); });
    kit::push_output();   // as before a wait: one write of 1000, then the host is full
    bbtest::line_on_send(nullptr);
    bbtest::line_set_host_full(false);
    std::string second;
    for (int i = 0; i < 31500; ++i) second += static_cast<char>('0' + i % 10);
    kit::serial_send(second);
    kit::wait_all_sent();
    EXPECT_EQ(bbtest::line_sent(), first + second);
    EXPECT_TRUE(kit::poll_carrier());
}

// BIOS mode at the mark: one hand-over of what the host takes (here half a
// piece), and the door goes on; the rest goes with the next piece, not in a
// loop of writes, and everything arrives in order.
TEST_F(LineDriver, BiosModeHandsOverWhatTheHostTakesAndGoesOn) {
    kit::door().bios_serial_mode = true;
    kit::serial_open();
    bbtest::line_clear_sent();
    const std::size_t mark = kit::bios_push_mark;
    bbtest::line_set_write_limit(mark / 2);
    int writes = 0;   // counted as they happen: reading the record hands over what is held
    bbtest::line_on_send([&](std::string_view) { ++writes; });
    std::string all;
    const auto send = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::string piece(mark / 4, static_cast<char>('a' + all.size() / (mark / 4) % 26));
            kit::serial_send(piece);
            all += piece;
        }
    };
    send(4);   // the mark
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(drv().bios_out.size(), mark / 2);
    send(1);
    EXPECT_EQ(writes, 1);
    send(1);   // the mark again, with the rest of the first piece
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(drv().bios_out.size(), mark / 2);
    kit::wait_all_sent();
    bbtest::line_on_send(nullptr);
    EXPECT_EQ(bbtest::line_sent(), all);
    EXPECT_TRUE(drv().bios_out.empty());
}

// CTS low for ever or an XOFF never followed: the waits end after the stall
// time, drop what is queued and the carrier counts as lost. Without carrier
// they end at once.
TEST_F(LineDriver, WaitsOnAStalledLineAreBounded) {
    struct Case {
        const char* what;
        bool cts;
        const char* received;
        bool carrier;
        std::int64_t waited;
    } cases[] = {
        {"CTS low", false, "", true, kit::door().output_stall_ms},
        {"XOFF", true, "\x13", true, kit::door().output_stall_ms},
        {"carrier gone", false, "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        caller_on_line();
        bbtest::line_set_cts(c.cts);
        bbtest::line_receive(c.received);
        kit::poll_char_ready();
        kit::serial_send("queued");
        bbtest::line_set_carrier(c.carrier);
        t0 = platform::monotonic_ms();
        kit::wait_transmit_empty();
        EXPECT_GE(since_start(), c.waited);
        EXPECT_LT(since_start(), c.waited + 1000);
        EXPECT_EQ(kit::transmit_count(), 0);
        EXPECT_FALSE(kit::poll_carrier());
        bbtest::line_set_cts(true);
        kit::serial_send("more");
        EXPECT_EQ(bbtest::line_sent().find("queued"), std::string::npos);
    }
}

// BIOS output held for the host is not waited for before a key wait, but a
// host that takes none of it ends the call at the stall time, counted from
// that send even when the last one went out long before; the final hand-over
// is bounded the same way.
TEST_F(LineDriver, BiosSendsToAHostThatTakesNothingAreBounded) {
    kit::door().bios_serial_mode = true;
    kit::serial_open();
    kit::serial_send("a");
    platform::sleep_ms(2 * kit::door().output_stall_ms);
    bbtest::line_set_host_full(true);
    t0 = platform::monotonic_ms();
    kit::serial_send("b");
    kit::wait_transmit_empty();   // as before every key wait
    EXPECT_EQ(since_start(), 0);
    // The key wait: the carrier looked at, a second's wait, again.
    while (kit::poll_carrier() && since_start() < 3 * kit::door().output_stall_ms) platform::wait_for_input(1000);
    EXPECT_GE(since_start(), kit::door().output_stall_ms);
    EXPECT_LT(since_start(), kit::door().output_stall_ms + 2000);
    EXPECT_FALSE(kit::poll_carrier());
    t0 = platform::monotonic_ms();
    kit::serial_send("c");
    kit::wait_all_sent();
    EXPECT_EQ(since_start(), 0) << "a stalled line is not waited for again";
    EXPECT_EQ(bbtest::line_sent(), "a");
}

TEST_F(LineDriver, BiosFinalHandOverToAHostThatTakesNothingIsBounded) {
    kit::door().bios_serial_mode = true;
    kit::serial_open();
    bbtest::line_set_host_full(true);
    t0 = platform::monotonic_ms();
    kit::serial_send("bye");
    kit::serial_close();
    EXPECT_GE(since_start(), kit::door().output_stall_ms);
    EXPECT_LT(since_start(), kit::door().output_stall_ms + 1000);
    EXPECT_FALSE(kit::poll_carrier());
}

// A wait for room ends when the host takes the bytes, also when they go in
// the wait's own look at the line: the queue is empty then, and nothing else
// would end the wait before its time-out (a second for a full host).
TEST_F(LineDriver, AWaitForRoomEndsWhenTheHostTakesTheBytes) {
    for (bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS mode" : "own driver");
        kit::serial_close();
        kit::door().bios_serial_mode = bios;
        kit::serial_open();
        bbtest::line_clear_sent();
        bbtest::line_set_host_full(false);
        t0 = platform::monotonic_ms();
        bbtest::line_host_full_until(t0 + 30);
        kit::serial_send(std::string(kit::transmit_push_mark, 'a'));
        kit::wait_all_sent();
        EXPECT_EQ(since_start(), 30);
        EXPECT_EQ(bbtest::line_sent(), std::string(kit::transmit_push_mark, 'a'));
        EXPECT_TRUE(kit::poll_carrier());
    }
}

TEST_F(LineDriver, SevenBitInputClearsBit7InTheDriverOnly) {
    kit::door().seven_bit_input = true;
    bbtest::line_receive("\xC1");
    EXPECT_EQ(kit::serial_read(), 0x41);
    kit::serial_close();   // BIOS mode from here
    bbtest::line_receive("\xC1");
    EXPECT_EQ(kit::serial_read(), 0xC1);
}

TEST_F(LineDriver, PortTableWithComBaseAndComIrq) {
    struct Case {
        int port;
        const char* combase;
        const char* comirq;
        std::uint16_t base;
        std::uint8_t irq, vector, mask;
    } cases[] = {
        {0, nullptr, nullptr, 0x3F8, 4, 0x0C, 0x10},
        {1, nullptr, nullptr, 0x2F8, 3, 0x0B, 0x08},
        {2, nullptr, nullptr, 0x3E8, 4, 0x0C, 0x10},
        {0, "1016", nullptr, 0x3F8, 4, 0x0C, 0x10},
        {1, "3F8", nullptr, 38, 3, 0x0B, 0x08},   // digits only: hexadecimal reads as 38
        {0, "", "", 0x3F8, 4, 0x0C, 0x10},
        {0, nullptr, "3", 0x3F8, 3, 0x0B, 0x08},
        {1, nullptr, "IRQ 5", 0x2F8, 5, 0x0D, 0x20},
        {1, nullptr, "9", 0x2F8, 3, 0x0B, 0x08},  // the controller has lines 0..7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << " " << (c.combase ? c.combase : "-") << " "
                                        << (c.comirq ? c.comirq : "-"));
        caller_on_line();
        c.combase ? ::setenv("COMBASE", c.combase, 1) : ::unsetenv("COMBASE");
        c.comirq ? ::setenv("COMIRQ", c.comirq, 1) : ::unsetenv("COMIRQ");
        kit::set_line_port(c.port);
        kit::serial_open();
        EXPECT_EQ(drv().base_address, c.base);
        EXPECT_EQ(drv().bios_port_table[c.port], c.base);
        EXPECT_EQ(drv().irq, c.irq);
        EXPECT_EQ(drv().vector, c.vector);
        EXPECT_EQ(drv().mask_bit, c.mask);
        EXPECT_EQ(drv().receive.in_index, 1);
        EXPECT_TRUE(bbtest::line_dtr());
    }
}

TEST_F(LineDriver, NoCallerOrAPortAboveTwoTouchesNoLine) {
    const std::string slave = pty_slave();
    for (const char* v : {"LTLCOM1", "LTLCOM2", "LTLCOM3"}) ::setenv(v, slave.c_str(), 1);
    struct Case {
        int port;
        bool no_caller;
    } cases[] = {{3, false}, {7, false}, {-5, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        bbtest::detach_line();
        kit::set_line_port(c.port);
        kit::door().no_caller = c.no_caller;
        kit::serial_open();
        EXPECT_EQ(kit::line_port(), -1);
        EXPECT_EQ(kit::attached_line(), nullptr);
        EXPECT_EQ(drv().base_address, 0xFFFF);
        EXPECT_FALSE(kit::poll_char_ready());
    }
}

TEST_F(LineDriver, SerialOpenOpensTheLineNamedForThePort) {
    const std::string slave = pty_slave();
    ::setenv("LTLCOM2", slave.c_str(), 1);
    ::setenv("COMIRQ", "5", 1);
    bbtest::detach_line();
    kit::set_line_port(1);
    kit::serial_open();
    ASSERT_NE(kit::attached_line(), nullptr);
    EXPECT_EQ(kit::attached_line()->name(), slave);
    EXPECT_EQ(drv().base_address, 0x2F8);
    EXPECT_EQ(drv().irq, 5);
    EXPECT_TRUE(drv().driver_installed);
    kit::serial_send("hi");
    kit::wait_transmit_empty();
    char buf[8] = {};
    EXPECT_EQ(::read(pty_fds[0], buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf), "hi");
}

TEST_F(LineDriver, ALineThatCannotBeOpenedIsReportedAndHasNoCarrier) {
    ::setenv("LTLCOM1", "/nonexistent/ttyS9", 1);
    bbtest::detach_line();
    kit::set_line_port(0);
    EXPECT_EQ(kit::serial_open(), "COM1 not opened: cannot open /nonexistent/ttyS9: No such file or directory");
    EXPECT_EQ(kit::attached_line(), nullptr);
    EXPECT_FALSE(kit::poll_carrier());
    // Start-up reports it on the local screen (and in the caller log).
    kit::door().no_caller = false;
    kit::pcb_dat().port_index = 0;
    kit::open_caller_port();
    EXPECT_EQ(kit::attached_line(), nullptr);
    EXPECT_EQ(row(1).substr(0, 68),
              "COM1 not opened: cannot open /nonexistent/ttyS9: No such file or dir");
    EXPECT_FALSE(kit::poll_carrier());
}

// LTLHANGUP's wait, when given, in place of either.
TEST_F(LineDriver, HangUpLowersDtrAfterFiveSecondsWhenTheSpeedsDiffer) {
    struct Case {
        const char* connect;
        const char* opening;
        int setting;   // door().hangup_wait_ms
        std::int64_t delay;
    } cases[] = {{"2400", "9600", -1, 5000}, {"9600", "9600", -1, 2000},
                 {"2400", "9600", 0, 0},     {"9600", "9600", 7000, 7000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connect) + " " + std::to_string(c.setting));
        caller_on_line();
        kit::door().hangup_wait_ms = c.setting;
        kit::pcb_sys().set_connect_speed(c.connect);
        kit::pcb_sys().set_opening_speed(c.opening);
        kit::raise_dtr();
        kit::serial_send("bye");
        t0 = platform::monotonic_ms();
        kit::hang_up();
        EXPECT_EQ(bbtest::line_sent(), "bye");
        ASSERT_FALSE(bbtest::line_dtr_changes().empty());
        EXPECT_FALSE(bbtest::line_dtr_changes().back().second);
        EXPECT_GE(bbtest::line_dtr_changes().back().first - t0, c.delay);
        EXPECT_LT(bbtest::line_dtr_changes().back().first - t0, c.delay + 100);
    }
}

// The modem answers ERROR twice and OK on the third try; each reply comes
// after the echo of the command, which is passed over.
TEST_F(LineDriver, ModemOffHookUntilTheModemAnswersOk) {
    kit::pcb_dat().offhook_command = "ATH1";
    bbtest::line_set_carrier(false);
    int commands = 0;
    std::string heard;
    bbtest::line_on_send([&](std::string_view bytes) {
        heard += bytes;
        if (heard.size() < 5 || heard.compare(heard.size() - 5, 5, "ATH1\r") != 0) return;
        heard.clear();
        ++commands;
        bbtest::line_receive(std::string("ATH1\r\r\n") + (commands < 3 ? "ERROR" : "OK") + "\r\n");
    });
    kit::modem_off_hook();
    EXPECT_EQ(commands, 3);
    EXPECT_EQ(row(1).substr(0, 33), "Going Off-Hook ...ERROR ERROR OK ");
    EXPECT_TRUE(bbtest::line_dtr());
}

TEST_F(LineDriver, ModemThatNeverAnswersGetsSixTries) {
    kit::pcb_dat().offhook_command = "ATH1";
    bbtest::line_set_carrier(false);
    kit::modem_off_hook();
    std::string sent = bbtest::line_sent();
    int commands = 0;
    for (std::size_t p = 0; (p = sent.find("ATH1\r", p)) != std::string::npos; ++p) ++commands;
    EXPECT_EQ(commands, 6);
}

TEST_F(LineDriver, BiosModeReadsOneCharacterAtATimeWithoutTheDriversFilters) {
    kit::door().bios_serial_mode = true;
    kit::door().seven_bit_input = true;
    kit::serial_open();
    bbtest::line_receive("\x13" "\xE3" "\xC1");
    EXPECT_TRUE(kit::poll_char_ready());
    EXPECT_EQ(kit::receive_count(), 1);
    kit::serial_send("ab");
    EXPECT_EQ(bbtest::line_sent(), "ab") << "no XOFF in BIOS mode";
    EXPECT_EQ(kit::serial_read(), 0x13);
    EXPECT_EQ(kit::serial_read(), 0xE3);
    EXPECT_EQ(kit::serial_read(), 0xC1);
    bbtest::line_receive("\xE3" "k");
    EXPECT_EQ(kit::get_key(), 'k') << "get_key passes 227 over";
    kit::wait_transmit_empty();
}

// With the communications driver drawing the local screen, every escape
// sequence it drew is taken off again, one BS SP BS per character.
TEST_F(LineDriver, BiosModeErasesEscapeSequencesFromTheLocalScreen) {
    kit::door().bios_serial_mode = true;
    kit::serial_open();
    for (bool kit_draws : {false, true}) {
        SCOPED_TRACE(kit_draws);
        kit::door().kit_draws_local = kit_draws;
        kit::set_cursor(1, 1);
        kit::window_write(std::string(19, 'X'));
        kit::send_to_caller("\x1b[1;31mHi");
        if (kit_draws) {
            EXPECT_EQ(row(1).substr(0, 20), std::string(19, 'X') + " ");
        } else {
            EXPECT_EQ(row(1).substr(0, 20), std::string(12, 'X') + std::string(8, ' '));
            EXPECT_EQ(kit::cursor_column(), 13);
        }
    }
}

TEST_F(LineDriver, AfterSerialCloseTheBiosServicesStillReachTheCaller) {
    kit::serial_open();
    kit::serial_send("a");
    kit::serial_close();
    EXPECT_TRUE(kit::door().bios_serial_mode);
    kit::serial_send("b");
    EXPECT_EQ(bbtest::line_sent(), "ab");
}

}  // namespace
}  // namespace iotest
