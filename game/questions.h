// The five category files and the playing of one question.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace game {

struct Category {
    char key;
    std::string_view file;
    std::string_view title;
    std::string_view missing;
};
// '1'..'5'; nullptr for any other key.
const Category* category_for(char key);
// Whether at least one of the five files is in the current directory.
bool any_question_file();

// Letters as "*", digits as "N", everything else as it is.
char mask_char(char c);
std::string masked_answer(std::string_view answer);
// Positions where the guess has the answer's character show it.
std::string revealed_answer(std::string_view answer, std::string_view guess);

// A draw 0..n-1 from a generator seeded afresh from the time of day.
int fresh_random(int n);
int draw_from_seed(std::uint32_t seed, int n);       // the generator itself; each range its own stream
std::uint32_t seed_from_time(const platform::DateTime& t);

void play_question(char category);
void play_random_category();
void retry_question();
void answer_right();
void answer_wrong();

}  // namespace game
