#pragma once

#include "engine/engine_core.h"
#include "engine/stop_signal.h"
#include "input/keyboard_passthrough_state.h"
#include "model/macro_model.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace qs::engine {

// (modifier, capture generation at reservation).
using CaptureToken = std::pair<std::string, std::uint64_t>;

// What a run must give back at its end: a capture token, or for a run without one the plain
// trigger modifier text ("" when the macro has none).
struct ModifierRestore {
    std::optional<CaptureToken> token;
    std::string plain_modifier;
};

// The Ctrl/Alt handling around combination triggers. The runners and the dispatch call these
// operations under their final names; for a macro without a trigger modifier every one of them
// does nothing. The hold-back state machine for combination triggers builds on the capture
// bookkeeping kept here (reservation, generation, counts).
class TriggerModifiers {
public:
    TriggerModifiers(EngineCore& core, input::KeyboardPassthroughState& passthrough)
        : core_(core), passthrough_(passthrough)
    {}

    // --- dispatch side ------------------------------------------------------------------------
    bool trigger_modifier_down_for_event(const std::string& modifier) const;
    // "" when the combination may fire; else "owner:{key}" or "preheld".
    std::string combo_trigger_block_reason(const std::string& modifier, const std::string& key);
    void claim_combo_modifier_owner(const std::string& modifier, const std::string& key);
    bool combo_owner_holds_macro(const model::MacroModel& macro);
    void suppress_macro_trigger_passthrough(const model::MacroModel& macro);
    std::optional<CaptureToken> reserve_trigger_modifier_capture(const model::MacroModel& macro);
    void cut_trigger_modifier_for_macro(const model::MacroModel& macro);
    void rearm_trigger_modifier_after_combo_release(const model::MacroModel& macro);

    // --- runner side --------------------------------------------------------------------------
    ModifierRestore neutralize_trigger_modifier(const model::MacroModel& macro,
                                                const std::optional<CaptureToken>& token);
    void restore_trigger_modifier(const ModifierRestore& restore);
    void restore_capture_token(const std::optional<CaptureToken>& token);
    void wait_trigger_modifier_release_barrier(const model::MacroModel& macro,
                                               const StopSignal* stop, Generation generation);
    void neutralize_trigger_modifier_before_action(const model::MacroModel& macro,
                                                   const model::ActionModel& action,
                                                   const StopSignal* stop, Generation generation);

    // --- reset --------------------------------------------------------------------------------
    // Voids every outstanding capture token.
    void clear_modifier_hold_states();

    std::uint64_t modifier_capture_generation() const;
    int modifier_macro_capture_count(const std::string& modifier) const;

private:
    EngineCore& core_;
    input::KeyboardPassthroughState& passthrough_;

    mutable std::recursive_mutex modifier_hold_lock_;
    std::set<std::string> modifier_native_capture_active_;
    std::map<std::string, int> modifier_macro_capture_counts_;
    std::uint64_t modifier_capture_generation_ = 0;
    std::map<std::string, std::string> combo_modifier_owners_;
};

} // namespace qs::engine
