// The door kit's run state: one struct per module, gathered in one context,
// the caller's line among them. Modules reach their fields through the names
// their headers declare (kit::door, kit::line_count, ...), which are bound
// to these. The file layer keeps its own bookkeeping (last result, memory
// blocks, the line file) with it.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "doorkit/base/drop_files.h"
#include "doorkit/base/file_services.h"
#include "doorkit/base/pcboard.h"
#include "platform/host_line.h"
#include "shared/pstring.h"

namespace kit {

struct TimeState {
    bool reduction_notice_pending = true;   // the event notice is shown once a run
    bool event_ran = false;                 // an event fell due at log-off
    bool checking_time = false;             // guards of the time check and adjustment
    bool adjusting_time = false;
};

struct ExitState {
    bool quiet_logoff = false;   // command_line began with "Q" at log-off
};

// Set from signal handlers, read by the carrier check.
struct SignalState {
    volatile std::sig_atomic_t hangup_seen = 0;
};

struct OutputState {
    bool graphics_mode = false;
    bb::PString<8> color_codes[9] = {"0", "1;31", "1;32", "1;33", "1;34", "1;35", "1;36", "1;37", "0"};
    bb::PString<8> last_color = "none";
    std::int16_t line_count = 1;
    bb::PString<255> current_line;
    bb::PString<128> typeahead;
    bool status_line_shown = false;
    SharedTextFile debug_log;
    bool debug_log_is_open = false;
    bool colors_sent = false;   // a colour escape has gone out during the call
};

struct InputState {
    bool must_end = false;
    bool last_key_remote = false;
    bb::PString<255> saved_prompt;
    bb::PString<255> command_line;
    std::int16_t last_warned_minutes = 99;
    SharedTextFile input_file;
    bool input_file_is_open = false;
    bool carrier_check_busy = false;
    bool local_keys_only = false;   // a sysop question only the console answers
    bool logoff_done = false;       // carrier loss is no longer reported after this
};

struct PagingState {
    bb::PString<128> command_word;
    std::int16_t command_number = 0;
    bool showing_logoff_screen = false;   // more_check lets the log-off screen through
};

struct LocalScreenState {
    int window_bottom = 23;
    int window_limit = 25;
    std::uint8_t text_attr = 0x07;
    bool fast_console_output = true;
    bool scan_pending = false;   // an extended key's scan code is read next
    std::uint8_t pending_scan = 0;
};

struct SysopState {
    char activity_code = '0';
    bool chat_active = false;
};

// Chat requests from other nodes, looked for at the start of a line input.
struct NodeStatusState {
    std::int32_t last_check = 0;   // seconds of the day
    bool chat_requests = true;     // off after the first announcement
};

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

// The caller's line and the kit's driver state on it.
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
    bool send_at_once = false;          // after serial_close: every send goes out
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
    int escape_length = 0;              // characters of an escape sequence sent so far

    LineState() = default;
    LineState(const LineState&) = delete;
    LineState& operator=(const LineState&) = delete;
    ~LineState();   // takes the driver's sources out of the wait
};

// A run started from DOOR32.SYS or DOOR.SYS: the caller as the file gave
// it, the board values standing in for PCBOARD.DAT, and the caller's line
// opened before start-up, until start-up attaches it.
struct DropState {
    bool active = false;
    DropCaller caller;
    NameSource name = NameSource::real_name;
    PcbDat board;
    std::unique_ptr<platform::HostLine> line;
    bool line_on_stdio = false;   // the line is the door's standard input or output
};

struct KitContext {
    DropState drop;
    TimeState time;
    ExitState exit;
    SignalState signals;
    OutputState output;
    InputState input;
    PagingState paging;
    LocalScreenState screen;
    SysopState sysop;
    NodeStatusState node_status;
    LineState line;
};

extern KitContext kit_context;

// Back to the state of a fresh process: open kit files closed, the line
// detached. Tests start from here; the local window is set up again by
// local_screen_init.
void reset_kit_context();

}  // namespace kit
