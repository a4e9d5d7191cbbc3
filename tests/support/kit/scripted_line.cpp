/*
 * Plays a caller's line for the kit from queues of bytes and modem line changes, each with the
 * clock moment it falls due. The free functions fill those queues and read the record of sends;
 * the kit, which owns the line, drains them through the HostLine calls. A check registered with
 * the platform's wait tells it the next due moment, so the fake clock stops there. The pointer
 * kept here does not own the line and has to be compared with the kit's attached line before use,
 * which attached() does.
 */
#include "tests/support/kit/scripted_line.h"

#include <deque>
#include <memory>

#include "doorkit/io/serial.h"
#include "platform/clock.h"
#include "platform/host_line.h"
#include "platform/wait.h"

namespace bbtest {

namespace {

// Every timed queue is kept in order of its moments, so looking at the front is enough to know
// whether something is due. The registered check holds this object's address, so the object must
// stay where it is until the destructor has run.
class ScriptedLine : public platform::HostLine {
public:
    ScriptedLine() { watch(); }
    ~ScriptedLine() override {
        // After a reset of the wait the id no longer stands for this line's check, so it is
        // removed only while the generation is still the one it was given in.
        if (check_id_ >= 0 && generation_ == platform::wait_generation()) platform::wait_remove_check(check_id_);
    }

    // With no descriptor there is nothing to poll; waits learn of this line only through the
    // check's due moments.
    int in_fd() const override { return -1; }
    int out_fd() const override { return -1; }

    // Takes bytes in order and stops at the first that is not due yet, even if there is room left.
    // Bytes due at 100 and 300, read at 200, give one byte now and leave the other queued.
    std::size_t receive(std::uint8_t* data, std::uint8_t* errors, std::size_t max) override {
        watch();
        const std::int64_t now = platform::monotonic_ms();
        std::size_t n = 0;
        while (n < max && !incoming_.empty() && incoming_.front().at <= now) {
            data[n] = incoming_.front().ch;
            errors[n] = incoming_.front().errors;
            incoming_.pop_front();
            ++n;
        }
        return n;
    }

    // A full host takes nothing, and a write limit cuts the send short: 10 bytes under a limit of
    // 4 return 4, and the caller has to offer the other 6 again. Only the bytes taken are
    // recorded.
    std::size_t transmit(const std::uint8_t* data, std::size_t n) override {
        if (host_full_ || platform::monotonic_ms() < full_until_) return 0;
        if (write_limit_ > 0 && n > write_limit_) n = write_limit_;
        const std::string bytes(reinterpret_cast<const char*>(data), n);
        sends_.emplace_back(platform::monotonic_ms(), bytes);
        // Called after the send is recorded, with a view of the local copy, so the bytes stay
        // valid even if the callback clears the record. The view ends with the call.
        if (on_send_) on_send_(bytes);
        return n;
    }

    std::size_t transmit_pending() const override { return 0; }

    // Looking is what applies the changes: each one due is taken off its queue and the last one
    // stands. Carrier off at 100 and on at 200, first looked at in 250, reads as on, and the drop
    // is not seen. When both CTS queues have changes due, the unseen ones are applied last and
    // win.
    platform::ModemStatus modem_status() override {
        const std::int64_t now = platform::monotonic_ms();
        while (!carrier_changes_.empty() && carrier_changes_.front().first <= now) {
            carrier_ = carrier_changes_.front().second;
            carrier_changes_.pop_front();
        }
        while (!cts_changes_.empty() && cts_changes_.front().first <= now) {
            cts_ = cts_changes_.front().second;
            cts_changes_.pop_front();
        }
        while (!unseen_cts_changes_.empty() && unseen_cts_changes_.front().first <= now) {
            cts_ = unseen_cts_changes_.front().second;
            unseen_cts_changes_.pop_front();
        }
        return platform::ModemStatus{carrier_, cts_};
    }

    bool has_modem_lines() const override { return true; }
    void set_dtr(bool on) override {
        // Only a real change is logged; setting the same level again adds nothing.
        if (on != dtr_) dtr_changes_.emplace_back(platform::monotonic_ms(), on);
        dtr_ = on;
    }
    void set_rts(bool) override {}
    bool hangs_up_by_signal() const override { return signal_hangs_up_; }
    std::string name() const override { return "script"; }

