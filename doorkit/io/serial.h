// The caller's line: the driver's interface. Without a line driver no
// caller is ever on line: nothing is sent and nothing is received. Tests
// put a scripted line in its place.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kit {

constexpr int serial_queue_size = 3000;

extern int port_index;                 // 0..2, -1 for none
extern std::uint8_t xoff_char;         // 19 while sending, 255 while get_key waits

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

// Scripted line for tests: carrier on, everything sent is recorded with the
// clock moment, received characters are due at given moments and pass the
// driver's receive step (Ctrl-K aborts output, 227 is dropped).
void serial_use_script();
void serial_use_none();
void serial_script_receive(std::string_view text);
void serial_script_receive_at(std::int64_t at_monotonic_ms, std::uint8_t ch);
void serial_script_set_carrier(bool on);
void serial_script_carrier_at(std::int64_t at_monotonic_ms, bool on);
std::string serial_script_sent();
const std::vector<std::pair<std::int64_t, std::string>>& serial_script_sends();
void serial_script_clear_sent();

}  // namespace kit
