#include "doorkit/io/node_status.h"

namespace kit {

void node_status_list() {}
void check_chat_request() {}

}  // namespace kit