    void receive_at(std::int64_t at, std::uint8_t ch, std::uint8_t errors) {
        // Goes in behind entries of the same moment, so bytes given one moment arrive in the order
        // of the calls. line_receive relies on this.
        auto it = incoming_.begin();
        while (it != incoming_.end() && it->at <= at) ++it;
        incoming_.insert(it, Incoming{at, ch, errors});
        watch();
    }
    void set_carrier(bool on) {
        carrier_ = on;
        // A change left in the queue would overrule the level set here at the next modem_status.
        carrier_changes_.clear();
    }
    void carrier_at(std::int64_t at, bool on) {
        auto it = carrier_changes_.begin();
        while (it != carrier_changes_.end() && it->first <= at) ++it;
        carrier_changes_.insert(it, {at, on});
        watch();
    }
    std::vector<std::pair<std::int64_t, std::string>>& sends() { return sends_; }
    void set_host_full(bool on) { host_full_ = on; }
    void set_write_limit(std::size_t n) { write_limit_ = n; }
    void host_full_until(std::int64_t at) {
        // The host takes bytes again from the moment itself on, as transmit tests for strictly
        // earlier.
        full_until_ = at;
        watch();
    }
    void set_cts(bool on) {
        cts_ = on;
        cts_changes_.clear();
        unseen_cts_changes_.clear();
    }
    // As a modem's CTS: the change wakes no wait, only a look sees it.
    void cts_unseen_at(std::int64_t at, bool on) {
        auto it = unseen_cts_changes_.begin();
        while (it != unseen_cts_changes_.end() && it->first <= at) ++it;
        // No watch() here, and next_due leaves this queue out: that is what keeps the change from
        // waking a wait.
        unseen_cts_changes_.insert(it, {at, on});
    }
    void cts_at(std::int64_t at, bool on) {
        auto it = cts_changes_.begin();
        while (it != cts_changes_.end() && it->first <= at) ++it;
        cts_changes_.insert(it, {at, on});
        watch();
    }
    bool dtr() const { return dtr_; }
    const std::vector<std::pair<std::int64_t, bool>>& dtr_changes() const { return dtr_changes_; }
    void set_signal_hangs_up(bool on) { signal_hangs_up_ = on; }
    void on_send(std::function<void(std::string_view)> fn) { on_send_ = std::move(fn); }

private:
    // The next moment something falls due, for waits under the fake clock.
    std::int64_t next_due() const {
        // The earliest front of the queues, or -1 for nothing due: a byte at 500 and a carrier
        // change at 300 give 300.
        std::int64_t due = -1;
        if (!incoming_.empty()) due = incoming_.front().at;
        if (!carrier_changes_.empty()) {
            std::int64_t c = carrier_changes_.front().first;
            if (due < 0 || c < due) due = c;
        }
        if (!cts_changes_.empty()) {
            std::int64_t c = cts_changes_.front().first;
            if (due < 0 || c < due) due = c;
        }
        // Counts only while it lies ahead. Nothing clears full_until_ once it has passed, so an
        // old moment would otherwise go on being given as the earliest.
        if (full_until_ > platform::monotonic_ms() && (due < 0 || full_until_ < due)) due = full_until_;
        return due;
    }
    void watch() {
        // One registration for each generation of the wait; after a reset the next call that
        // touches the line registers it again.
        if (check_id_ >= 0 && generation_ == platform::wait_generation()) return;
        generation_ = platform::wait_generation();
        // The check itself is never ready and so ends no wait. It only gives a moment for the
        // clock to stop at, where the other checks are asked again.
        check_id_ = platform::wait_add_check([] { return false; }, [this] { return next_due(); });
    }

