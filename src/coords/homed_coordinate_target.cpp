#include "coords/homed_coordinate_target.h"

#include "coords/coordinate_context.h"
#include "coords/coordinate_meta.h"
#include "coords/half_even_rounding.h"
#include "model/key_names.h"
#include "platform/process_info.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace qs::coords {

namespace {

using json = nlohmann::ordered_json;

bool in_int_range(double v)
{
    return v >= static_cast<double>(std::numeric_limits<int>::min()) &&
           v <= static_cast<double>(std::numeric_limits<int>::max());
}

// One value of "client" as an integer: whole numbers, numbers with a fraction (cut towards
// zero), and texts holding a whole number. Anything else, values outside int, and booleans are
// not coordinates.
std::optional<int> client_value(const json& v)
{
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                return std::nullopt;
            }
            return static_cast<int>(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(i);
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || !in_int_range(d)) {
            return std::nullopt;
        }
        return static_cast<int>(d);
    }
    if (v.is_string()) {
        const std::string text = model::lower_trimmed(v.get_ref<const std::string&>());
        std::string_view digits(text);
        if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') {
            digits.remove_prefix(1);
        }
        int out = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        return out;
    }
    return std::nullopt;
}

// A saved "exe" or "class": absent and null read as "", a text is trimmed and lower-cased, and
// any other value is damage (nothing).
std::optional<std::string> saved_name(const json& meta, const char* key)
{
    const auto it = meta.find(key);
    if (it == meta.end() || it->is_null()) {
        return std::string{};
    }
    if (!it->is_string()) {
        return std::nullopt;
    }
    return model::lower_trimmed(it->get_ref<const std::string&>());
}

// The same program (or, for metadata without a process name, the same window class) is in front.
bool same_program(const json& meta, const CoordinateContext& ctx)
{
    const auto exe = saved_name(meta, "exe");
    if (!exe) {
        return false;
    }
    if (!exe->empty()) {
        return *exe == ctx.exe;
    }
    const auto cls = saved_name(meta, "class");
    if (!cls) {
        return false;
    }
    return cls->empty() || *cls == ctx.class_name;
}

struct Local {
    int x = 0;
    int y = 0;
};

// The saved point scaled to the present client size so that corner pixels map to corner pixels.
std::optional<Local> local_from_meta(const json& meta, const CoordinateContext& ctx)
{
    const auto it = meta.find("client");
    if (it == meta.end() || !it->is_array() || it->size() != 4) {
        return std::nullopt;
    }
    std::array<int, 4> v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto value = client_value((*it)[i]);
        if (!value) {
            return std::nullopt;
        }
        v[i] = *value;
    }
    const std::int64_t saved_width = v[2];
    const std::int64_t saved_height = v[3];
    if (saved_width <= 1 || saved_height <= 1) {
        return std::nullopt;
    }
    const std::int64_t lx =
        round_ratio_half_even(std::int64_t{v[0]} * (ctx.unit_width - 1), saved_width - 1);
    const std::int64_t ly =
        round_ratio_half_even(std::int64_t{v[1]} * (ctx.unit_height - 1), saved_height - 1);
    // Clamped here already so that the values fit int; the caller clamps once more for all paths.
    return Local{static_cast<int>(std::clamp<std::int64_t>(lx, 0, ctx.unit_width - 1)),
                 static_cast<int>(std::clamp<std::int64_t>(ly, 0, ctx.unit_height - 1))};
}

bool has_client_home_meta(const model::ActionModel* action)
{
    if (action == nullptr || !action->coord_meta.is_object()) {
        return false;
    }
    const auto mode = action->coord_meta.find("mode");
    return mode != action->coord_meta.end() && mode->is_string() &&
           mode->get_ref<const std::string&>() == COORD_META_MODE_CLIENT_HOME;
}

int to_screen(int origin, int local, double scale)
{
    return static_cast<int>(std::int64_t{origin} +
                            static_cast<std::int64_t>(round_half_even(local * scale)));
}

} // namespace

std::optional<device::PointerTarget>
resolve_homed_coordinate_target(platform::DesktopApi& desktop, const model::ActionModel* action,
                                int target_x, int target_y)
{
    const auto ctx = get_window_client_coordinate_context(desktop);
    if (!ctx || ctx->pid == platform::current_process_id()) {
        // Our own window in front means the user is editing, not playing into a program.
        return std::nullopt;
    }

    Local local;
    const bool with_meta = has_client_home_meta(action);
    if (with_meta) {
        if (!same_program(action->coord_meta, *ctx)) {
            return std::nullopt;
        }
        const auto scaled = local_from_meta(action->coord_meta, *ctx);
        if (!scaled) {
            return std::nullopt;
        }
        local = *scaled;
    } else {
        if (ctx->monitor_scale <= UNSCALED_MONITOR_LIMIT) {
            return std::nullopt;
        }
        if (ctx->contains(target_x, target_y)) {
            const double s = std::max(1.0, ctx->coordinate_scale);
            local.x =
                static_cast<int>(round_half_even((static_cast<double>(target_x) - ctx->left) / s));
            local.y =
                static_cast<int>(round_half_even((static_cast<double>(target_y) - ctx->top) / s));
        } else if (0 <= target_x && target_x < ctx->unit_width && 0 <= target_y &&
                   target_y < ctx->unit_height) {
            local = {target_x, target_y}; // already given in window units
        } else {
            return std::nullopt;
        }
    }
    local.x = std::clamp(local.x, 0, ctx->unit_width - 1);
    local.y = std::clamp(local.y, 0, ctx->unit_height - 1);

    device::PointerTarget target;
    target.screen_x = to_screen(ctx->left, local.x, ctx->coordinate_scale);
    target.screen_y = to_screen(ctx->top, local.y, ctx->coordinate_scale);
    if (ctx->monitor_scale <= UNSCALED_MONITOR_LIMIT) {
        target.mode = device::PointerTarget::Mode::feedback;
        target.x = target.screen_x;
        target.y = target.screen_y;
        return target;
    }
    target.mode = device::PointerTarget::Mode::homed;
    target.x = local.x;
    target.y = local.y;
    const auto home = [](int unit_size, int local_value) {
        const std::int64_t size = std::max<std::int64_t>(unit_size, std::int64_t{local_value} + 1);
        return static_cast<int>(
            std::min<std::int64_t>(size + HOME_OVERSHOOT_UNITS, std::numeric_limits<int>::max()));
    };
    target.home_width = home(ctx->unit_width, local.x);
    target.home_height = home(ctx->unit_height, local.y);
    return target;
}

std::optional<device::PointerTarget>
resolve_homed_coordinate_target(const model::ActionModel* action, int target_x, int target_y)
{
    return resolve_homed_coordinate_target(platform::desktop_api(), action, target_x, target_y);
}

} // namespace qs::coords
