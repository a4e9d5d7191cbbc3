#include "doorkit/frame/startup.h"

namespace kit {

bool door_startup() { return false; }
void install_break_protection() {}
void local_setup() {}
void read_config_file() {}
void build_work_file_names() {}
bool hangup_signalled() { return false; }

}  // namespace kit