    bool carrier_ = true;
    bool cts_ = true;
    bool host_full_ = false;
    std::size_t write_limit_ = 0;
    std::int64_t full_until_ = -1;
    std::deque<std::pair<std::int64_t, bool>> cts_changes_;
    std::deque<std::pair<std::int64_t, bool>> unseen_cts_changes_;
    bool dtr_ = false;
    std::vector<std::pair<std::int64_t, bool>> dtr_changes_;
    bool signal_hangs_up_ = true;
    std::function<void(std::string_view)> on_send_;
    std::deque<std::pair<std::int64_t, bool>> carrier_changes_;
    struct Incoming {
        std::int64_t at;
        std::uint8_t ch;
        std::uint8_t errors;
    };
    std::deque<Incoming> incoming_;
    std::vector<std::pair<std::int64_t, std::string>> sends_;
    int check_id_ = -1;
    unsigned generation_ = 0;
};

ScriptedLine* current = nullptr;
platform::HostLine* current_top = nullptr;  // what the kit was given: current or its wrapper

// The kit may have dropped the line since (a reset of its context).
ScriptedLine* attached() {
    // If the kit dropped the line, current points to a destroyed object, so the pointers are
    // compared without following either.
    if (current && kit::attached_line() != current_top) current = nullptr;
    return current;
}

// Attaches a plain line when there is none, so any call made through here, even line_dtr, can put
// a caller on the line.
ScriptedLine& line() {
    if (!attached()) attach_scripted_line();
    return *current;
}

}  // namespace

void attach_scripted_line() {
    attach_scripted_line([](std::unique_ptr<platform::HostLine> l) { return l; });
}

void attach_scripted_line(const LineWrap& wrap) {
    auto l = std::make_unique<ScriptedLine>();
    // Taken before the move, since the wrapper or the kit owns the line afterwards. The wrapper
    // must keep it alive as long as the object it returns.
    ScriptedLine* raw = l.get();
    std::unique_ptr<platform::HostLine> top = wrap(std::move(l));
    current_top = top.get();
    kit::attach_line(std::move(top));
    current = raw;
    kit::set_line_port(0);
}

void detach_line() {
    kit::attach_line(nullptr);
    current = nullptr;
    current_top = nullptr;
    kit::set_line_port(-1);
}

void line_receive(std::string_view text) {
    // Read once, so the whole text falls due at one moment.
    const std::int64_t now = platform::monotonic_ms();
    for (char c : text) line().receive_at(now, static_cast<std::uint8_t>(c), 0);
}

void line_receive_at(std::int64_t at, std::uint8_t ch, std::uint8_t errors) { line().receive_at(at, ch, errors); }
void line_set_carrier(bool on) { line().set_carrier(on); }
void line_carrier_at(std::int64_t at, bool on) { line().carrier_at(at, on); }

void line_set_host_full(bool on) { line().set_host_full(on); }
void line_set_write_limit(std::size_t n) { line().set_write_limit(n); }
void line_host_full_until(std::int64_t at_monotonic_ms) { line().host_full_until(at_monotonic_ms); }
void line_set_cts(bool on) { line().set_cts(on); }
void line_cts_at(std::int64_t at, bool on) { line().cts_at(at, on); }
void line_cts_unseen_at(std::int64_t at, bool on) { line().cts_unseen_at(at, on); }
bool line_dtr() { return line().dtr(); }
const std::vector<std::pair<std::int64_t, bool>>& line_dtr_changes() { return line().dtr_changes(); }
void line_set_hangs_up_by_signal(bool on) { line().set_signal_hangs_up(on); }
void line_on_send(std::function<void(std::string_view)> fn) { line().on_send(std::move(fn)); }

// The kit holds output back until it waits or its queue fills; what a test
// reads of the line is what a caller would have by the next wait.
void push_kit_output() {
    // Uses attached(), not line(), so that reading the record does not create a caller.
    if (attached()) kit::push_output();
}

std::string line_sent() {
    push_kit_output();
    std::string all;
    // Asked again after the push, during which the kit has run.
    if (!attached()) return all;
    for (const auto& s : current->sends()) all += s.second;
    return all;
}

const std::vector<std::pair<std::int64_t, std::string>>& line_sends() {
    // Gives callers without a line an empty record to refer to. With a line, the reference is to
    // the live record, which later sends extend and line_clear_sent empties.
    static const std::vector<std::pair<std::int64_t, std::string>> none;
    push_kit_output();
    return attached() ? current->sends() : none;
}

void line_clear_sent() {
    push_kit_output();
    if (attached()) current->sends().clear();
}

}  // namespace bbtest
