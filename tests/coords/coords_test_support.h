#pragma once

#include "platform/sim/sim_desktop.h"

#include <string>

namespace qs::coords::testing {

// A desktop of one large monitor at the given effective DPI (96 is 100 %, 144 is 150 %).
inline platform::sim::SimDesktop::Options desk_with_monitor(unsigned dpi)
{
    platform::sim::SimDesktop::Options o;
    o.monitors = {platform::sim::MonitorSpec{{0, 0, 3840, 2160}, dpi}};
    o.mouse_params = {0, 0, 0};
    o.hook_timeout_seconds = 5.0;
    return o;
}

// A DPI-unaware program's window (the kind Windows stretches on a scaled monitor) with its client
// area at `origin` and `width` x `height` units.
inline platform::sim::WindowSpec target_window(platform::ScreenPoint origin, int width, int height)
{
    platform::sim::WindowSpec desc;
    desc.class_name = "TargetFrame";
    desc.process_image = "C:\\Program Files\\Target\\Target.exe";
    desc.client_origin = origin;
    desc.client_width = width;
    desc.client_height = height;
    desc.dpi_aware = false;
    return desc;
}

} // namespace qs::coords::testing
