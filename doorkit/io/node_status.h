// The node status file: the sysop's node listing and chat requests from
// other nodes.
#pragma once

namespace kit {

void node_status_list();
void check_chat_request();

}  // namespace kit
