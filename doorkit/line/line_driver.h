// The caller's line driver: the kit's own driver (3000-byte queues, XOFF
// and CTS) or the BIOS serial services, both over a host line. It owns its
// queues and the line, and calls nothing above it: what it sees that the
// layers above act on (Ctrl-K, XOFF, a byte with a line error) goes to the
// event handler they install. Without a line no caller is ever on line:
// nothing is sent and nothing is received.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_line.h"

namespace kit {

constexpr int serial_queue_size = 3000;
constexpr int transmit_high_mark = 2700;   // send waits above this
constexpr int transmit_low_mark = 2400;    // ... until this is left
// Queued output goes to the host once this much waits, before the door
// waits, or once the oldest byte has waited push_delay_ms (seen with the
// fourth text at the latest: the clock is read for every fourth): a write
// per text would make the host's write path the whole cost of showing a file.
constexpr int transmit_push_mark = 2400;
constexpr int push_delay_ms = 20;
// BIOS mode hands its held bytes over in pieces of the same size: a pty
// takes only some 12 KB ahead of its reader, and larger pieces find it full
// (bench/NOTES.md, "The line driver's bookkeeping").
constexpr int bios_push_mark = transmit_push_mark;

// A line that takes no byte of waiting output for the stall time (a caller
// whose modem holds CTS low, who sent XOFF and nothing more, or who stopped
// reading) counts as gone: the waits give up, the queued output is dropped
// and carrier reads as lost, so the call ends. The sysop's LTLSTALL sets
// the time (door().output_stall_ms, 60 seconds by default).

// One of the driver's queues: slots 1..3000; an index that has reached 3000
// goes back to 1. Slot 0 is only used before the first port selection,
// while the indexes still read 0.
struct SerialQueue {
    std::uint16_t in_index = 0;
    std::uint16_t out_index = 0;
    std::uint16_t count = 0;
    std::uint8_t buffer[3001] = {};
};

// BIOS mode's output that the host has not taken yet: bytes [sent, length).
// A fixed buffer: every text shown is appended here.
struct HeldOutput {
    static constexpr std::size_t capacity = 32768;
    std::size_t sent = 0;
    std::size_t length = 0;
    char bytes[capacity];

    bool empty() const { return sent == length; }
    std::size_t size() const { return length - sent; }
    const char* data() const { return bytes + sent; }
    void clear() { sent = length = 0; }
};

// The driver's state on the line.
struct LineState {
    int port_index = -1;
    // The port table's values for the selected port, kept for what they
    // tell (nothing on Linux reaches an I/O port): base FFFF hex is no port.
    std::uint16_t base_address = 0xFFFF;
    std::uint8_t irq = 0;
    std::uint8_t vector = 0;
    std::uint8_t mask_bit = 0;
    std::uint16_t bios_port_table[3] = {};   // the BIOS data area's port addresses
    bool bios_mode = false;             // BIOS serial services instead of the driver
    bool driver_installed = false;      // the driver's "interrupt vector" is in place
    std::uint8_t xoff_char = 19;
    bool output_paused = false;         // XOFF received
    bool transmitter_busy = false;      // the transmit step runs
    SerialQueue receive;
    SerialQueue transmit;

    std::unique_ptr<platform::HostLine> line;
    bool carrier = false;
    bool stalled = false;               // took nothing for the stall time: dead
    std::int64_t last_progress_ms = 0;  // when the host last took output
    bool host_full = false;             // the host took nothing at the last try
    // ... at this reading of the coarse clock and this look of the wait
    std::int64_t full_ms = -1;
    std::uint64_t full_pass = 0;
    bool news = false;                  // the service step found something new
    int check_id = -1;                  // the driver's wait check
    unsigned generation = 0;            // of the wait sources it was registered with
    int in_fd = -1;
    int out_fd = -1;
    bool watching_input = false;
    bool watching_output = false;
    // Output is handed to the host in large pieces: when the queue passes
    // the push mark, before the door waits, or once queued bytes are old.
    bool push_wanted = false;           // hand over what is queued at the next step
    std::int64_t queued_since_ms = 0;   // when the oldest unsent byte was queued
    bool send_at_once = false;          // after close: every send goes out
    // When the host's receive side and carrier were last read, by the clock
    // and by the wait's looks at the descriptors.
    std::int64_t looked_ms = -1;
    std::uint64_t looked_pass = 0;
    // The coarse clock as the driver last read it for its bookkeeping, how
    // many more asks that reading answers, and the wait's pass it was read in.
    std::int64_t clock_ms = 0;
    int clock_asks = 0;
    std::uint64_t clock_pass = 0;
    // BIOS mode: what the "UART" holds, and output the host has not taken.
    std::uint8_t held[256] = {};
    std::uint8_t held_errors[256] = {};
    std::size_t held_count = 0, held_next = 0;
    HeldOutput bios_out;
};

// What the driver saw on the line, for the layers above.
enum class LineEvent : std::uint8_t {
    abort_key,    // Ctrl-K received: both queues are emptied already
    paused,       // the XOFF character received: output waits
    resumed,      // a byte after it (lost): output goes on
    line_error,   // a byte received with a line error, dropped
};
using LineEventHandler = void (*)(LineEvent event);

class LineDriver {
public:
    LineDriver() = default;
    ~LineDriver();
    LineDriver(const LineDriver&) = delete;
    LineDriver& operator=(const LineDriver&) = delete;

