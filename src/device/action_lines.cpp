#include "device/action_lines.h"

#include "model/key_names.h"

#include <algorithm>

namespace qs::device {

std::vector<std::string> relative_move_lines(int dx, int dy)
{
    std::vector<std::string> lines;
    long long rx = std::clamp<long long>(dx, -MAX_RELATIVE_MOVE, MAX_RELATIVE_MOVE);
    long long ry = std::clamp<long long>(dy, -MAX_RELATIVE_MOVE, MAX_RELATIVE_MOVE);
    while (rx != 0 || ry != 0) {
        const long long sx = std::clamp<long long>(rx, -MAX_RELATIVE_STEP, MAX_RELATIVE_STEP);
        const long long sy = std::clamp<long long>(ry, -MAX_RELATIVE_STEP, MAX_RELATIVE_STEP);
        lines.push_back("MV|" + std::to_string(sx) + "|" + std::to_string(sy));
        rx -= sx;
        ry -= sy;
    }
    return lines;
}

std::optional<std::vector<std::string>> action_to_lines(const model::ActionModel& action)
{
    const model::ActionType type = action.action_type.value();
    if (type == model::ActionType::key_down || type == model::ActionType::key_up ||
        type == model::ActionType::key_tap) {
        const std::string key = model::normalize_key(action.key);
        if (key.empty()) {
            return std::nullopt;
        }
        const char* word = type == model::ActionType::key_down ? "KD|"
                           : type == model::ActionType::key_up ? "KU|"
                                                               : "KP|";
        return std::vector<std::string>{word + key};
    }
    if (type == model::ActionType::delay) {
        return std::vector<std::string>{"WT|" + std::to_string(std::max(0, action.ms))};
    }
    if (type == model::ActionType::mouse_click || type == model::ActionType::mouse_down ||
        type == model::ActionType::mouse_up) {
        const char* word = type == model::ActionType::mouse_click  ? "MC|"
                           : type == model::ActionType::mouse_down ? "MD|"
                                                                   : "MU|";
        return std::vector<std::string>{word +
                                        std::string(model::mouse_button_code(action.button))};
    }
    if (type == model::ActionType::wheel) {
        return std::vector<std::string>{"WH|" + std::to_string(action.wheel)};
    }
    if (type == model::ActionType::mouse_move_rel) {
        return relative_move_lines(action.x, action.y);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>>
build_action_lines(const std::vector<model::ActionModel>& actions, bool /*standard_delay_enabled*/,
                   int /*standard_delay_ms*/)
{
    std::vector<std::string> lines;
    for (const auto& action : actions) {
        auto part = action_to_lines(action);
        if (!part) {
            return std::nullopt;
        }
        lines.insert(lines.end(), std::make_move_iterator(part->begin()),
                     std::make_move_iterator(part->end()));
    }
    return lines;
}

} // namespace qs::device
