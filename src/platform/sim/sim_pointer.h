#pragma once

#include "platform/desktop_api.h"

namespace qs::platform::sim {

// Windows' classic pointer acceleration: a relative move whose larger axis exceeds the first
// threshold is doubled when the level is at least 1, and doubled once more above the second
// threshold at level 2. This is what makes a board's relative steps overshoot while the setting
// is on, and why absolute moves switch it off.
ScreenPoint accelerated_move(int dx, int dy, const MouseParams& params);

// The point moved onto the nearest pixel inside the area (the right and bottom edges are
// exclusive), as the cursor is held at the screen edges.
ScreenPoint clip_to(const ScreenRect& area, ScreenPoint point);

} // namespace qs::platform::sim
