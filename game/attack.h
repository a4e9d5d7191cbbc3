// Menu item 7: one attack a game on another player's stored points.
#pragma once
#include "game/player_file.h"

namespace game {

void attack_menu();
void choose_opponent();
void attack_opponent(const FoundPlayer& opponent);
void drain_opponent(const FoundPlayer& opponent);

// The draw that decides an attack by a caller of equal or lower level.
inline bool odds_beaten(int draw) { return draw >= 25; }

}  // namespace game
