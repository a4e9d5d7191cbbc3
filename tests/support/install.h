#pragma once
// One device of the platform's set replaced by the production device or
// the test's scripted one, the others kept. It starts afresh even when it
// was in place already (its queue emptied, the pointer centred, ...): it is
// taken out first, the other of the two standing in for a moment.
#include <type_traits>

#include "platform/devices.h"

namespace bbtest {

template <class Device>
void install_one(Device* platform::Devices::*slot, std::type_identity_t<Device>* device,
                 std::type_identity_t<Device>* scripted) {
    platform::Devices d = platform::installed_devices();
    if (d.*slot == device) {
        d.*slot = device ? nullptr : scripted;
        platform::install_devices(d);
    }
    d.*slot = device;
    platform::install_devices(d);
}

}  // namespace bbtest
