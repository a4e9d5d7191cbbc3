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
// nullptr: the terminal bell. The tone in progress is forgotten.
void set_speaker_device(SpeakerDevice* s);

}  // namespace platform
