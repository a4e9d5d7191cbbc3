#include "doorkit/io/serial.h"

#include <new>
#include <string>

#include "doorkit/base/kit_context.h"
#include "doorkit/io/output.h"
#include "platform/wait.h"

namespace kit {

int& port_index = kit_context.line.port_index;
std::uint8_t& xoff_char = kit_context.line.xoff_char;

namespace {

LineState& drv = kit_context.line;

void send_waiting() {
    while (!drv.transmit.empty()) {
        std::size_t n = drv.line->transmit(reinterpret_cast<const std::uint8_t*>(drv.transmit.data()),
                                           drv.transmit.size());
        if (n == 0) break;
        drv.transmit.erase(0, n);
    }
    const bool waits = !drv.transmit.empty() && drv.out_fd >= 0;
    if (waits == drv.watching_output) return;
    drv.watching_output = waits;
    if (waits)
        platform::wait_add_output_fd(drv.out_fd);
    else
        platform::wait_remove_output_fd(drv.out_fd);
}

// The line's service routine: carrier, received bytes, bytes waiting to go.
// A byte with a line error is dropped, Ctrl-K aborts the output at once,
// 227 (the kit's own "no more input") never enters the queue, and a full
// queue drops what comes.
void service() {
    if (!drv.line) return;
    const bool dcd = drv.line->modem_status().dcd;
    if (drv.carrier && !dcd) drv.carrier_news = true;
    drv.carrier = dcd;
    std::uint8_t data[256];
    std::uint8_t errors[256];
    for (;;) {
        std::size_t n = drv.line->receive(data, errors, sizeof data);
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t c = data[i];
            if (errors[i] != 0)
                continue;
            else if (c == 11)
                abort_output();
            else if (c == 227)
                continue;
            else if (drv.receive.size() < static_cast<std::size_t>(serial_queue_size))
                drv.receive.push_back(c);
        }
        if (n < sizeof data) break;
    }
    if (drv.line && !drv.transmit.empty()) send_waiting();
}

// The wait primitive runs the service routine whenever it looks for input;
// registered once, and again after the wait's sources were reset.
void watch_line() {
    if (!drv.line) return;
    if (drv.check_id >= 0 && drv.generation == platform::wait_generation()) return;
    drv.generation = platform::wait_generation();
    drv.watching_output = false;
    drv.check_id = platform::wait_add_check([] {
        service();
        return !drv.receive.empty() || drv.carrier_news;
    });
    if (drv.in_fd >= 0) platform::wait_add_fd(drv.in_fd);
}

bool ready_now() {
    watch_line();
    service();
    return !drv.receive.empty();
}

// Waits until at most count bytes are left to send, or the carrier is gone.
void drain_to(std::size_t count) {
    if (!drv.line || drv.transmit.size() + drv.line->transmit_pending() <= count) return;
    watch_line();
    service();
    while (drv.transmit.size() + drv.line->transmit_pending() > count && drv.carrier) {
        platform::wait_for_input(1000);
        service();
    }
}

}  // namespace

void attach_line(std::unique_ptr<platform::HostLine> line) {
    // A fresh driver state; the old one takes its sources out of the wait.
    const int port = drv.port_index;
    const std::uint8_t xoff = drv.xoff_char;
    drv.~LineState();
    new (&drv) LineState();
    drv.port_index = port;
    drv.xoff_char = xoff;
    drv.line = std::move(line);
    if (!drv.line) return;
    drv.in_fd = drv.line->in_fd();
    drv.out_fd = drv.line->out_fd();
    drv.carrier = drv.line->modem_status().dcd;
    watch_line();
}

platform::HostLine* attached_line() { return drv.line.get(); }

void serial_open() {}
void serial_close() {}

void serial_send(std::string_view text) {
    xoff_char = 19;
    if (!drv.line || text.empty()) return;
    watch_line();
    drv.transmit.append(text);
    send_waiting();
    if (drv.transmit.size() > static_cast<std::size_t>(serial_queue_size))
        drain_to(static_cast<std::size_t>(serial_queue_size));
}

bool serial_char_ready() {
    if (!drv.line) return false;
    return ready_now();
}

std::uint8_t serial_read() {
    if (!drv.line) return 227;
    while (!ready_now()) {
        if (!carrier_detect()) return 227;
        platform::wait_for_input(1000);
    }
    std::uint8_t c = drv.receive.front();
    drv.receive.pop_front();
    return c;
}

bool carrier_detect() {
    if (!drv.line) return false;
    watch_line();
    service();
    drv.carrier_news = false;
    return drv.carrier;
}

void wait_transmit_empty() { drain_to(0); }
void wait_transmit_below(int count) { drain_to(count < 0 ? 0 : static_cast<std::size_t>(count)); }

int transmit_count() {
    if (!drv.line) return 0;
    return static_cast<int>(drv.transmit.size() + drv.line->transmit_pending());
}

int receive_count() { return static_cast<int>(drv.receive.size()); }

void flush_serial_queues() {
    drv.receive.clear();
    drv.transmit.clear();
    if (drv.line) send_waiting();
}

void raise_dtr() {}
void lower_dtr() {}
void hang_up() {}
void modem_off_hook() {}
void read_modem_reply() {}

}  // namespace kit
