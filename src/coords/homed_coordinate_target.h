#pragma once

#include "device/pointer_target.h"
#include "model/action_model.h"
#include "platform/desktop_api.h"

#include <optional>

namespace qs::coords {

// The homing push reaches this many units beyond the window's size, so that it ends in the
// corner even when the pointer starts outside the window.
inline constexpr int HOME_OVERSHOOT_UNITS = 256;
// Monitors scaled no more than this are treated as unscaled: plain screen positions work there.
inline constexpr double UNSCALED_MONITOR_LIMIT = 1.05;

// Re-resolves the target of an absolute move (`action` may be null) against the window in front
// now: where a stored absolute move should go now that its window may have moved, resized or be
// stretched by DPI scaling. Nothing means: use (target_x, target_y) as a plain screen position.
// That is also the answer when nothing can be measured, when this program's own window is in front,
// when the action was captured in another program, and when its stored metadata is damaged.
std::optional<device::PointerTarget>
resolve_homed_coordinate_target(platform::DesktopApi& desktop, const model::ActionModel* action,
                                int target_x, int target_y);
std::optional<device::PointerTarget>
resolve_homed_coordinate_target(const model::ActionModel* action, int target_x, int target_y);

} // namespace qs::coords
