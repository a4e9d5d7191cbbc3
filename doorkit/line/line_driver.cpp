#include "doorkit/line/line_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "doorkit/line/line_open.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "shared/bytes.h"

namespace kit {

namespace {

struct PortEntry {
    std::uint16_t base;
    std::uint8_t irq;
};
constexpr PortEntry port_table[3] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}};

// While the wait for a stalled line runs, how often CTS is looked at: the
// modem lines wake no poll().
constexpr int cts_look_ms = 100;

std::uint16_t next_slot(std::uint16_t index) { return index >= serial_queue_size ? 1 : index + 1; }

void empty_queue(SerialQueue& q) {
    q.in_index = 1;
    q.out_index = 1;
    q.count = 0;
}

void put(SerialQueue& q, std::uint8_t c) {
    q.buffer[q.in_index] = c;
    q.in_index = next_slot(q.in_index);
    ++q.count;
}

// What fits of text, in at most two copies (the queue wraps once); the
// rest is lost as with a full queue.
void put_many(SerialQueue& q, std::string_view text) {
    std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(serial_queue_size - q.count));
    const char* p = text.data();
    while (n > 0) {
        const std::size_t run = std::min<std::size_t>(n, static_cast<std::size_t>(serial_queue_size + 1 - q.in_index));
        std::memcpy(&q.buffer[q.in_index], p, run);
        std::size_t in = q.in_index + run;
        if (in > static_cast<std::size_t>(serial_queue_size)) in -= serial_queue_size;
        q.in_index = static_cast<std::uint16_t>(in);
        q.count = static_cast<std::uint16_t>(q.count + run);
        p += run;
        n -= run;
    }
}

std::uint8_t take(SerialQueue& q) {
    const std::uint8_t c = q.buffer[q.out_index];
    q.out_index = next_slot(q.out_index);
    --q.count;
    return c;
}

std::uint16_t env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? digits_value_word(v) : 0;
}

// A text that fits behind the held bytes.
[[gnu::always_inline]] inline void hold(HeldOutput& out, std::string_view text) {
    bb::copy_text(out.bytes + out.length, text.data(), text.size());
    out.length += text.size();
}

// The driver whose queued output the program's end hands over.
LineDriver* exit_driver = nullptr;

}  // namespace

// The descriptors the wait polls follow the line: once it is gone (hung up,
// the other end closed) they are -1, and polling the old ones would spin or
// hit a reused number.
void LineDriver::follow_descriptors() {
    if (!drv.line) return;
    const int in = drv.line->in_fd();
    const int out = drv.line->out_fd();
    if (in == drv.in_fd && out == drv.out_fd) return;
    if (drv.in_fd >= 0) platform::wait_remove_fd(drv.in_fd);
    if (drv.out_fd >= 0 && drv.out_fd != drv.in_fd) platform::wait_remove_fd(drv.out_fd);
    drv.in_fd = in;
    drv.out_fd = out;
    drv.watching_output = false;
    drv.watching_input = drv.in_fd >= 0;
    if (drv.in_fd >= 0) platform::wait_add_fd(drv.in_fd);
}

// BIOS mode leaves received bytes at the host until the game has read what
// the "UART" holds: while it does, a wait must not end at once for them, or
// a wait for room would spin through a caller's typed-ahead keys.
void LineDriver::watch_input(bool on) {
    if (drv.in_fd < 0) on = false;
    if (on == drv.watching_input) return;
    drv.watching_input = on;
    if (on)
        platform::wait_add_fd(drv.in_fd);
    else
        platform::wait_remove_input_fd(drv.in_fd);
}

// A host found full: when, by the bookkeeping clock and the wait's looks.
void LineDriver::note_host_full(bool full) {
    drv.host_full = full;
    if (!full) return;
    drv.full_ms = drv.clock_ms;
    drv.full_pass = platform::wait_passes();
}

