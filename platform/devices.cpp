/*
 * Passes a device to its module's slot only when its pointer differs from the one in place, so an
 * unchanged device keeps its state.
 */
#include "platform/devices.h"

#include "platform/device_slots.h"

namespace platform {

namespace {
// Starts all null, so a first install_devices({}) calls no slot.
Devices installed;
}

void install_devices(const Devices& d) {
    if (d.clock != installed.clock) slots::plug_clock(d.clock);
    if (d.waiter != installed.waiter) slots::plug_waiter(d.waiter);
    if (d.keys != installed.keys) slots::plug_keys(d.keys);
    if (d.pointer != installed.pointer) slots::plug_pointer(d.pointer);
    if (d.printers != installed.printers) slots::plug_printers(d.printers);
    if (d.speaker != installed.speaker) slots::plug_speaker(d.speaker);
    if (d.video != installed.video) slots::plug_video(d.video);
    // Stored last: the comparisons above need the previous set.
    installed = d;
}

const Devices& installed_devices() { return installed; }

}  // namespace platform
