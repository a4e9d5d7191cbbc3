// The league program's work: a member's export and import, the hub's
// import, merge and output. Every file it keeps or writes is replaced whole
// (a new file, flushed, renamed over the old one), and a packet leaves the
// inbound folder only after what it brought is on disk, so a run killed at
// any moment leaves whole files and the next run finishes the work.
#pragma once
#include <string>
#include <vector>

#include "league/config.h"
#include "league/packet.h"

namespace league {

struct RunResult {
    int taken = 0;     // packets taken in
    int refused = 0;   // packets moved to the refused folder
    int written = 0;   // packets written for the carrier
};

// A member: `import_packets` takes in the hub's standings waiting in the
// inbound folder, `export_packet` writes the board's standings for the hub.
// The hub: import takes in every member's standings from its link's folder,
// export merges them with the hub's own board and writes the league's
// standings to every link. `run` is import, then export.
RunResult import_packets(const Config& c);
RunResult export_packet(const Config& c);
RunResult run(const Config& c);

// What the board keeps: its last sequence number, the day it last took in
// (or, at the hub, made) the league's standings, and the boards it knows
// with their last packets. An empty packet when nothing is kept yet;
// ConfigError when the file is damaged.
Packet read_held(const Config& c);

// The league's standings as last taken in (kind league); `found` false when
// none are there or the file cannot be read whole.
struct Standings {
    bool found = false;
    Packet packet;
};
Standings read_standings(const Config& c);

// The board's own players as a packet would carry them: best first, at
// most kMaxBoardPlayers.
std::vector<Player> board_players(const Config& c, std::uint16_t member);

// The standings as text: one line a player, rank, player, board, score,
// level and the day last played, after a heading line.
std::string standings_text(const Packet& standings);
// The members with the day and sequence number of their last packet: at
// the hub from what it keeps, at a member from the league's standings.
std::string members_text(const Config& c);

}  // namespace league
