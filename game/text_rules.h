// The small text rules the game's screens and files share.
#pragma once
#include <string>
#include <string_view>

#include "shared/pstring.h"

namespace game {

// Letters a..z become A..Z; everything else is kept.
std::string upcase(std::string_view s);
char upcase(char c);

// The caller's name cut to 25 characters and padded with spaces to 25.
bb::PString<25> padded_name(std::string_view full_name);

// Without the trailing spaces (leading and inner ones stay).
std::string_view trim_trailing_spaces(std::string_view s);

// The score rounded to a whole number, right-aligned in 7 characters.
std::string score_text(double score);

// The number of level thresholds (99 ... 4999) the score is above.
int level_for_score(double score);

}  // namespace game
