#include "doorkit/io/serial.h"

namespace kit {

int port_index = -1;
std::uint8_t xoff_char = 19;

void serial_open() {}
void serial_close() {}
void serial_send(std::string_view) { xoff_char = 19; }
bool serial_char_ready() { return false; }
std::uint8_t serial_read() { return 227; }
bool carrier_detect() { return false; }
void wait_transmit_empty() {}
void wait_transmit_below(int) {}
int transmit_count() { return 0; }
int receive_count() { return 0; }
void flush_serial_queues() {}
void raise_dtr() {}
void lower_dtr() {}
void hang_up() {}
void modem_off_hook() {}
void read_modem_reply() {}

}  // namespace kit
