#include "doorkit/frame/door_exit.h"

#include <cstdlib>

namespace kit {

bool logoff_done = false;
bool quiet_logoff = false;

void door_exit() { end_program(0); }
void door_fatal(std::string_view) { end_program(exit_code_fatal); }
void door_error(std::string_view message) { door_fatal(message); }
void logoff_processing() { logoff_done = true; }
void install_exit_handler() {}
std::string runtime_error_text(int, unsigned long) { return {}; }
void end_program(int code) { std::exit(code); }

}  // namespace kit
