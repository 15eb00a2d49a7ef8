#pragma once

#include "engine/action_player.h"
#include "engine/engine_core.h"
#include "engine/hardware_repeat.h"
#include "engine/stop_signal.h"
#include "model/macro_model.h"

#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::engine {

inline constexpr std::array<std::string_view, 4> MACRO_ACTION_MODIFIER_KEYS{"alt", "win", "ctrl",
                                                                            "shift"};
inline constexpr int PC_COORDINATE_REPEAT_MIN_DELAY_MS = 5;
inline constexpr int PC_COORDINATE_REPEAT_MIN_CYCLE_MS = 5;

// (start part, body): a leading modifier press (and the delays right after it) that is played
// once, and the cycle to repeat without the closing release. (empty, actions) when there is no
// such wrapper.
std::pair<std::vector<model::ActionModel>, std::vector<model::ActionModel>>
split_repeat_modifier_wrapper(const std::vector<model::ActionModel>& actions);

// Plays a cycle until told to stop: on the board when it can loop it, in the application when
// it holds pointer moves, or when the engine asks for it (a cycle whose every edge must be
// announced, see set_keep_on_pc).
class RepeatCycle {
public:
    // Answers true when this macro's cycle must run in the application, one announced action
    // at a time, rather than be looped by the board (whose cycles announce nothing).
    using KeepOnPcFn = std::function<bool(const model::MacroModel& macro,
                                          const std::vector<model::ActionModel>& cycle)>;

    RepeatCycle(EngineCore& core, ActionPlayer& player, HardwareRepeat& hardware)
        : core_(core), player_(player), hardware_(hardware)
    {}

    // True when a loop ran (it then returned on stop or pause); false when nothing could be
    // looped or the run was stopped before starting.
    bool run_repeat_cycle_until_stop(const std::vector<model::ActionModel>& actions,
                                     const model::MacroModel& macro, const StopSignal* stop,
                                     Generation generation, const StopSignal* pause);

    bool run_pc_coordinate_repeat_until_stop(const std::vector<model::ActionModel>& actions,
                                             const model::MacroModel& macro, const StopSignal* stop,
                                             Generation generation, const StopSignal* pause);

    // Set once, before any run starts.
    void set_keep_on_pc(KeepOnPcFn fn) { keep_on_pc_ = std::move(fn); }

private:
    EngineCore& core_;
    ActionPlayer& player_;
    HardwareRepeat& hardware_;
    KeepOnPcFn keep_on_pc_;
};

} // namespace qs::engine
