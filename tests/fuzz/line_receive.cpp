// The line driver's receive step on whatever a caller's line delivers, with
// line errors, while output waits: the input is pairs of an operation and a
// byte. Carrier stays on, so 227 never reaches the game through serial_read
// or get_key; the receive queue never holds more than 3000 bytes; a clean
// Ctrl-K that nothing else claims leaves both queues empty.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door_setup.h"
#include "fuzz_check.h"
#include "tests/support/kit/scripted_line.h"
#include "tests/support/kit/scripted_line.h"

// Output is kept below the mark where serial_send would wait for the host.
namespace {

namespace le = platform::line_error;

constexpr std::uint8_t error_bits[4] = {0, le::parity, le::framing | le::overrun, le::brk};

void check_queues() {
    FUZZ_CHECK(kit::receive_count() >= 0 && kit::receive_count() <= kit::serial_queue_size);
    FUZZ_CHECK(kit::transmit_count() >= 0 && kit::transmit_count() <= kit::serial_queue_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    fuzzdoor::reset_door();
    bbtest::attach_scripted_line();
    kit::door().no_caller = false;
    kit::door().bios_serial_mode = false;
    kit::init_serial_queues();
    kit::serial_open();

    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i], ch = data[i + 1];
        const auto now = platform::monotonic_ms();
        switch (op % 8) {
        case 0:
        case 1:
        case 2: {
            // A burst of one byte, up to 496 times: enough to fill the queue.
            const int times = 1 + (op >> 3) * 16;
            const std::uint8_t err = error_bits[(op >> 1) & 3];
            for (int k = 0; k < times; ++k) bbtest::line_receive_at(now, ch, k == 0 ? err : 0);
            (void)kit::poll_char_ready();
            break;
        }
        case 3: {
            // A clean Ctrl-K after ch, with output waiting for a full host.
            bbtest::line_set_host_full(true);
            if (kit::transmit_count() + 32 <= kit::transmit_high_mark) kit::serial_send(std::string(1 + op / 8, 'x'));
            const bool claimed = kit::caller_line().output_paused() || kit::caller_line().state().xoff_char == 11;
            bbtest::line_receive_at(now, ch, 0);
            bbtest::line_receive_at(now, 11, 0);
            (void)kit::poll_char_ready();
            const bool paused = kit::caller_line().output_paused();
            // ch may resume paused output, and then the Ctrl-K is seen; it
            // may pause output, and then the Ctrl-K resumes it and is lost.
            if (!claimed && !paused && ch != kit::caller_line().state().xoff_char) {
                FUZZ_CHECK(kit::receive_count() == 0);
                FUZZ_CHECK(kit::transmit_count() == 0);
            }
            bbtest::line_set_host_full(false);
            break;
        }
        case 4:
            if (kit::poll_char_ready()) FUZZ_CHECK(kit::serial_read() != 227);
            break;
        case 5:
            // get_key first waits for the output to leave: a caller who
            // stops reading or holds it off by XOFF is gone, and 227 is then
            // right.
            bbtest::line_set_host_full(false);
            if (!kit::caller_line().output_paused() && kit::key_ready()) FUZZ_CHECK(kit::get_key() != kit::key_no_more_input);
            break;
        case 6:
            bbtest::line_set_host_full(ch & 1);
            if (kit::transmit_count() + ch <= kit::transmit_high_mark) kit::serial_send(std::string(ch, 'y'));
            break;
        case 7:
            // get_key's XOFF character, or the sender's.
            kit::set_key_wait(ch & 1);
            break;
        }
        check_queues();
    }
    while (kit::poll_char_ready()) FUZZ_CHECK(kit::serial_read() != 227);
    check_queues();
    bbtest::line_set_host_full(false);
    kit::flush_serial_queues();
    bbtest::detach_line();
    return 0;
}
