#pragma once
// The PC speaker: a tone on at a frequency, then off. On Linux it is the
// terminal bell, rung at most once per tone.
#include <vector>

namespace platform {

void sound(int hz);
void nosound();

// Scripted speaker: tones are recorded, nothing rings.
void speaker_use_script();
std::vector<int> speaker_tones();   // hz of every tone started, in order
void speaker_clear();

}  // namespace platform
