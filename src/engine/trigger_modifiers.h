#pragma once

#include "engine/engine_core.h"
#include "engine/stop_signal.h"
#include "engine/timer_queue.h"
#include "engine/trigger_tables.h"
#include "input/keyboard_passthrough.h"
#include "input/keyboard_passthrough_state.h"
#include "model/macro_model.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qs::engine {

// (modifier, capture generation at reservation).
using CaptureToken = std::pair<std::string, std::uint64_t>;

// What a run must give back at its end: its capture token, if it took one.
struct ModifierRestore {
    std::optional<CaptureToken> token;
};

inline constexpr double modifier_hold_seconds = 0.075;
inline constexpr double TRIGGER_MODIFIER_RELEASE_SECONDS = 0.06;
inline constexpr double MODIFIER_NEUTRALIZE_PAUSE_SECONDS = 0.025;

// Where a held trigger modifier stands; a modifier with no entry is idle.
enum class ModifierHoldState {
    // Held for less than 75 ms, no combination key yet; the target has not seen it.
    pending,
    // The press has been passed to the target; it sees the modifier held.
    forwarded,
    // A combination macro owns the modifier; the target does not see it.
    captured_suppressed,
    // A combination macro claimed the modifier after it had been forwarded; its release has
    // been sent to the target.
    captured_forwarded,
};

// What the modifier logic makes of a key event.
enum class TriggerModifierAnswer {
    // Not a trigger modifier that a combination uses: the caller carries on.
    none,
    // The event is taken: the hook swallows it.
    suppress,
    // A release this logic did not hold back: the caller carries on (passthrough releases
    // whatever the board holds).
    pass,
};

// The Ctrl/Alt handling around combination triggers ("ctrl+a"). While a combination uses a
// modifier, its press is held back for 75 ms: a combination key in that time takes the modifier
// and the target never sees it; any other key forwards it first (the target gets an ordinary
// shortcut); after 75 ms it is forwarded anyway. Around a combination macro's output the
// modifier is released at the target and, if the user still holds it at the end, pressed again.
// All output goes through the board, like every other key of passthrough.
//
// Each modifier has a hold state (ModifierHoldState) while held. Every field below sits under
// modifier_hold_lock_, which is taken before the passthrough lock and never while a board write is
// in progress, except in the hold timer's forward. modifier_output_lock_ comes before both.
class TriggerModifiers {
public:
    // What this logic reads of the trigger tables and the dispatch; every member is required.
    struct Callbacks {
        // The (modifier, key) combination macro or nullptr.
        std::function<MacroPtr(const std::string& modifier, const std::string& key)> combo_macro;
        // Keys that have a combination trigger with this modifier.
        std::function<std::set<std::string>(const std::string& modifier)> combo_keys;
        // The trigger id is pressed (its macro is held or running).
        std::function<bool(const std::string& trigger_id)> trigger_pressed;
        // Pressed combination macros of the modifier ("" for both).
        std::function<std::vector<MacroPtr>(const std::string& modifier)> pressed_combo_macros;
        // The key-up handling of a macro.
        std::function<void(const MacroPtr&)> handle_key_up;
    };

    // `keys_pass_natively`: the desktop cannot hold a modifier back (X11), so a physical Ctrl
    // or Alt always reaches the target at once, as it does without a board.
    TriggerModifiers(EngineCore& core, input::KeyboardPassthroughState& passthrough,
                     input::KeyboardPassthrough& output, Callbacks callbacks,
                     bool keys_pass_natively = false)
        : core_(core), passthrough_(passthrough), output_(output), callbacks_(std::move(callbacks)),
          keys_pass_natively_(keys_pass_natively)
    {}
    ~TriggerModifiers();

    // --- input side ---------------------------------------------------------------------------
    TriggerModifierAnswer handle_trigger_modifier_event(const std::string& key_name, bool pressed);
    // The combination macro a key event belongs to, claiming the modifier on a press.
    MacroPtr combo_macro_for_key_event(const std::string& key_name, bool pressed);
    // Forwards held-back modifiers before an ordinary key; answers those pressed on the board.
    std::vector<std::string> flush_pending_modifiers_for_passthrough(const std::string& key_name);
    void stop_combo_macros_without_physical_hold(const std::string& modifier = {});
    // The physical-key bookkeeping of the hook saw a Ctrl/Alt edge. A release drops the hold
    // state, so the release itself goes on through passthrough.
    void note_modifier_physical_event(const std::string& modifier, bool pressed);
    // The emergency clear of a fresh Win press: no Ctrl/Alt counts as physically held any more.
    void clear_modifier_physical_down();
    std::set<std::string> modifier_physical_down() const;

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

    // --- output primitives --------------------------------------------------------------------
    bool send_modifier_keydown(const std::string& modifier);
    bool send_modifier_keyup(const std::string& modifier,
                             std::optional<bool> output_was_down = std::nullopt,
                             bool force_native = false);
    void mark_modifier_release_barrier(const std::string& modifier,
                                       double seconds = TRIGGER_MODIFIER_RELEASE_SECONDS);

    // --- reset --------------------------------------------------------------------------------
    // Voids every outstanding capture token, releases what was forwarded and presses again
    // captured modifiers the user still holds. With `keep_running_captures` (a new set of
    // macros while runs go on) a modifier that a run in progress has captured keeps its whole
    // state and its tokens: that run is still typing with the modifier kept from the target,
    // and gives it back itself when it ends.
    void clear_modifier_hold_states(bool keep_running_captures = false);

    int modifier_macro_capture_count(const std::string& modifier) const;
    bool active_combo_macro_uses_modifier(const std::string& modifier);

private:
    bool still_down(const std::string& key) const;
    void start_pending_modifier(const std::string& modifier);
    void forward_pending_modifier(const std::string& modifier);
    void cancel_modifier_hold_timer_locked(const std::string& modifier);
    // Presses a captured modifier again for a user who still holds it, or undoes a press that
    // went out after the user let go.
    void repress_captured_modifier(const std::string& modifier);
    bool modifier_has_combos(const std::string& modifier) const;

    EngineCore& core_;
    input::KeyboardPassthroughState& passthrough_;
    input::KeyboardPassthrough& output_;
    const Callbacks callbacks_;
    const bool keys_pass_natively_;

    // Keeps a press of a modifier given back to the user (and its bookkeeping) in one piece
    // against a combination that claims the modifier or a run that cuts it meanwhile: each sees
    // the modifier either not pressed or pressed and known to be. Taken before
    // modifier_hold_lock_ and held across the board write, which modifier_hold_lock_ never is.
    mutable std::recursive_mutex modifier_output_lock_;
    mutable std::recursive_mutex modifier_hold_lock_;
    std::map<std::string, ModifierHoldState> modifier_hold_states_;
    std::map<std::string, TimerQueue::TimerId> modifier_hold_timers_;
    std::set<std::string> modifier_physical_down_;
    std::set<std::string> modifier_input_latched_;
    std::set<std::string> modifier_output_neutralized_;
    std::set<std::string> modifier_native_capture_active_;
    std::map<std::string, int> modifier_macro_capture_counts_;
    std::uint64_t modifier_capture_generation_ = 0;
    std::map<std::string, std::string> combo_modifier_owners_;
    std::map<std::string, std::set<std::string>> combo_preheld_trigger_keys_;
    std::map<std::string, double> modifier_release_barriers_;
};

} // namespace qs::engine