// Whether the host can have changed since it was looked at through fd
// (at the coarse clock's reading ms, after the wait's look pass): only the
// clock moving on, or a later look of the wait that saw fd ready, can
// bring anything. A line without a descriptor cannot tell: always.
inline bool LineDriver::changed_since(std::int64_t now, std::int64_t ms, std::uint64_t pass, int fd) const {
    return fd < 0 || now != ms || (platform::wait_passes() != pass && platform::wait_fd_was_ready(fd));
}

// Whether a host found full can have room again: trying again with every
// text behind a full host would cost a system call each, for nothing.
inline bool LineDriver::host_may_have_room(std::int64_t now) const {
    return !drv.host_full || changed_since(now, drv.full_ms, drv.full_pass, drv.out_fd);
}

void LineDriver::watch_output(bool on) {
    if (drv.out_fd < 0) on = false;
    if (on == drv.watching_output) return;
    drv.watching_output = on;
    if (on)
        platform::wait_add_output_fd(drv.out_fd);
    else
        platform::wait_remove_output_fd(drv.out_fd);
}

void LineDriver::read_carrier() {
    const bool dcd = drv.line->modem_status().dcd && !drv.stalled;
    if (dcd != drv.carrier) drv.news = true;
    drv.carrier = dcd;
    follow_descriptors();
}

bool LineDriver::clear_to_send() {
    if (pcb_dat().no_cts_wait || !drv.line->has_modem_lines()) return true;
    return drv.line->modem_status().cts;
}

// The transmit step: as many queued bytes as the host takes, in at most two
// writes (the queue wraps once). Output waits while paused by XOFF, while
// CTS is low (unless the board ignores CTS) and while the host is full;
// only the last of these has a descriptor to wake the wait. Bytes taken
// are news to a wait for room: once the queue is empty nothing else would
// end it before its time-out.
void LineDriver::transmit_step() {
    if (drv.transmitter_busy) return;
    drv.transmitter_busy = true;
    SerialQueue& q = drv.transmit;
    bool full = false;
    while (q.count > 0 && !drv.output_paused && clear_to_send()) {
        // The queue's end and, when it wraps, its start: one hand-over.
        const std::size_t run =
            std::min<std::size_t>(q.count, static_cast<std::size_t>(serial_queue_size + 1 - q.out_index));
        const std::size_t n = drv.line->transmit_two(&q.buffer[q.out_index], run, &q.buffer[1], q.count - run);
        if (n == 0) {
            full = true;
            break;
        }
        drv.last_progress_ms = platform::coarse_ms();
        drv.news = true;
        std::size_t out = q.out_index + n;
        if (out > static_cast<std::size_t>(serial_queue_size)) out -= serial_queue_size;
        q.out_index = static_cast<std::uint16_t>(out);
        q.count = static_cast<std::uint16_t>(q.count - n);
    }
    note_host_full(full);
    if (q.count == 0) drv.push_wanted = false;
    follow_descriptors();
    watch_output(full && q.count > 0);
    drv.transmitter_busy = false;
}

// The receive step over everything the host holds for us. A byte with a
// line error is dropped; while output is paused any byte resumes it and is
// lost; the XOFF character pauses; Ctrl-K aborts the output at once; 227
// (the kit's own "no more input") never enters the queue; a full queue
// drops what comes. It reads until the host has nothing: a wrapper (telnet,
// UTF-8) may hold bytes its descriptor no longer shows. A flood is read a
// queue's worth at a time: the rest is seen at the next look.
void LineDriver::receive_step() {
    std::uint8_t data[256];
    std::uint8_t errors[256];
    for (std::size_t offered = 0; offered < static_cast<std::size_t>(serial_queue_size);) {
        const std::size_t n = drv.line->receive(data, errors, sizeof data);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t c = data[i];
            if (errors[i] != 0) {
                tell(LineEvent::line_error);
                continue;
            }
            if (drv.output_paused) {
                drv.output_paused = false;
                drv.news = true;
                tell(LineEvent::resumed);
                transmit_step();
            } else if (c == drv.xoff_char) {
                drv.output_paused = true;
                tell(LineEvent::paused);
            } else if (c == 11) {
                flush();
                tell(LineEvent::abort_key);
            } else if (c == 227) {
                // dropped
            } else if (drv.receive.count < serial_queue_size) {
                put(drv.receive, c);
                drv.news = true;
            }
        }
        if (n == 0 || !drv.line) break;
        offered += n;
    }
}

