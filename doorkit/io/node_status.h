// The node status file PCBoard keeps for every node (PCBOARD.DAT line 41):
// the sysop's node listing, and chat requests from callers on other nodes.
// The door only reads it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// The chat-request check as a fresh process has it.
void reset_node_status_state();

constexpr std::uint16_t node_record_size = 53;

// Whether other nodes' chat requests are still announced: off after the first.
bool chat_requests_on();

// The listing's status text for a record's letter, in a field of 21.
std::string node_status_text(char letter);

void node_status_list();
void check_chat_request();

}  // namespace kit
