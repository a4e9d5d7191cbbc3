// The caller's line for the kit: its one driver (doorkit/line), reached
// through these calls. Output, input, the local screen and the modem are
// built on it; the driver tells what it sees through its event handler.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "doorkit/line/line_driver.h"
#include "platform/host_line.h"

namespace kit {

// The kit's one line driver.
LineDriver& caller_line();
// Back to a fresh driver, as a new process has it.
void reset_caller_line();

// The one way a line reaches the kit; nullptr takes it away (no caller).
// serial_open opens the production line itself when none is attached.
void attach_line(std::unique_ptr<platform::HostLine> line);
platform::HostLine* attached_line();

// The port serial_open selects (0..2, -1 for none), and the one selected.
void set_line_port(int index);
int line_port();

// Whether a hang-up signal may be the caller's: the line is the door's
// controlling terminal or its standard I/O.
bool line_hangs_up_by_signal();

void init_serial_queues();             // the core module's start: everything zero
// In the mode door().bios_serial_mode says. Empty, or the line that could not
// be opened ("COM1 not opened: ..."), for the caller to report.
std::string serial_open();
void serial_close();
// Whether the text was taken for the caller (a line, not stalled).
bool serial_send(std::string_view text);
bool serial_takes_output();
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
// Everything sent, the modem's guard time (LTLHANGUP; 2 s, 5 s where the
// connect speed differs from the opening speed), then DTR down.
void hang_up();
// Whether the line has a modem's lines (DTR, DCD, CTS): false without a port.
bool line_has_modem_lines();
// A key wait: the XOFF character is not looked for while it runs.
void set_key_wait(bool waiting);
bool line_in_bios_mode();

}  // namespace kit