// The coarse clock for the bookkeeping of every text (the age of held
// output, whether the host can have news): a log line asks for it four
// times within a microsecond (bench/NOTES.md has what a reading costs). A
// reading answers the next three asks, unless the door waited meanwhile;
// so held output goes out at the latest with the fourth text after it grew
// old, or at the next wait.
constexpr int clock_asks_per_reading = 4;

std::int64_t LineDriver::fresh_clock() {
    drv.clock_ms = platform::coarse_ms();
    drv.clock_asks = clock_asks_per_reading - 1;
    drv.clock_pass = platform::wait_passes();
    return drv.clock_ms;
}

[[gnu::always_inline]] inline std::int64_t LineDriver::bookkeeping_clock() {
    if (drv.clock_asks > 0 && drv.clock_pass == platform::wait_passes()) {
        --drv.clock_asks;
        return drv.clock_ms;
    }
    return fresh_clock();
}

// Whether the host can have news (received bytes, a carrier change) since
// it was last read, so that it is not read for every text.
inline bool LineDriver::host_can_have_news(std::int64_t now) const {
    return changed_since(now, drv.looked_ms, drv.looked_pass, drv.in_fd);
}

// When the host can have news, the look at it starts now: it is counted as
// made (so the next text does not look again) and true is returned.
bool LineDriver::start_look_at_host(std::int64_t now) {
    if (!host_can_have_news(now)) return false;
    drv.looked_ms = now;
    drv.looked_pass = platform::wait_passes();
    return true;
}

