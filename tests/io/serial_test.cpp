// The kit's driver on a line with real descriptors: received bytes wake the
// wait, the receive step filters them, and output the host cannot take yet
// waits for room through the wait primitive.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "io_fixture.h"

namespace iotest {
namespace {

// Two pipes: the test writes what the caller types into one and reads what
// the kit sends from the other.
class PipeLine : public platform::HostLine {
public:
    PipeLine(int in, int out, int* writes) : in_(in), out_(out), writes_(writes) {}
    int in_fd() const override { return in_; }
    int out_fd() const override { return out_; }
    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override {
        ssize_t n = ::read(in_, data, max);
        if (n <= 0) return 0;
        for (ssize_t i = 0; i < n; ++i) errors[i] = 0;
        return static_cast<std::size_t>(n);
    }
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override {
        ++*writes_;
        ssize_t w = ::write(out_, data, n);
        return w > 0 ? static_cast<std::size_t>(w) : 0;
    }
    std::size_t transmit_pending() const override { return 0; }
    // A driver that writes in a loop loses its caller: the test ends.
    platform::ModemStatus modem_status() override { return {*writes_ < spin_writes, true}; }
    static constexpr int spin_writes = 5000;
    bool has_modem_lines() const override { return false; }
    void set_dtr(bool) override {}
    void set_rts(bool) override {}
    std::string name() const override { return "pipes"; }

private:
    int in_, out_;
    int* writes_;
};

class Serial : public IoTest {
protected:
    void SetUp() override {
        IoTest::SetUp();
        ASSERT_EQ(::pipe2(caller_keys, O_NONBLOCK | O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(caller_screen, O_NONBLOCK | O_CLOEXEC), 0);
        kit::attach_line(std::make_unique<PipeLine>(caller_keys[0], caller_screen[1], &writes));
        kit::set_line_port(0);
        kit::door().no_caller = false;
    }
    void TearDown() override {
        kit::attach_line(nullptr);
        for (int fd : {caller_keys[0], caller_keys[1], caller_screen[0], caller_screen[1]}) ::close(fd);
        IoTest::TearDown();
    }
    void type(const std::string& s) { ASSERT_EQ(::write(caller_keys[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    std::string screen() {
        std::string all;
        char buf[4096];
        for (ssize_t n; (n = ::read(caller_screen[0], buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
        return all;
    }

    std::size_t fill_screen() {
        std::string filler(4096, '.');
        std::size_t filled = 0;
        for (ssize_t w; (w = ::write(caller_screen[1], filler.data(), filler.size())) > 0;)
            filled += static_cast<std::size_t>(w);
        return filled;
    }

    int caller_keys[2] = {-1, -1};
    int caller_screen[2] = {-1, -1};
    int writes = 0;   // the line's write attempts
};

TEST_F(Serial, ReceivedBytesEndTheWaitAndPassTheReceiveStep) {
    EXPECT_FALSE(kit::poll_char_ready());
    type("a\xE3" "b");
    EXPECT_TRUE(platform::wait_for_input(60000));
    EXPECT_EQ(kit::get_key(), 'a');
    EXPECT_EQ(kit::get_key(), 'b');   // 227 never reaches the queue
    // Ctrl-K empties the queue and stops the output on the spot.
    type("xy\x0bz");
    kit::set_line_count(5);
    kit::set_typeahead("q");
    EXPECT_TRUE(platform::wait_for_input(60000));
    EXPECT_TRUE(kit::poll_char_ready());
    EXPECT_EQ(kit::line_count(), kit::line_count_abort);
    EXPECT_EQ(kit::typeahead(), "");
    EXPECT_EQ(kit::receive_count(), 1);
    EXPECT_EQ(kit::serial_read(), 'z');
}

TEST_F(Serial, AFullReceiveQueueDropsWhatComes) {
    type(std::string(kit::serial_queue_size, 'a') + "bc");
    EXPECT_TRUE(kit::poll_char_ready());
    EXPECT_EQ(kit::receive_count(), kit::serial_queue_size);
    for (int i = 0; i < kit::serial_queue_size; ++i) ASSERT_EQ(kit::serial_read(), 'a');
    EXPECT_FALSE(kit::poll_char_ready());
}

TEST_F(Serial, OutputTheHostCannotTakeWaitsForRoom) {
    // Fill the caller's side until the host takes nothing more.
    const std::size_t filled = fill_screen();
    kit::serial_send("hello");
    EXPECT_EQ(kit::transmit_count(), 5);
    EXPECT_FALSE(platform::wait_for_input(0));
    // Room again: the driver sends the rest.
    EXPECT_EQ(screen().size(), filled);
    kit::wait_transmit_empty();
    EXPECT_EQ(kit::transmit_count(), 0);
    EXPECT_EQ(screen(), "hello");
}

// A host that takes nothing is written to again only once it may have room
// (a look of the wait saw the line ready, or the clock moved on), not with
// every text; and keys the caller typed ahead, which BIOS mode leaves at the
// host until the game reads them, do not end each wait for room at once:
// the wait sleeps until the stall time, it does not spin.
TEST_F(Serial, AFullHostIsWaitedForNotWrittenToInALoop) {
    for (bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS" : "own driver");
        kit::door().bios_serial_mode = bios;
        kit::serial_open();
        type(std::string(1000, 'k'));
        EXPECT_TRUE(platform::wait_for_input(0));
        EXPECT_TRUE(kit::poll_char_ready());
        fill_screen();
        writes = 0;
        const std::int64_t t0 = platform::monotonic_ms();
        kit::serial_send(std::string(kit::transmit_push_mark - 10, 'x'));
        for (int i = 0; i < 200; ++i) kit::serial_send("y");
        if (!bios) {
            EXPECT_LE(writes, 2) << "the texts behind a full host";
        }
        kit::wait_all_sent();
        EXPECT_GE(platform::monotonic_ms() - t0, kit::door().output_stall_ms);
        EXPECT_LT(writes, PipeLine::spin_writes);
        EXPECT_FALSE(kit::poll_carrier());
        kit::attach_line(std::make_unique<PipeLine>(caller_keys[0], caller_screen[1], &writes));
        screen();
    }
}

}  // namespace
}  // namespace iotest
