#include "doorkit/io/serial.h"

#include <deque>

#include "doorkit/io/output.h"
#include "platform/clock.h"
#include "platform/wait.h"

namespace kit {

int port_index = -1;
std::uint8_t xoff_char = 19;

namespace {
struct Script {
    bool on = false;
    bool carrier = true;
    bool carrier_news = false;   // a drop nobody has looked at yet
    std::deque<std::pair<std::int64_t, bool>> carrier_changes;   // due moment, carrier
    std::deque<std::pair<std::int64_t, std::uint8_t>> incoming;   // due moment, byte
    std::deque<std::uint8_t> receive;                             // the receive queue
    std::vector<std::pair<std::int64_t, std::string>> sends;
    int wait_id = -1;
};
Script script;

void script_pump() {
    std::int64_t now = platform::monotonic_ms();
    while (!script.carrier_changes.empty() && script.carrier_changes.front().first <= now) {
        bool on = script.carrier_changes.front().second;
        script.carrier_changes.pop_front();
        if (script.carrier && !on) script.carrier_news = true;
        script.carrier = on;
    }
    while (!script.incoming.empty() && script.incoming.front().first <= now) {
        std::uint8_t c = script.incoming.front().second;
        script.incoming.pop_front();
        if (c == 11)
            abort_output();
        else if (c == 227)
            continue;
        else if (script.receive.size() < serial_queue_size)
            script.receive.push_back(c);
    }
}

std::int64_t script_next_due() {
    std::int64_t due = -1;
    if (!script.incoming.empty()) due = script.incoming.front().first;
    if (!script.carrier_changes.empty()) {
        std::int64_t c = script.carrier_changes.front().first;
        if (due < 0 || c < due) due = c;
    }
    return due;
}

bool script_ready() {
    script_pump();
    return !script.receive.empty();
}
}  // namespace

void serial_open() {}
void serial_close() {}

void serial_send(std::string_view text) {
    xoff_char = 19;
    if (!script.on || text.empty()) return;
    script.sends.emplace_back(platform::monotonic_ms(), std::string(text));
}

bool serial_char_ready() {
    if (!script.on) return false;
    return script_ready();
}

std::uint8_t serial_read() {
    if (!script.on) return 227;
    while (!script_ready()) {
        if (!carrier_detect()) return 227;
        platform::wait_for_input(1000);
    }
    std::uint8_t c = script.receive.front();
    script.receive.pop_front();
    return c;
}

bool carrier_detect() {
    if (!script.on) return false;
    script_pump();
    script.carrier_news = false;
    return script.carrier;
}

void wait_transmit_empty() {}
void wait_transmit_below(int) {}
int transmit_count() { return 0; }
int receive_count() { return script.on ? static_cast<int>(script.receive.size()) : 0; }
void flush_serial_queues() { script.receive.clear(); }
void raise_dtr() {}
void lower_dtr() {}
void hang_up() {}
void modem_off_hook() {}
void read_modem_reply() {}

void serial_use_script() {
    serial_use_none();
    script.on = true;
    port_index = 0;
    script.wait_id = platform::wait_add_check([] { return script_ready() || script.carrier_news; },
                                              [] { return script_next_due(); });
}

void serial_use_none() {
    if (script.wait_id >= 0) platform::wait_remove_check(script.wait_id);
    script = Script{};
    port_index = -1;
}

void serial_script_receive(std::string_view text) {
    std::int64_t now = platform::monotonic_ms();
    for (char c : text) script.incoming.emplace_back(now, static_cast<std::uint8_t>(c));
}

void serial_script_receive_at(std::int64_t at, std::uint8_t ch) {
    auto it = script.incoming.begin();
    while (it != script.incoming.end() && it->first <= at) ++it;
    script.incoming.insert(it, {at, ch});
}

void serial_script_set_carrier(bool on) {
    script.carrier = on;
    script.carrier_changes.clear();
}

void serial_script_carrier_at(std::int64_t at, bool on) {
    auto it = script.carrier_changes.begin();
    while (it != script.carrier_changes.end() && it->first <= at) ++it;
    script.carrier_changes.insert(it, {at, on});
}

std::string serial_script_sent() {
    std::string all;
    for (const auto& s : script.sends) all += s.second;
    return all;
}

const std::vector<std::pair<std::int64_t, std::string>>& serial_script_sends() { return script.sends; }
void serial_script_clear_sent() { script.sends.clear(); }

}  // namespace kit
