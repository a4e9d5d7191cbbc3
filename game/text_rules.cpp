/*
 * Text and score formatting, plus the level a score reaches; each function works from its
 * arguments alone.
 */
#include "game/text_rules.h"

#include <cmath>
#include <cstdio>

#include "shared/rounding.h"

namespace game {

// Plain ASCII whatever the locale, so accented letters stay as they are.
char upcase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upcase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upcase(c);
    return r;
}

bb::PString<25> padded_name(std::string_view full_name) {
    std::string s(full_name.substr(0, 25));
    s.resize(25, ' ');
    return bb::PString<25>(s);
}

std::string_view trim_trailing_spaces(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string score_text(double score) {
    double r = bb::round_half_away(score);
    if (r == 0) r = 0;  // no "-0"
    // The largest double prints as 309 digits, so no score is cut short.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%7.0f", r);
    return buf;
}

int level_for_score(double score) {
    static constexpr int thresholds[] = {99, 299, 499, 749, 999, 1499, 1999, 2999, 3999, 4999};
    int level = 0;
    // Strictly above: 99 gives level 0, 100 gives 1 and 5000 gives 10.
    for (int t : thresholds)
        if (score > t) ++level;
    return level;
}

}  // namespace game
