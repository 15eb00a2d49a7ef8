#include "coords/coordinate_meta.h"

#include "coords/coordinate_context.h"
#include "coords/half_even_rounding.h"

#include <algorithm>
#include <string>

namespace qs::coords {

namespace {

int local_coordinate(int screen, int origin, double scale, int unit_size)
{
    const double local = round_half_even((static_cast<double>(screen) - origin) / scale);
    return static_cast<int>(std::clamp(local, 0.0, static_cast<double>(unit_size - 1)));
}

} // namespace

nlohmann::ordered_json build_coordinate_meta(platform::DesktopApi& desktop, int x, int y)
{
    const auto ctx = coordinate_context_for_point(desktop, x, y);
    if (!ctx) {
        return nlohmann::ordered_json::object();
    }
    const double scale = std::max(1.0, ctx->coordinate_scale);
    const int local_x = local_coordinate(x, ctx->left, scale, ctx->unit_width);
    const int local_y = local_coordinate(y, ctx->top, scale, ctx->unit_height);

    nlohmann::ordered_json meta = nlohmann::ordered_json::object();
    meta["v"] = COORD_META_VERSION;
    meta["mode"] = std::string(COORD_META_MODE_CLIENT_HOME);
    meta["client"] = {local_x, local_y, ctx->unit_width, ctx->unit_height};
    meta["exe"] = ctx->exe;
    meta["class"] = ctx->class_name;
    meta["dpi"] = {ctx->window_dpi, ctx->monitor_dpi};
    return meta;
}

nlohmann::ordered_json build_coordinate_meta(int x, int y)
{
    return build_coordinate_meta(platform::desktop_api(), x, y);
}

model::ActionModel make_mouse_abs_action(platform::DesktopApi& desktop, int x, int y)
{
    model::ActionModel action;
    action.action_type = model::ActionType::mouse_move_abs;
    action.x = x;
    action.y = y;
    action.coord_meta = build_coordinate_meta(desktop, x, y);
    return action;
}

model::ActionModel make_mouse_abs_action(int x, int y)
{
    return make_mouse_abs_action(platform::desktop_api(), x, y);
}

} // namespace qs::coords
