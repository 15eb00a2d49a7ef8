#include "engine/repeat_cycle.h"

#include "model/key_names.h"

#include <algorithm>
#include <cmath>

namespace qs::engine {

namespace {
bool has_pointer_move(const std::vector<model::ActionModel>& actions)
{
    return std::any_of(actions.begin(), actions.end(), [](const model::ActionModel& a) {
        return a.action_type == model::ActionType::mouse_move_abs ||
               a.action_type == model::ActionType::mouse_move_rel;
    });
}
} // namespace

std::pair<std::vector<model::ActionModel>, std::vector<model::ActionModel>>
split_repeat_modifier_wrapper(const std::vector<model::ActionModel>& actions)
{
    const auto none = std::make_pair(std::vector<model::ActionModel>{}, actions);
    if (actions.size() < 3) {
        return none;
    }
    const auto& first = actions.front();
    const std::string modifier = model::normalize_key(first.key);
    if (first.action_type != model::ActionType::key_down ||
        std::find(MACRO_ACTION_MODIFIER_KEYS.begin(), MACRO_ACTION_MODIFIER_KEYS.end(), modifier) ==
            MACRO_ACTION_MODIFIER_KEYS.end()) {
        return none;
    }
    std::size_t close = actions.size();
    for (std::size_t i = actions.size(); i-- > 0;) {
        if (actions[i].action_type == model::ActionType::delay) {
            continue;
        }
        close = i;
        break;
    }
    if (close == actions.size() || close == 0 ||
        actions[close].action_type != model::ActionType::key_up ||
        model::normalize_key(actions[close].key) != modifier) {
        return none;
    }
    std::size_t start_end = 1;
    while (start_end < close && actions[start_end].action_type == model::ActionType::delay) {
        ++start_end;
    }
    std::vector<model::ActionModel> start(actions.begin(), actions.begin() + start_end);
    std::vector<model::ActionModel> body(actions.begin() + start_end, actions.begin() + close);
    if (body.empty()) {
        return none;
    }
    return {std::move(start), std::move(body)};
}

bool RepeatCycle::run_repeat_cycle_until_stop(const std::vector<model::ActionModel>& actions,
                                              const model::MacroModel& macro,
                                              const StopSignal* stop, Generation generation,
                                              const StopSignal* pause)
{
    const auto paused = [pause] { return pause != nullptr && pause->is_set(); };
    if (actions.empty() || core_.should_stop(stop, generation) || paused()) {
        return false;
    }
    if (!player_.wait_trigger_modifier_release_barrier(macro, stop, generation)) {
        return false;
    }
    auto [start, body] = split_repeat_modifier_wrapper(actions);
    if (!start.empty()) {
        player_.run_actions(start, macro, stop, generation, false, false);
        if (core_.should_stop(stop, generation)) {
            return false;
        }
        if (paused()) {
            return true;
        }
    }
    if (has_pointer_move(body) || (keep_on_pc_ && keep_on_pc_(macro, body))) {
        return run_pc_coordinate_repeat_until_stop(body, macro, stop, generation, pause);
    }
    return hardware_.run_hardware_repeat_until_stop(body, macro, stop, generation, pause);
}

bool RepeatCycle::run_pc_coordinate_repeat_until_stop(
    const std::vector<model::ActionModel>& actions, const model::MacroModel& macro,
    const StopSignal* stop, Generation generation, const StopSignal* pause)
{
    const auto paused = [pause] { return pause != nullptr && pause->is_set(); };
    std::vector<model::ActionModel> cycle = actions;
    for (auto& action : cycle) {
        if (action.action_type == model::ActionType::delay &&
            action.ms < PC_COORDINATE_REPEAT_MIN_DELAY_MS) {
            action.ms = PC_COORDINATE_REPEAT_MIN_DELAY_MS;
        }
    }
    core_.trace_state("pc_coordinate_repeat_start macro=" + macro.name +
                      " actions=" + std::to_string(cycle.size()) +
                      " min_delay=" + std::to_string(PC_COORDINATE_REPEAT_MIN_DELAY_MS));
    while (!core_.should_stop(stop, generation) && !paused()) {
        const double started = core_.now();
        const bool completed = player_.run_actions(cycle, macro, stop, generation, false, false);
        if (core_.should_stop(stop, generation) || paused()) {
            break;
        }
        if (!completed) {
            // An action the board refused (the link is gone): looping on would only repeat the
            // failure line every few milliseconds.
            break;
        }
        const double elapsed_ms = (core_.now() - started) * 1000.0;
        if (elapsed_ms < PC_COORDINATE_REPEAT_MIN_CYCLE_MS) {
            const int rest = std::max(
                1, static_cast<int>(std::lround(PC_COORDINATE_REPEAT_MIN_CYCLE_MS - elapsed_ms)));
            player_.sleep_delay(rest, stop, generation);
        }
    }
    core_.trace_state("pc_coordinate_repeat_stop macro=" + macro.name);
    return true;
}

} // namespace qs::engine
