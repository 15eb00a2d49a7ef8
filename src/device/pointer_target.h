#pragma once

#include "model/action_model.h"

#include <functional>
#include <optional>

namespace qs::device {

// Where an absolute move should go, as the coordinate layer worked it out at play time. The
// device layer cannot look at windows itself (it sits below the coordinate layer), so the
// resolution is handed in as a function; see coords/pointer_target_resolver.h.
struct PointerTarget {
    enum class Mode {
        // Steer to (x, y), a screen position, with cursor feedback.
        feedback,
        // Reach (x, y), in window units, blind: push (-home_width, -home_height) units into the
        // client area's top-left corner, then move (x, y) units. (screen_x, screen_y) is the same
        // point on the screen, for the check whether the cursor is already there.
        homed,
    };
    Mode mode = Mode::feedback;
    int x = 0;
    int y = 0;
    int screen_x = 0;
    int screen_y = 0;
    int home_width = 0;
    int home_height = 0;
    friend bool operator==(const PointerTarget&, const PointerTarget&) = default;
};

// Resolves the target of an absolute move (`action` may be null) at play time. Nothing means:
// take (target_x, target_y) as a plain screen position.
using PointerTargetResolver = std::function<std::optional<PointerTarget>(
    const model::ActionModel* action, int target_x, int target_y)>;

} // namespace qs::device
