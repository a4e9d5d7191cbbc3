// The board's league as its callers see it, when the sysop has put
// league.cfg in the door directory (docs/league.md): the menu's item 9,
// the league's Top 20, and the day the standings last came in, all read
// from what the daily event's brainleague keeps. Without league.cfg, or
// with one that cannot be used, there is no league here and the door's
// screens are as they always were.
#pragma once
#include <string>

namespace game {

bool league_joined();

// The Top 20 of the league with the caller's own place, then a key.
void show_league_standings();

// The activity log display's first line with a league; empty without one.
std::string league_received_line();

}  // namespace game
