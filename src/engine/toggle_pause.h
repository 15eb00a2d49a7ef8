#pragma once

#include "engine/engine_core.h"
#include "engine/stop_signal.h"
#include "model/macro_model.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace qs::engine {

inline constexpr double TOGGLE_PAUSE_ACK_WAIT_SECONDS = 0.22;
inline constexpr double TOGGLE_RESUME_POLL_SECONDS = 0.01;

// Running toggles yield to every other macro: a press of a non-toggle macro takes a pause
// token and pauses all toggles; when the last token ends they resume from the start of their
// cycle.
class TogglePause {
public:
    explicit TogglePause(EngineCore& core) : core_(core) {}

    struct ToggleSignals {
        StopSignalPtr pause;
        StopSignalPtr ack;
    };

    // 0 for a toggle macro; otherwise a fresh token, after waiting (at most 0.22 s, no lock
    // held) for the running toggles to acknowledge their pause.
    std::uint64_t begin_toggle_pause_for_macro(const std::string& trigger_id,
                                               model::MacroType macro_type,
                                               const std::string& macro_name);
    void end_toggle_pause_for_macro(std::uint64_t token, const std::string& trigger_id,
                                    const std::string& macro_name);

    ToggleSignals create_toggle_pause_state(const std::string& trigger_id);
    // With `only_if_pause`, the state is removed only while it is still that toggle's: a
    // toggle switched off and straight on again must not lose the new run's state to the old
    // run's clean-up.
    void remove_toggle_pause_state(const std::string& trigger_id, bool wake_pause = true,
                                   const StopSignal* only_if_pause = nullptr);

    bool wait_toggle_resume(const std::string& trigger_id, const std::string& macro_name,
                            const StopSignal* stop, Generation generation, StopSignal& pause,
                            StopSignal& ack);

    // The stop of all macros: every pause signal and acknowledgement set, all forgotten.
    void reset_for_stop_all();

    int toggle_pause_depth() const;

private:
    EngineCore& core_;
    mutable std::recursive_mutex toggle_pause_lock_;
    std::map<std::string, StopSignalPtr> toggle_pause_events_;
    std::map<std::string, StopSignalPtr> toggle_pause_acks_;
    int toggle_pause_depth_ = 0;
    std::uint64_t toggle_pause_token_counter_ = 0;
    std::set<std::uint64_t> toggle_pause_active_tokens_;
};

// "['f2', 'ctrl+q']", the list spelling of the trace.
std::string trace_name_list(const std::vector<std::string>& names);

} // namespace qs::engine
