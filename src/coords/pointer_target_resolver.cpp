#include "coords/pointer_target_resolver.h"

#include "coords/homed_coordinate_target.h"

namespace qs::coords {

device::PointerTargetResolver make_pointer_target_resolver(platform::DesktopApi* desktop)
{
    return [desktop](const model::ActionModel* action, int target_x,
                     int target_y) -> std::optional<device::PointerTarget> {
        platform::DesktopApi& desk = desktop != nullptr ? *desktop : platform::desktop_api();
        return resolve_homed_coordinate_target(desk, action, target_x, target_y);
    };
}

void attach_pointer_target_resolver(device::SerialDevice& device, platform::DesktopApi* desktop)
{
    device.set_pointer_target_resolver(make_pointer_target_resolver(desktop));
}

} // namespace qs::coords
