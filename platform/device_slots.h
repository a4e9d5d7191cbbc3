#pragma once
// Inside the platform only: each device module's slot, which install_devices
// (devices.cpp) fills. nullptr puts the production device in.
#include "platform/devices.h"

namespace platform::slots {

void plug_clock(Clock* c);
void plug_waiter(Waiter* w);
void plug_keys(KeyDevice* k);        // the BIOS queue and the decoder emptied
void plug_pointer(PointerDevice* p); // pointer centred, no buttons
void plug_printers(PrinterDevice* p);  // the open devices closed
void plug_speaker(SpeakerDevice* s); // the tone in progress forgotten
void plug_video(VideoDevice* v);

}  // namespace platform::slots