// BIOS mode: one write of the held bytes; what the host took (news, as
// in the transmit step).
std::size_t LineDriver::bios_transmit() {
    HeldOutput& out = drv.bios_out;
    const std::size_t n = drv.line->transmit(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
    if (n > 0) {
        drv.news = true;
        drv.last_progress_ms = platform::coarse_ms();
        out.sent += n;
    }
    return n;
}

// What the host takes of the output without waiting for it.
void LineDriver::bios_push() {
    HeldOutput& out = drv.bios_out;
    while (!out.empty() && drv.line) {
        if (bios_transmit() == 0) {
            note_host_full(true);
            watch_output(true);
            return;
        }
    }
    if (out.empty()) out.clear();
    drv.push_wanted = false;
    note_host_full(false);
    if (drv.line) watch_output(false);
}

// BIOS mode, with a text held: at a piece's mark one hand-over of what the
// host takes, without waiting; the host goes on sending while the door
// makes the next piece. Only a host that left a whole piece waiting, or
// bytes held for the push delay, are waited for (the flush), so what is held
// stays within about two pieces.

void LineDriver::bios_hand_over(std::int64_t now) {
    HeldOutput& out = drv.bios_out;
    if (out.size() < static_cast<std::size_t>(bios_push_mark)) {
        if (now - drv.queued_since_ms >= push_delay_ms) bios_flush();
        return;
    }
    if (!drv.line) return;  // gone in a wait of the hold before
    bios_transmit();
    if (out.size() >= static_cast<std::size_t>(bios_push_mark)) bios_flush();
}

// What the UART's interrupt did: the host gives no interrupts, so this runs
// at every poll point and whenever the wait primitive looks at its sources.
// The host is read only when it can have news, and written only when the
// output is due (see transmit_push_mark).

// `now`: the coarse clock, read by the caller when it had it anyway.
void LineDriver::service(std::int64_t now) {
    if (!drv.line) return;
    const bool look = start_look_at_host(now);
    if (look) read_carrier();
    // Input a wrapper holds shows on no descriptor: it is taken as soon as
    // there is room for it, not at the next look.
    if (drv.bios_mode) {
        // No driver: bytes wait at the "UART" until the BIOS reads them.
        if (drv.line && drv.held_next == drv.held_count && (look || drv.line->input_held())) {
            drv.held_next = 0;
            drv.held_count = drv.line->receive(drv.held, drv.held_errors, sizeof drv.held);
            if (drv.held_count > 0) drv.news = true;
        }
        watch_input(drv.line && drv.held_next == drv.held_count);
        if (drv.push_wanted && host_may_have_room(now)) bios_push();
        // Nobody waits for the bytes held here (a key wait does not): a
        // line that takes none of them ends the call all the same.
        if (look && drv.host_full && !drv.bios_out.empty()) stall_over();
        return;
    }
    // An XOFF or Ctrl-K is seen within a tick of the coarse clock, at once
    // when a wait saw it come, and before the pile goes out ahead of a wait
    // (push_output), without a read at every hand-over of a long text.
    if (drv.line && (look || drv.line->input_held())) receive_step();
    if (drv.line && drv.push_wanted && host_may_have_room(now)) transmit_step();
}

void LineDriver::watch_for_waits() {
    if (push_hook_id_ >= 0 && push_hook_generation_ == platform::wait_generation()) return;
    push_hook_generation_ = platform::wait_generation();
    push_hook_id_ = platform::wait_add_before_block_id([this] { push_output(); });
}

void LineDriver::push_at_exit() {
    if (exit_driver && ::getpid() == exit_driver->queued_by_) exit_driver->push_output();
}

bool LineDriver::service_news() {
    drv.news = false;
    service();
    const bool news = drv.news || news_before_block_;
    drv.news = false;
    news_before_block_ = false;
    return news;
}

// The wait primitive runs the service step whenever it looks for input;
// registered once, and again after the wait's sources were reset. It ends a
// wait only for something new: bytes that merely sit in the queue must not
// turn a wait for room into a spin.
void LineDriver::register_line() {
    watch_for_waits();
    if (drv.check_id >= 0 && drv.generation == platform::wait_generation()) return;
    drv.generation = platform::wait_generation();
    drv.watching_output = false;
    // A key's sequence begun, a cut character: the wait wakes when the line
    // gives it up.
    drv.check_id = platform::wait_add_check([this] { return service_news(); },
                                            [this] { return drv.line ? drv.line->input_due_ms() : -1; });
    drv.in_fd = drv.line->in_fd();
    drv.out_fd = drv.line->out_fd();
    drv.watching_input = drv.in_fd >= 0;
    if (drv.in_fd >= 0) platform::wait_add_fd(drv.in_fd);
}

inline bool LineDriver::line_registered() const {
    const unsigned now = platform::wait_generation();
    return drv.check_id >= 0 && drv.generation == now && push_hook_id_ >= 0 && push_hook_generation_ == now;
}

// Every send and carrier look passes here: when all is registered, as it
// nearly always is, it costs a few comparisons and no call.
inline void LineDriver::watch_line() {
    if (!drv.line || line_registered()) return;
    register_line();
}

void LineDriver::poll(std::int64_t now) {
    watch_line();
    service(now);
}

// Output that waits on a line which takes nothing for the stall time: the
// caller is gone. The queued bytes are dropped and carrier reads as lost.
bool LineDriver::stall_over() {
    if (platform::coarse_ms() - drv.last_progress_ms < door().output_stall_ms) return false;
    drv.stalled = true;
    empty_queue(drv.transmit);
    drv.bios_out.clear();
    watch_output(false);
    read_carrier();
    return true;
}

// One pass of a wait for the line to take output: poll(), woken by room on
// the host, by received bytes (an XOFF's end) or, for CTS, by time.
void LineDriver::wait_for_room() {
    int ms = 1000;
    if (!drv.host_full && !drv.output_paused) ms = cts_look_ms;
    const std::int64_t left = drv.last_progress_ms + door().output_stall_ms - platform::coarse_ms();
    if (left < ms) ms = static_cast<int>(std::max<std::int64_t>(left, 1));
    platform::wait_for_input(ms);
}

// Own driver: until at most count bytes wait, the carrier is gone or the
// line stalled. What is still queued when it gives up is dropped, so that
// a later send never overflows the queue.
void LineDriver::drain_to(int count) {
    if (!have_port()) return;
    if (drv.bios_mode) {
        // The BIOS has no queue to wait on: only "everything sent" waits.
        if (count == 0 && !drv.bios_out.empty()) bios_flush();
        return;
    }
    if (drv.transmit.count > count) drv.push_wanted = true;
    poll();
    while (drv.transmit.count > count) {
        if (!drv.carrier || stall_over()) {
            empty_queue(drv.transmit);
            drv.output_paused = false;
            watch_output(false);
            return;
        }
        wait_for_room();
        poll();
    }
}

// BIOS mode, function 1 for every byte: the host takes them in writes of
// many, and a flush waits until it has all of them (bounded as above).
void LineDriver::bios_flush() {
    drv.push_wanted = true;
    for (;;) {
        bios_push();
        if (drv.bios_out.empty() || !drv.line) break;
        read_carrier();
        if (!drv.carrier || stall_over()) {
            drv.bios_out.clear();
            break;
        }
        wait_for_room();
    }
    drv.push_wanted = false;
    if (drv.line) watch_output(false);
}

// BIOS function 3 and, with data ready, function 2: one waiting character
// into the receive queue (lost when the queue is full).
[[gnu::always_inline]] inline void LineDriver::bios_move_char() {
    service();
    if (drv.held_next == drv.held_count) return;
    const std::uint8_t c = drv.held[drv.held_next++];
    if (drv.receive.count < serial_queue_size) put(drv.receive, c);
}

// Port selection, both modes: the port table's values, the production line
// behind the port unless one is attached already, empty queues, DTR up.
void LineDriver::select_port(std::string* why, bool* opened) {
    drv.output_paused = false;
    if (drv.port_index < -1 || drv.port_index > 2) drv.port_index = -1;
    if (drv.port_index >= 0 && !drv.line) {
        // First: attaching the line starts the driver's state afresh.
        auto line = open_port_line(drv.port_index, why);
        if (line)
            attach(std::move(line));
        else
            *opened = false;
    }
    if (drv.port_index >= 0) {
        const PortEntry& entry = port_table[drv.port_index];
        const std::uint16_t base = env_value("COMBASE");
        const std::uint16_t irq = env_value("COMIRQ");
        drv.base_address = base != 0 ? base : entry.base;
        drv.bios_port_table[drv.port_index] = drv.base_address;
        // The controller serves lines 0..7 only: anything else keeps the table's.
        drv.irq = irq != 0 && irq <= 7 ? static_cast<std::uint8_t>(irq) : entry.irq;
        drv.vector = static_cast<std::uint8_t>(8 + drv.irq);
        drv.mask_bit = static_cast<std::uint8_t>(1u << drv.irq);
    }
    empty_queue(drv.receive);
    empty_queue(drv.transmit);
    raise_dtr();
}

LineDriver::~LineDriver() { leave_wait(); }

// The driver's sources out of the wait, where they are still registered.
void LineDriver::leave_wait() {
    if (drv.check_id >= 0 && drv.generation == platform::wait_generation()) {
        platform::wait_remove_check(drv.check_id);
        if (drv.in_fd >= 0) platform::wait_remove_fd(drv.in_fd);
        if (drv.out_fd >= 0) platform::wait_remove_fd(drv.out_fd);
    }
    drv.check_id = -1;
}

void LineDriver::reset() {
    leave_wait();
    drv = LineState{};
}

void LineDriver::attach(std::unique_ptr<platform::HostLine> line) {
    const int port = drv.port_index;
    const std::uint8_t xoff = drv.xoff_char;
    const bool bios = drv.bios_mode;
    reset();
    drv.port_index = port;
    drv.xoff_char = xoff;
    drv.bios_mode = bios;
    empty_queue(drv.receive);
    empty_queue(drv.transmit);
    drv.line = std::move(line);
    if (!drv.line) return;
    static const bool pushes_at_exit = std::atexit(push_at_exit) == 0;
    (void)pushes_at_exit;
    exit_driver = this;
    queued_by_ = ::getpid();
    drv.carrier = drv.line->modem_status().dcd;
    drv.last_progress_ms = platform::coarse_ms();
    watch_line();
}

void LineDriver::init_queues() {
    drv.receive = SerialQueue{};
    drv.transmit = SerialQueue{};
}

bool LineDriver::open(bool bios_mode, bool no_caller, std::string* why) {
    if (no_caller) drv.port_index = -1;
    drv.bios_mode = bios_mode;
    bool opened = true;
    select_port(why, &opened);
    if (drv.bios_mode || drv.port_index < 0) return opened;
    drv.driver_installed = true;
    poll();
    empty_queue(drv.receive);
    return opened;
}

void LineDriver::close() {
    // Both modes hold output back until a wait; none of it may stay behind.
    if (have_port()) wait_all_sent();
    drv.driver_installed = false;
    // The line stays open: the BIOS services still reach the caller (the
    // fatal path's last line, sent at once); the program's end closes it.
    drv.bios_mode = true;
    drv.send_at_once = true;
}

// The own driver's queued output is due: at the mark, or once the oldest
// byte has waited the push delay.
[[gnu::always_inline]] inline void LineDriver::mark_due(std::int64_t now) {
    if (drv.transmit.count >= transmit_push_mark || now - drv.queued_since_ms >= push_delay_ms)
        drv.push_wanted = true;
}

// A text that does not fit behind the held bytes: they move to the front,
// or go to the host first. A line that takes none of them drops the rest,
// as the flush drops what it could not send.
void LineDriver::hold_long(std::string_view text) {
    HeldOutput& out = drv.bios_out;
    while (!text.empty()) {
        if (out.length == out.capacity) {
            if (out.sent > 0) {
                std::memmove(out.bytes, out.data(), out.size());
                out.length -= out.sent;
                out.sent = 0;
            } else {
                bios_flush();
                if (!out.empty()) return;
                out.clear();
            }
        }
        const std::size_t n = std::min(text.size(), out.capacity - out.length);
        std::memcpy(out.bytes + out.length, text.data(), n);
        out.length += n;
        text.remove_prefix(n);
    }
}


bool LineDriver::send(std::string_view text) {
    drv.xoff_char = 19;
    // BIOS mode, behind bytes already held (every text of a long display
    // but the first): the text joins them, the clock read after the copy so
    // that nothing is kept across the call.
    HeldOutput& out = drv.bios_out;
    if (drv.bios_mode && !out.empty() && !text.empty() && text.size() <= out.capacity - out.length &&
        !drv.send_at_once && !drv.stalled && have_port() && line_registered()) {
        hold(out, text);
        bios_hand_over(bookkeeping_clock());
        return true;
    }
    // The own driver, behind bytes already queued, below the high mark and
    // short of the queue's end: the text joins them in one inline copy
    // rather than put_many's general loop, and
    // the service step runs only when the output is due or the host can
    // have news; otherwise it would do nothing.
    SerialQueue& q = drv.transmit;
    if (!drv.bios_mode && q.count > 0 && q.count <= transmit_high_mark && !text.empty() &&
        text.size() <= static_cast<std::size_t>(serial_queue_size + 1 - q.in_index) &&
        text.size() <= static_cast<std::size_t>(serial_queue_size - q.count) && !drv.send_at_once &&
        !drv.stalled && have_port() && line_registered()) {
        bb::copy_text(reinterpret_cast<char*>(&q.buffer[q.in_index]), text.data(), text.size());
        std::size_t in = q.in_index + text.size();
        if (in > static_cast<std::size_t>(serial_queue_size)) in -= serial_queue_size;
        q.in_index = static_cast<std::uint16_t>(in);
        q.count = static_cast<std::uint16_t>(q.count + text.size());
        const std::int64_t now = bookkeeping_clock();
        mark_due(now);
        if (drv.push_wanted || host_can_have_news(now)) service(now);
        return true;
    }
    return send_through(text);
}

// Every other send: the first after a hand-over, the own driver, a text
// that does not fit, a line not yet registered or gone.
[[gnu::noinline]] bool LineDriver::send_through(std::string_view text) {
    if (!have_port() || text.empty()) return false;
    watch_line();
    if (drv.stalled) return false;
    if (drv.bios_mode) {
        // The stall time counts from this send, not from the last one: the
        // first byte held is stamped with the clock read now.
        const std::int64_t now = drv.bios_out.empty() ? fresh_clock() : bookkeeping_clock();
        if (drv.bios_out.empty()) {
            drv.bios_out.clear();
            drv.last_progress_ms = now;
            drv.queued_since_ms = now;
        }
        HeldOutput& out = drv.bios_out;
        if (text.size() <= out.capacity - out.length) {
            hold(out, text);
        } else {
            hold_long(text);
        }
        if (drv.send_at_once)
            bios_flush();
        else
            bios_hand_over(now);
        return true;
    }
    if (drv.transmit.count > transmit_high_mark) drain_to(transmit_low_mark);
    const std::int64_t now = drv.transmit.count == 0 ? fresh_clock() : bookkeeping_clock();
    if (drv.transmit.count == 0) {
        drv.last_progress_ms = now;
        drv.queued_since_ms = now;
    }
    put_many(drv.transmit, text);
    if (drv.send_at_once) drv.push_wanted = true;
    mark_due(now);
    poll(now);
    return true;
}

bool LineDriver::poll_char_ready() {
    if (!have_port()) return false;
    if (drv.bios_mode) {
        watch_line();
        bios_move_char();
    } else {
        poll();
    }
    return drv.receive.count > 0;
}

std::uint8_t LineDriver::read() {
    if (!have_port()) return drv.bios_mode ? 227 : 0;
    while (!poll_char_ready()) {
        if (!poll_carrier()) {
            if (drv.bios_mode) return 227;
            drv.output_paused = false;
            poll();
            return 227;
        }
        // The BIOS read spun here; both wait in poll() instead.
        give_up_time_slice();
    }
    std::uint8_t c = take(drv.receive);
    if (!drv.bios_mode && door().seven_bit_input) c &= 0x7F;
    return c;
}

bool LineDriver::poll_carrier() {
    if (!drv.line) return false;
    watch_line();
    if (drv.bios_mode) {
        bios_move_char();
    } else {
        service();
    }
    return drv.carrier;
}

// The BIOS sent every byte before it returned, so there is nothing to wait
// for: the bytes held here go with the hand-over before the next wait, and a
// key wait on a line that takes nothing ends at the stall time (service).
void LineDriver::wait_transmit_empty() {
    if (drv.bios_mode) return;
    drain_to(0);
}

void LineDriver::wait_all_sent() { drain_to(0); }
void LineDriver::wait_transmit_below(int count) {
    // Every line end passes here; BIOS mode waits only for everything sent.
    if (count > 0 && drv.bios_mode) return;
    drain_to(count < 0 ? 0 : count);
}

void LineDriver::flush() {
    empty_queue(drv.receive);
    empty_queue(drv.transmit);
    // BIOS mode has no transmit queue: what was sent stays sent.
    if (drv.bios_mode && !drv.bios_out.empty()) return;
    drv.push_wanted = false;
    if (drv.line) watch_output(false);
}

void LineDriver::push_output() {
    if (!have_port() || drv.transmitter_busy || !host_may_have_room(bookkeeping_clock())) return;
    if (drv.bios_mode) {
        if (drv.bios_out.empty()) return;
        drv.push_wanted = true;
        drv.news = false;
        bios_push();
        if (drv.news) news_before_block_ = true;
        return;
    }
    if (drv.transmit.count == 0) return;
    drv.push_wanted = true;
    drv.news = false;
    receive_step();
    if (drv.line) transmit_step();
    if (drv.news) news_before_block_ = true;
}

void LineDriver::raise_dtr() {
    if (!have_port()) return;
    drv.line->set_dtr(true);
    drv.line->set_rts(true);
}

void LineDriver::lower_dtr() {
    if (!have_port()) return;
    drv.line->set_dtr(false);
    follow_descriptors();
}

void LineDriver::hang_up(int wait_ms) {
    wait_all_sent();
    delay_ms(wait_ms);
    lower_dtr();
}

}  // namespace kit
