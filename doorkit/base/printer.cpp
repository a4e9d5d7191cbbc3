/*
 * Sends text byte by byte to the configured printer port, where port 0 means no printer; the first
 * failed write drops the rest and clears both the PCBOARD.SYS printer flag and the echo flag.
 */
#include "doorkit/base/printer.h"

#include "doorkit/base/pcboard.h"
#include "platform/printer.h"

namespace kit {

namespace {

bool echo = false;

}  // namespace

bool printer_echo() { return echo; }
void set_printer_echo(bool on) { echo = on; }

void print_text(std::string_view text) {
    int printer = pcb_dat().printer_port;
    if (printer == 0) return;
    for (char c : text.substr(0, 128)) {
        if (!platform::printer_write(printer, static_cast<std::uint8_t>(c))) {
            pcb_sys().set_printer(false);
            echo = false;
            return;
        }
    }
}

}  // namespace kit
