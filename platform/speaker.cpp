#include "platform/speaker.h"

#include "platform/renderer.h"

namespace platform {

namespace {
bool scripted = false;
bool tone_on = false;
int tone_hz = 0;
std::vector<int> tones;
}  // namespace

void sound(int hz) {
    // The terminal has one bell and no pitch: ring it when a tone starts,
    // not again while the same tone goes on.
    if (tone_on && hz == tone_hz) return;
    tone_on = true;
    tone_hz = hz;
    if (scripted)
        tones.push_back(hz);
    else
        renderer_bell();
}

void nosound() { tone_on = false; }

void speaker_use_script() {
    scripted = true;
    tones.clear();
    tone_on = false;
}

std::vector<int> speaker_tones() { return tones; }

void speaker_clear() {
    tones.clear();
    tone_on = false;
}

}  // namespace platform
