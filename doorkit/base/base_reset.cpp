#include "doorkit/base/base_reset.h"

#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/printer.h"
#include "doorkit/base/settings.h"

namespace kit {

void reset_kit_base() {
    reset_door_settings();
    reset_pcboard_state();
    reset_macro_params();
    set_printer_echo(false);
}

}  // namespace kit
