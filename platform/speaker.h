#pragma once
// The PC speaker: a tone on at a frequency, then off. On Linux it is the
// terminal bell, rung at most once per tone.
namespace platform {

void sound(int hz);
void nosound();

class SpeakerDevice {
public:
    virtual ~SpeakerDevice() = default;
    virtual void tone(int hz) = 0;   // a tone starts
};
// Installed with the other devices (platform/devices.h); by default the
// terminal bell.

}  // namespace platform
