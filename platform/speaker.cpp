#include "platform/speaker.h"

#include "platform/device_slots.h"
#include "platform/renderer.h"

namespace platform {

namespace {

class TerminalBell : public SpeakerDevice {
public:
    void tone(int) override { renderer_bell(); }
};

TerminalBell bell;
SpeakerDevice* device = &bell;
bool tone_on = false;
int tone_hz = 0;

}  // namespace

void sound(int hz) {
    // The terminal has one bell and no pitch: ring it when a tone starts,
    // not again while the same tone goes on.
    if (tone_on && hz == tone_hz) return;
    tone_on = true;
    tone_hz = hz;
    device->tone(hz);
}

void nosound() { tone_on = false; }

void slots::plug_speaker(SpeakerDevice* s) {
    device = s ? s : &bell;
    tone_on = false;
}

}  // namespace platform
