#include "coords/pointer_target_resolver.h"

#include "coords/homed_coordinate_target.h"

namespace qs::coords {

device::PointerTargetResolver make_pointer_target_resolver(platform::DesktopApi* desktop)
{
    return [desktop](const model::ActionModel* action, int target_x,
                     int target_y) -> std::optional<device::PointerTarget> {
        platform::DesktopApi& desk = desktop != nullptr ? *desktop : platform::desktop_api();
        const auto resolved = resolve_homed_coordinate_target(desk, action, target_x, target_y);
        if (!resolved) {
            return std::nullopt;
        }
        device::PointerTarget out;
        out.mode = resolved->mode == ResolvedTarget::Mode::homed
                       ? device::PointerTarget::Mode::homed
                       : device::PointerTarget::Mode::feedback;
        out.x = resolved->x;
        out.y = resolved->y;
        out.screen_x = resolved->screen_x;
        out.screen_y = resolved->screen_y;
        out.home_width = resolved->home_width;
        out.home_height = resolved->home_height;
        return out;
    };
}

void attach_pointer_target_resolver(device::SerialDevice& device, platform::DesktopApi* desktop)
{
    device.set_pointer_target_resolver(make_pointer_target_resolver(desktop));
}

} // namespace qs::coords
