/*
 * Turns a failed file operation into a runtime error.
 */
#include "game/record_file.h"

#include "platform/runtime_error.h"

namespace game {

void file_failure(int runtime_error_code) { platform::raise_runtime_error(runtime_error_code); }

}  // namespace game
