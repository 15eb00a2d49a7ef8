#pragma once

#include "model/action_model.h"
#include "platform/desktop_api.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace qs::coords {

// The stored form of a captured point's window context (the action's "coord_meta"):
//   {"v": 1, "mode": "client_home", "client": [x, y, unit_width, unit_height],
//    "exe": "...", "class": "...", "dpi": [window_dpi, monitor_dpi]}
// x and y are the point in the window's own units; the action keeps its screen x and y as well.
inline constexpr int COORD_META_VERSION = 1;
inline constexpr std::string_view COORD_META_MODE_CLIENT_HOME = "client_home";

// The metadata of a screen point; an empty object when no measurable window holds the point.
nlohmann::ordered_json build_coordinate_meta(platform::DesktopApi& desktop, int x, int y);
nlohmann::ordered_json build_coordinate_meta(int x, int y);

// A "mouse_move_abs" action at the screen point, with the metadata of that point.
model::ActionModel make_mouse_abs_action(platform::DesktopApi& desktop, int x, int y);
model::ActionModel make_mouse_abs_action(int x, int y);

} // namespace qs::coords
