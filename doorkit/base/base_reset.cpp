#include "doorkit/base/base_reset.h"

#include "doorkit/base/file_services.h"
#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/printer.h"
#include "doorkit/base/readers.h"
#include "doorkit/base/settings.h"

namespace kit {

void reset_kit_base() {
    reset_door_settings();
    reset_pcboard_state();
    reset_macro_params();
    set_printer_echo(false);
    // The file layer: the line file closed, its hooks the defaults, opens
    // retried.
    close_line_file();
    set_console_writer(nullptr);
    set_fatal_handler(nullptr);
    set_error_handler(nullptr);
    set_message_sink(nullptr);
    set_open_retries(true);
}

}  // namespace kit