    // Told of every event as it is seen, inside whatever call saw it.
    void set_event_handler(LineEventHandler handler) { handler_ = handler; }

    // Back to a fresh driver: the line closed and taken out of the wait,
    // no port, empty queues.
    void reset();
    // The line the driver works on from now on, with a fresh state (the
    // old one takes its sources out of the wait); the port, the XOFF
    // character and the mode stay. nullptr takes the line away.
    void attach(std::unique_ptr<platform::HostLine> line);
    platform::HostLine* line() const { return drv.line.get(); }
    // Whether a hang-up signal may be the caller's: the line is the door's
    // controlling terminal or its standard I/O.
    bool hangs_up_by_signal() const { return drv.line && drv.line->hangs_up_by_signal(); }

    // The port the next open selects (0..2, -1 for none) and the selected one.
    void set_port(int index) { drv.port_index = index; }
    int port() const { return drv.port_index; }
    // 19 while sending, 255 while a key wait waits.
    void set_xoff_char(std::uint8_t c) { drv.xoff_char = c; }
    bool bios_mode() const { return drv.bios_mode; }
    bool output_paused() const { return drv.output_paused; }
    // The bookkeeping as it stands (the port table's values, the queues).
    const LineState& state() const { return drv; }

    void init_queues();   // the core module's start: everything zero
    // Selects the port in the given mode (no_caller: none), opening the
    // production line behind it unless one is attached. false with why
    // set when that line cannot be opened: the port is then without a line.
    bool open(bool bios_mode, bool no_caller, std::string* why);
    // Everything held goes out; from then on the BIOS services send every
    // text at once. The line stays open.
    void close();

    // Whether the text was taken (queued or held): a line, a text, not stalled.
    bool send(std::string_view text);
    // Both run the line's service step first (read what came, act on XOFF
    // and Ctrl-K, hand over due output), then answer.
    bool poll_char_ready();
    bool poll_carrier();
    std::uint8_t read();               // 227 when carrier is lost first
    void wait_transmit_empty();        // own driver; the BIOS returns at once
    void wait_all_sent();              // both modes: until the host has every byte (bounded)
    void wait_transmit_below(int count);
    int transmit_count() const { return drv.transmit.count; }
    int receive_count() const { return drv.receive.count; }
    void flush();                      // both queues emptied, unsent characters lost
    void push_output();                // what is queued to the host now, without waiting
    void raise_dtr();
    void lower_dtr();
    // Everything sent, the wait, then DTR down.
    void hang_up(int wait_ms);
    // Whether the line has a modem's lines (DTR, DCD, CTS): false without a port.
    bool has_modem_lines() const { return have_port() && drv.line->has_modem_lines(); }
    // Whether the text would be taken by send now.
    bool takes_output() const { return have_port() && !drv.stalled; }

private:
    bool have_port() const { return drv.line && drv.port_index >= 0; }
    void leave_wait();
    void tell(LineEvent e) {
        if (handler_) handler_(e);
    }

    void follow_descriptors();
    void watch_input(bool on);
    void note_host_full(bool full);
    bool changed_since(std::int64_t now, std::int64_t ms, std::uint64_t pass, int fd) const;
    bool host_may_have_room(std::int64_t now) const;
    void watch_output(bool on);
    void read_carrier();
    bool clear_to_send();
    void transmit_step();
    void receive_step();
    std::int64_t fresh_clock();
    std::int64_t bookkeeping_clock();
    bool host_can_have_news(std::int64_t now) const;
    bool start_look_at_host(std::int64_t now);
    std::size_t bios_transmit();
    void bios_push();
    void bios_hand_over(std::int64_t now);
    void bios_flush();
    void service(std::int64_t now);
    void service() { service(bookkeeping_clock()); }
    void watch_for_waits();
    bool service_news();
    void register_line();
    bool line_registered() const;
    void watch_line();
    void poll(std::int64_t now);
    void poll() { poll(bookkeeping_clock()); }
    bool stall_over();
    void wait_for_room();
    void drain_to(int count);
    void bios_move_char();
    void select_port(std::string* why, bool* opened);
    void hold_long(std::string_view text);
    bool send_through(std::string_view text);
    void mark_due(std::int64_t now);
    static void push_at_exit();

    LineState drv;
    LineEventHandler handler_ = nullptr;
    // The wait's before-block hook: whatever is queued goes out before the
    // door sleeps. Registered once per set of wait sources; it follows
    // whichever line is attached.
    int push_hook_id_ = -1;
    unsigned push_hook_generation_ = 0;
    // What the before-block hand-over received: the wait's check that
    // follows must still end the wait for it.
    bool news_before_block_ = false;
    // A program that ends without closing the driver still hands over what
    // it queued, as each send used to; only the process that queued it does.
    pid_t queued_by_ = 0;
};

}  // namespace kit
