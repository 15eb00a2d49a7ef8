#pragma once

#include "engine/engine_core.h"
#include "engine/run_output_claims.h"
#include "engine/stop_signal.h"
#include "engine/trigger_modifiers.h"
#include "engine/trigger_tables.h"
#include "input/keyboard_passthrough.h"
#include "input/output_echo_suppression.h"
#include "model/macro_model.h"

#include <set>
#include <string>
#include <vector>

namespace qs::engine {

// Pause after each key release of the release after a run, and after the board's release-all.
inline constexpr double MACRO_RELEASE_STEP_SECONDS = 0.012;
// Longest single sleep of an interruptible wait: a stop ends any delay within this.
inline constexpr double DELAY_STEP_SECONDS = 0.02;
inline constexpr double MACRO_ACTION_MODIFIER_CLEANUP_DELAY_SECONDS = 0.12;

bool is_input_action(const model::ActionModel& action);
std::set<std::string> keys_pressed_by_macro(const model::MacroModel& macro);
std::set<std::string> mouse_buttons_pressed_by_macro(const model::MacroModel& macro);
// "  - {label}" with the label's line break written as " / ".
std::string action_log_label(const model::ActionModel& action);

// Plays action lists on the board and releases what a macro may have left pressed.
class ActionPlayer {
public:
    ActionPlayer(EngineCore& core, input::OutputEchoSuppression& echo, TriggerModifiers& modifiers,
                 input::KeyboardPassthrough& passthrough)
        : core_(core), echo_(echo), modifiers_(modifiers), passthrough_(passthrough)
    {}

    // Plays the list in order until its end, a stop, or an action the board reports as failed.
    // Answers true when every action was carried out.
    bool run_actions(const std::vector<model::ActionModel>& actions, const model::MacroModel& macro,
                     const StopSignal* stop, Generation generation,
                     bool neutralize_trigger_modifier = true, bool log_actions = true);

    // Waits `ms` milliseconds against an absolute deadline, in steps of at most 20 ms, and ends
    // early on a stop. Answers false when it was cut short.
    bool sleep_delay(int ms, const StopSignal* stop, Generation generation);

    // The release after a run: the keys and buttons the macro may hold, less those another run
    // in progress may hold (`claim` is this run's own, 0 for a clean-up outside any run; with
    // `end_claim` it ends here). When no other run is going the board lets go of everything
    // else too: with its release-all, or, while the user holds keys through the board, key by
    // key around those keys.
    void release_macro_action_modifiers(const model::MacroModel& macro,
                                        RunOutputClaims::Claim claim = 0, bool end_claim = false);
    void schedule_macro_action_modifier_cleanup(const MacroPtr& macro);

    // A run in progress claims what its macro may hold until its final release.
    RunOutputClaims::Claim begin_run_output(const model::MacroModel& macro);
    void end_run_output(RunOutputClaims::Claim claim) { claims_.end(claim); }
    RunOutputClaims& run_output_claims() { return claims_; }

    // A loop (board or application) is input too: its first output waits out the trigger
    // modifier's release barrier like any single input action. False when stopped meanwhile.
    bool wait_trigger_modifier_release_barrier(const model::MacroModel& macro,
                                               const StopSignal* stop, Generation generation);

private:
    EngineCore& core_;
    input::OutputEchoSuppression& echo_;
    TriggerModifiers& modifiers_;
    input::KeyboardPassthrough& passthrough_;
    RunOutputClaims claims_;
};

} // namespace qs::engine
