#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qs::input {

// What the hook paths ask of the macro engine. The input layer sits below the engine, so the
// hooks never see macros: the engine implements this and hands itself to the hook pipelines.
// Every call may come from the keyboard hook thread, the mouse hook thread or the GUI thread,
// and none may throw.
class HookTriggerSink {
public:
    virtual ~HookTriggerSink() = default;

    // --- keyboard --------------------------------------------------------------------------
    // Trigger-modifier hold-back and the combination and plain trigger dispatch for one
    // physical key edge that reached trigger handling. True: the edge is taken (swallowed).
    virtual bool dispatch_keyboard_trigger_event(const std::string& key, bool pressed) = 0;
    // A key that no trigger took is about to be typed through the board: held-back Ctrl/Alt
    // go out first. Answers the modifiers that were pressed on the board.
    virtual std::vector<std::string>
    flush_pending_modifiers_for_passthrough(const std::string& key) = 0;
    // A running macro's trigger uses this key.
    virtual bool active_macro_blocks_key(const std::string& key) = 0;
    // The board's repeat loop types this key.
    virtual bool hardware_repeat_outputs_key(const std::string& key) = 0;
    // A key release let through as board output: a repeat run on that key checks its trigger.
    virtual void schedule_repeat_release_check(const std::string& key) = 0;
    // The physical-key bookkeeping saw a Ctrl or Alt edge; the modifier logic keeps its own
    // account of physically held modifiers.
    virtual void note_trigger_modifier_physical_event(const std::string& modifier,
                                                      bool pressed) = 0;
    // Running combination macros whose modifier or key is no longer physically held end.
    virtual void stop_combo_macros_without_physical_hold() = 0;
    // The emergency clear of a fresh Win press: the modifier logic forgets which Ctrl/Alt it
    // counted as physically held.
    virtual void clear_trigger_modifier_physical_down() = 0;
    // A running or held macro's trigger uses this key (a pressed trigger's input keys, or the
    // trigger key of a running repeat, toggle or sequence): its edges may be the user's even
    // while the macro itself types the key.
    virtual bool running_trigger_uses_key(const std::string& key) = 0;

    // --- mouse -----------------------------------------------------------------------------
    // Ctrl or Alt is physically held as the keyboard hook saw it, also while the modifier is
    // still held back from the system: a click then is the user's Ctrl- or Alt-click.
    virtual bool trigger_modifier_held() = 0;
    // A macro is mapped to this mouse trigger ("mouse left", "mouse right", "wheel up",
    // "wheel down").
    virtual bool mouse_trigger_mapped(const std::string& trigger) = 0;
    // Any mouse trigger is mapped (the mouse hook runs only then).
    virtual bool mouse_triggers_configured() = 0;
    // A press (true), a release (false) or a wheel notch (empty) of a mapped trigger.
    virtual void dispatch_mouse_trigger(const std::string& trigger,
                                        std::optional<bool> pressed) = 0;
};

} // namespace qs::input
