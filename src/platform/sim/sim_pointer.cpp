/*
 * Pure pointer arithmetic: scaling a relative move and holding a point inside an area.
 */
#include "platform/sim/sim_pointer.h"

#include <algorithm>
#include <cstdlib>

namespace qs::platform::sim {

ScreenPoint accelerated_move(int dx, int dy, const MouseParams& params)
{
    const int larger = std::max(std::abs(dx), std::abs(dy));
    int factor = 1;
    // With thresholds 6 and 10 at level 2, (12, 3) becomes (48, 12); both axes share one factor.
    if (params.acceleration >= 1 && larger > params.threshold1) {
        factor = 2;
        if (params.acceleration >= 2 && larger > params.threshold2) {
            factor = 4;
        }
    }
    return {dx * factor, dy * factor};
}

ScreenPoint clip_to(const ScreenRect& area, ScreenPoint point)
{
    // An empty area would give std::clamp reversed bounds, which is undefined.
    if (area.width() <= 0 || area.height() <= 0) {
        return {area.left, area.top};
    }
    return {std::clamp(point.x, area.left, area.right - 1),
            std::clamp(point.y, area.top, area.bottom - 1)};
}

} // namespace qs::platform::sim
