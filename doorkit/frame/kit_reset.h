// The whole kit back to the state of a fresh process, in one call.
#pragma once

namespace kit {

// Every module's state as a fresh process has it: open kit files closed,
// the hooks the door registers back to none, the line detached. Tests start from here; the local window is set up
// again by local_screen_init.
void reset_kit();

}  // namespace kit
