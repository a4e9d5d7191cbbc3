/*
 * Holds the run context and rebuilds it together with the base modules' state.
 */
#include "doorkit/base/kit_context.h"

#include <new>

#include "doorkit/base/macros.h"
#include "doorkit/base/pcboard.h"
#include "doorkit/base/printer.h"
#include "doorkit/base/settings.h"

namespace kit {

KitContext kit_context;

void reset_kit_context() {
    if (kit_context.output.debug_log_is_open) text_close(kit_context.output.debug_log);
    if (kit_context.input.input_file_is_open) text_close(kit_context.input.input_file);
    // Rebuilding in place destroys a HostLine still held in drop and keeps the context's address.
    kit_context.~KitContext();
    new (&kit_context) KitContext();
    reset_door_settings();
    reset_pcboard_state();
    reset_macro_params();
    set_printer_echo(false);
}

}  // namespace kit
