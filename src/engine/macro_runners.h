#pragma once

#include "engine/action_player.h"
#include "engine/engine_core.h"
#include "engine/mouse_jiggle.h"
#include "engine/repeat_cycle.h"
#include "engine/run_registry.h"
#include "engine/stop_signal.h"
#include "engine/toggle_pause.h"
#include "engine/trigger_modifiers.h"
#include "engine/trigger_tables.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qs::engine {

// The bodies of the runner threads, one per macro type (two for a sequence). Each one ends with
// a clean-up that also runs after a stop, a failed action or an unexpected error, so that no
// key or button stays pressed on the board.
class MacroRunners {
public:
    MacroRunners(EngineCore& core, ActionPlayer& player, RepeatCycle& cycle,
                 TogglePause& toggle_pause, MouseJiggle& jiggle, TriggerModifiers& modifiers,
                 SequenceRunIds& sequence_ids)
        : core_(core), player_(player), cycle_(cycle), toggle_pause_(toggle_pause), jiggle_(jiggle),
          modifiers_(modifiers), sequence_ids_(sequence_ids)
    {}

    // `claim` is the run's claim on the board's output (ActionPlayer::begin_run_output), taken
    // by the dispatch; the runner's final release ends it. A sequence has one claim for its
    // press and release sides: the press side ends it only when a stop of everything ended the
    // press, otherwise the release side does.
    void run_once(const MacroPtr& macro, std::uint64_t generation, std::uint64_t pause_token,
                  const std::string& trigger_id, const std::optional<CaptureToken>& capture,
                  RunOutputClaims::Claim claim = 0);
    void run_repeat(const MacroPtr& macro, const StopSignalPtr& stop, std::uint64_t generation,
                    std::uint64_t pause_token, const std::string& trigger_id,
                    const std::optional<CaptureToken>& capture, RunOutputClaims::Claim claim = 0);
    void run_toggle(const MacroPtr& macro, const StopSignalPtr& stop, std::uint64_t generation,
                    const std::string& trigger_id, const StopSignalPtr& pause,
                    const StopSignalPtr& ack, const std::optional<CaptureToken>& capture,
                    RunOutputClaims::Claim claim = 0);
    void run_sequence_press(const MacroPtr& macro, const StopSignalPtr& stop,
                            std::uint64_t generation, const std::string& trigger_id,
                            std::uint64_t run_id, const std::optional<CaptureToken>& capture,
                            RunOutputClaims::Claim claim = 0);
    void run_sequence_release_after_press(const MacroPtr& macro, const RunHandlePtr& press_thread,
                                          std::uint64_t generation, const std::string& trigger_id,
                                          std::uint64_t run_id, std::uint64_t pause_token,
                                          const std::optional<CaptureToken>& capture,
                                          RunOutputClaims::Claim claim = 0);
    void run_sequence_release(const MacroPtr& macro, std::uint64_t generation,
                              const std::string& trigger_id, std::uint64_t run_id,
                              std::uint64_t pause_token, const std::optional<CaptureToken>& capture,
                              RunOutputClaims::Claim claim = 0);

    // The cycle of a repeating macro: `while_held`, or `on_press` when that is empty.
    static const std::vector<model::ActionModel>& repeat_cycle_actions(const model::MacroModel& m);

private:
    // Runs one clean-up step; an error in one step must not skip the ones after it.
    template <typename Fn>
    void cleanup_step(const model::MacroModel& macro, const char* what, Fn&& fn) noexcept;
    void report_error(const model::MacroModel& macro, const char* what) noexcept;

    EngineCore& core_;
    ActionPlayer& player_;
    RepeatCycle& cycle_;
    TogglePause& toggle_pause_;
    MouseJiggle& jiggle_;
    TriggerModifiers& modifiers_;
    SequenceRunIds& sequence_ids_;
};

} // namespace qs::engine
