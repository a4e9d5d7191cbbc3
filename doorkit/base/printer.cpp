#include "doorkit/base/printer.h"

#include "doorkit/base/kit_context.h"
#include "doorkit/base/pcboard.h"
#include "platform/printer.h"

namespace kit {

void print_text(std::string_view text) {
    int printer = pcb_dat.printer_port;
    if (printer == 0) return;
    for (char c : text.substr(0, 128)) {
        if (!platform::printer_write(printer, static_cast<std::uint8_t>(c))) {
            pcb_sys.set_printer(false);
            kit_context.output.printer_echo = false;
            return;
        }
    }
}

}  // namespace kit
