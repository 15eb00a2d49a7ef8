#pragma once

#include "device/pointer_target.h"
#include "device/serial_device.h"
#include "platform/desktop_api.h"

namespace qs::coords {

// The coordinate layer's answer to where an absolute move should go, in the form the device
// layer's pointer mover takes. `desktop` nullptr: the desktop in force at each move.
device::PointerTargetResolver make_pointer_target_resolver(platform::DesktopApi* desktop = nullptr);

// Lets the device's absolute moves follow their windows (moved, resized, DPI-stretched). Whoever
// creates the device calls this once; without it, absolute moves go to stored screen positions.
void attach_pointer_target_resolver(device::SerialDevice& device,
                                    platform::DesktopApi* desktop = nullptr);

} // namespace qs::coords
