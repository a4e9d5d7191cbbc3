// The one game in progress: who plays, the points, the menu choice and the
// question at hand.
#pragma once
#include <cstdint>

#include "shared/pstring.h"
#include "shared/records.h"

namespace game {

struct GameState {
    bb::PString<25> player_name;  // cut to 25 and padded with spaces to 25
    double score = 0;
    std::int16_t level = 0;
    bool attack_used = false;
    bool save_at_end = true;
    std::int16_t wrong_guesses = 0;
    char category = '1';
    bb::QuestionRecord current_question;
    bb::PString<30> last_guess;
    // The stored score when the game began: the save adds what this game
    // earned to what is on disk, so a drain by another node meanwhile stays.
    double score_at_start = 0;
};

GameState& state();

}  // namespace game
