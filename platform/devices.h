#pragma once
// The one seam between the programs and the PC's devices: the clock, the
// waiter, the keyboard, the mouse, the printers, the speaker and the video
// hardware. A member left null is the production device; the scripted ones
// are the tests' (tests/support).
namespace platform {

class Clock;
class Waiter;
class KeyDevice;
class PointerDevice;
class PrinterDevice;
class SpeakerDevice;
class VideoDevice;

struct Devices {
    Clock* clock = nullptr;
    Waiter* waiter = nullptr;
    KeyDevice* keys = nullptr;
    PointerDevice* pointer = nullptr;
    PrinterDevice* printers = nullptr;
    SpeakerDevice* speaker = nullptr;
    VideoDevice* video = nullptr;
};

// Puts every device of d in place. One that differs from the device in
// place starts afresh, as a device plugged in: no keys queued, the pointer
// centred with no button down, the printers closed, no tone sounding.
// install_devices({}) gives the production devices back.
void install_devices(const Devices& d);
// What install_devices was last given.
const Devices& installed_devices();

}  // namespace platform
