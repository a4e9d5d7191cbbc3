// The caller's line: the kit's driver on a host line. Without a line no
// caller is ever on line: nothing is sent and nothing is received.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/host_line.h"

namespace kit {

constexpr int serial_queue_size = 3000;

// Bound to kit_context.line.
extern int& port_index;                 // 0..2, -1 for none
extern std::uint8_t& xoff_char;         // 19 while sending, 255 while get_key waits

// The one way a line reaches the kit; nullptr takes it away (no caller).
void attach_line(std::unique_ptr<platform::HostLine> line);
platform::HostLine* attached_line();

void serial_open();
void serial_close();
void serial_send(std::string_view text);
bool serial_char_ready();
std::uint8_t serial_read();            // 227 when carrier is lost first
bool carrier_detect();
void wait_transmit_empty();
void wait_transmit_below(int count);   // until at most count characters wait
int transmit_count();
int receive_count();
void flush_serial_queues();            // both queues emptied, unsent characters lost
void raise_dtr();
void lower_dtr();
void hang_up();
void modem_off_hook();
void read_modem_reply();               // into command_line

}  // namespace kit
