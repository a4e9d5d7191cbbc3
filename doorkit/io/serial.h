// The caller's line: the kit's own driver (3000-byte queues, XOFF and CTS)
// or the BIOS serial services, both on a host line. Without a line no
// caller is ever on line: nothing is sent and nothing is received.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/host_line.h"

namespace kit {

constexpr int serial_queue_size = 3000;
constexpr int transmit_high_mark = 2700;   // serial_send waits above this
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

// Bound to kit_context.line.
extern int& port_index;                 // 0..2, -1 for none
extern std::uint8_t& xoff_char;         // 19 while sending, 255 while get_key waits

// The one way a line reaches the kit; nullptr takes it away (no caller).
// serial_open opens the production line itself when none is attached.
void attach_line(std::unique_ptr<platform::HostLine> line);
platform::HostLine* attached_line();

// Whether a hang-up signal may be the caller's: the line is the door's
// controlling terminal or its standard I/O.
bool line_hangs_up_by_signal();

void init_serial_queues();             // the core module's start: everything zero
void serial_open();
void serial_close();
void serial_send(std::string_view text);
// Both run the line's service step first (read what came, act on XOFF and
// Ctrl-K, hand over due output), then answer.
bool poll_char_ready();
bool poll_carrier();
std::uint8_t serial_read();            // 227 when carrier is lost first
void wait_transmit_empty();            // own driver; the BIOS returns at once
void wait_all_sent();                  // both modes: until the host has every byte (bounded)
void wait_transmit_below(int count);   // until at most count characters wait
int transmit_count();
int receive_count();
void flush_serial_queues();            // both queues emptied, unsent characters lost
void push_output();                    // what is queued to the host now, without waiting
void raise_dtr();
void lower_dtr();
void hang_up();
// Whether the line has a modem's lines (DTR, DCD, CTS): false without a port.
bool line_has_modem_lines();

}  // namespace kit
