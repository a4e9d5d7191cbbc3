/*
 * Returns the kit to its starting state by running the modules' own resets in turn; it keeps no
 * state itself.
 */
#include "doorkit/frame/kit_reset.h"

#include "doorkit/base/base_reset.h"
#include "doorkit/frame/door_exit.h"
#include "doorkit/frame/drop_startup.h"
#include "doorkit/frame/time_limits.h"
#include "doorkit/io/input.h"
#include "doorkit/io/local_screen.h"
#include "doorkit/io/node_status.h"
#include "doorkit/io/output.h"
#include "doorkit/io/paging.h"
#include "doorkit/io/serial.h"
#include "doorkit/io/sysop_keys.h"

namespace kit {

void reset_kit() {
    reset_output_state();
    reset_input_state();
    reset_paging_state();
    // A null pointer unregisters the hook; door_startup registers adjust_time again.
    set_time_adjust(nullptr);
    reset_local_screen_state();
    reset_node_status_state();
    reset_time_state();
    reset_exit_state();
    reset_drop_state();
    reset_kit_base();
    reset_caller_line();
}

}  // namespace kit
