// The caller's keys through the driver in both modes: an ESC alone comes
// up once the short wait for its rest is over (the wait wakes for it, it
// does not sleep to the next second), a key's sequence is one key or none,
// and input that a wrapper holds above a descriptor that shows nothing is
// taken at once.
#include <fcntl.h>
#include <unistd.h>

#include <deque>

#include "io_fixture.h"
#include "platform/host_line_keys.h"

namespace iotest {
namespace {

class CallerKeys : public IoTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        IoTest::SetUp();
        kit::door().bios_serial_mode = GetParam();
        kit::door().no_caller = false;
        t0 = platform::monotonic_ms();
    }
    std::int64_t since_start() const { return platform::monotonic_ms() - t0; }
    void type_at(std::int64_t ms, std::string_view text) {
        for (char c : text) bbtest::line_receive_at(t0 + ms, static_cast<std::uint8_t>(c));
    }
    std::int64_t t0 = 0;
};

void keys_line() {
    bbtest::attach_scripted_line(
        [](std::unique_ptr<platform::HostLine> l) { return std::make_unique<platform::KeyLine>(std::move(l)); });
    kit::serial_open();
}

TEST_P(CallerKeys, AnEscAloneIsAKeyOnceItsShortWaitIsOver) {
    keys_line();
    type_at(10, "\x1b");
    EXPECT_EQ(kit::get_key(), 27);
    EXPECT_GE(since_start(), 10 + platform::key_sequence_wait_ms);
    EXPECT_LT(since_start(), 10 + platform::key_sequence_wait_ms + 50) << "woken for it, not at the next second";
}

TEST_P(CallerKeys, ASequenceSplitOverTimeIsOneKeyOrNone) {
    keys_line();
    type_at(10, "\x1b[");
    type_at(100, "D");
    EXPECT_EQ(kit::get_key(), 8);
    EXPECT_EQ(since_start(), 100);
    type_at(200, "\x1b[1;");
    type_at(300, "5A");
    type_at(2500, "x");
    EXPECT_EQ(kit::get_key(), 'x');
    EXPECT_EQ(since_start(), 2500);
}

// A wrapper that takes everything the line below has at once and hands it
// out a byte a call. Its descriptor shows input as a socket's does, until
// it is read: from then on only what the wrapper holds can end the waits.
class HoldingLine final : public platform::LineWrapper {
public:
    explicit HoldingLine(std::unique_ptr<platform::HostLine> inner) : LineWrapper(std::move(inner)) {
        if (pipe(fds_) == 0) fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    ~HoldingLine() override {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    int in_fd() const override { return fds_[0]; }
    void arrived() const { (void)!write(fds_[1], "!", 1); }
    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override {
        char drained[16];
        while (read(fds_[0], drained, sizeof drained) > 0) {
        }
        std::uint8_t d[256], e[256];
        for (std::size_t n; (n = inner_->receive(d, e, sizeof d)) > 0;) held_.insert(held_.end(), d, d + n);
        if (held_.empty() || max == 0) return 0;
        data[0] = held_.front();
        errors[0] = 0;
        held_.pop_front();
        return 1;
    }
    bool input_held() const override { return !held_.empty(); }

private:
    int fds_[2] = {-1, -1};
    std::deque<std::uint8_t> held_;
};

TEST_P(CallerKeys, KeysAWrapperHoldsAreTakenWithoutAWait) {
    HoldingLine* holding = nullptr;
    bbtest::attach_scripted_line([&](std::unique_ptr<platform::HostLine> l) {
        auto h = std::make_unique<HoldingLine>(std::move(l));
        holding = h.get();
        return h;
    });
    kit::serial_open();
    std::string typed;
    for (int i = 0; i < 700; ++i) typed += static_cast<char>('a' + i % 26);
    type_at(0, typed);
    holding->arrived();
    std::string got;
    for (std::size_t i = 0; i < typed.size(); ++i) got += static_cast<char>(kit::get_key());
    EXPECT_EQ(got, typed);
    EXPECT_EQ(since_start(), 0) << "no wait ran out its time";
}

INSTANTIATE_TEST_SUITE_P(BothModes, CallerKeys, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Bios" : "OwnDriver"; });

}  // namespace
}  // namespace iotest
