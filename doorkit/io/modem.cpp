/*
 * Gets the modem to answer an off-hook command with OK, in a bounded number of tries. Each try
 * sends commands through send_to_caller, which keeps them off the local screen, then reads whole
 * lines until the modem falls quiet.
 */
#include "doorkit/io/modem.h"

#include <cstdint>
#include <string>

#include "doorkit/base/pcboard.h"
#include "doorkit/base/settings.h"
#include "doorkit/base/utils.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/output.h"
#include "doorkit/io/serial.h"

namespace kit {

void modem_off_hook() {
    // A line without modem lines has no modem to talk to.
    if (door().no_caller || !line_has_modem_lines()) return;
    local_message("Going Off-Hook ...");
    raise_dtr();
    int tries = 0;
    std::string reply;
    do {
        ++tries;
        if (poll_char_ready()) reply = read_modem_reply();
        // With a carrier still up, DTR is dropped for half a second so the modem hangs up first.
        if (poll_carrier()) {
            lower_dtr();
            delay_ms(500);
            raise_dtr();
            delay_ms(200);
        }
        send_to_caller("\r");
        do {
            reply = read_modem_reply();
        } while (!reply.empty());
        send_to_caller(pcb_dat().offhook_command.str() + "\r");
        // Lines starting with 'A', such as the command's own echo, are passed over; an empty reply
        // ends the wait.
        do {
            reply = read_modem_reply();
        } while (!reply.empty() && reply[0] == 'A');
        local_message(reply + " ");
    } while (!(reply == "OK" || tries > 5));
    local_message("\r\n");
}

std::string read_modem_reply() {
    wait_all_sent();
    const std::int32_t start = seconds_of_day();
    std::string reply;
    std::string partial;
    while (reply.empty()) {
        const std::int32_t now = seconds_of_day();
        // Any change of the clock's second ends the wait, midnight's jump back to 0 included, so
        // it lasts a second at most.
        if (now > start || now < start) break;
        if (!poll_char_ready()) {
            give_up_time_slice();
            continue;
        }
        const std::uint8_t c = serial_read();
        if (c >= 32 && c <= 126) {
            partial.push_back(static_cast<char>(c));
        } else if (c == 10) {
            if (partial.size() >= 2) reply = partial;
            partial.clear();
        }
    }
    // As long as a command line holds.
    if (reply.size() > 255) reply.resize(255);
    return reply;
}

}  // namespace kit
