/*
 * Puts plain functions over one file-local LineDriver, so that output, input and modem code share
 * the same queues, port and mode. Most calls pass straight through. Opening takes its mode from
 * door() and closing writes it back there; hanging up works out its wait first.
 */
#include "doorkit/io/serial.h"

#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"

namespace kit {

namespace {
LineDriver driver;
}  // namespace

LineDriver& caller_line() { return driver; }
void reset_caller_line() { driver.reset(); }

// The driver's state starts afresh, but the port, the XOFF character and the mode are carried
// over.
void attach_line(std::unique_ptr<platform::HostLine> line) { driver.attach(std::move(line)); }
platform::HostLine* attached_line() { return driver.line(); }
namespace {
int port_number() { return driver.port() + 1; }
}  // namespace

void set_line_port(int index) {
    set_port_number(port_number);
    driver.set_port(index);
}
int line_port() { return driver.port(); }
bool line_hangs_up_by_signal() { return driver.hangs_up_by_signal(); }

void init_serial_queues() { driver.init_queues(); }

std::string serial_open() {
    set_port_number(port_number);
    std::string why;
    // Read before the open, which can set the driver's port to -1.
    const int port = driver.port();
    if (driver.open(door().bios_serial_mode, door().no_caller, &why)) return {};
    return "COM" + std::to_string(port + 1) + " not opened: " + why;
}

void serial_close() {
    driver.close();
    // The driver has gone over to BIOS mode; the setting follows, so a later serial_open uses that
    // mode too.
    door().bios_serial_mode = true;
}

bool serial_send(std::string_view text) { return driver.send(text); }
bool serial_takes_output() { return driver.takes_output(); }
bool poll_char_ready() { return driver.poll_char_ready(); }
bool poll_carrier() { return driver.poll_carrier(); }
std::uint8_t serial_read() { return driver.read(); }
void wait_transmit_empty() { driver.wait_transmit_empty(); }
void wait_all_sent() { driver.wait_all_sent(); }
void wait_transmit_below(int count) { driver.wait_transmit_below(count); }
int transmit_count() { return driver.transmit_count(); }
int receive_count() { return driver.receive_count(); }
void flush_serial_queues() { driver.flush(); }
void push_output() { driver.push_output(); }
void raise_dtr() { driver.raise_dtr(); }
void lower_dtr() { driver.lower_dtr(); }

void hang_up() {
    // The modem's guard time; one that connected at another speed than it
    // opened at takes longer to settle.
    const bool speeds_differ = pcb_sys().connect_speed() != pcb_sys().opening_speed();
    int ms = !door().no_caller && speeds_differ ? 5000 : 2000;
    // Zero or more replaces either figure, so 0 means no wait; a negative setting leaves the 5000
    // or 2000.
    if (door().hangup_wait_ms >= 0) ms = door().hangup_wait_ms;
    driver.hang_up(ms);
}

bool line_has_modem_lines() { return driver.has_modem_lines(); }
// With 255 in place the own driver queues a Ctrl-S (19) as a key instead of pausing.
// LineDriver::send puts 19 back, so output ends the exception.
void set_key_wait(bool waiting) { driver.set_xoff_char(waiting ? 255 : 19); }
bool line_in_bios_mode() { return driver.bios_mode(); }

}  // namespace kit
