#pragma once

// Lock order of the engine, outermost first. A thread holding one of these may take only those
// below it, never one above:
//
//   1. stop_lock_ (MacroController) - held by stop_all_macros for its whole clearing step.
//      The dispatch never takes it.
//   2. modifier_hold_lock (TriggerModifiers), then keyboard_passthrough_lock
//      (KeyboardPassthroughState).
//   3. hardware_repeat_lock (HardwareRepeat) - start and stop of the board loop; a stop that
//      waits for the cycle to finish holds it up to the estimate plus 3.25 s.
//   4. Leaf locks, each held only for one short access and never while another engine lock is
//      taken: the run maps (RunRegistry), sequence_run_lock (SequenceRunIds),
//      toggle_pause_lock (TogglePause), active_trigger_release_lock (ReleaseWatch), the
//      hardware repeat output keys, the tables pointer, the echo stores and the trace queue.
//   5. The SerialDevice lock, always innermost: nothing is locked while a board exchange runs
//      except the locks above that the caller already holds.
//
// No lock is held while a runner sleeps, while the dispatch waits for toggles to acknowledge
// their pause, or while a timer callback runs.
//
// Locks added since, each a leaf (nothing else is taken while it is held) unless noted:
//   - hook_lock_ (KeyboardHookPipeline, MouseHookPipeline): start and stop of a hook thread;
//     held by set_macros/refresh while it asks the tables (tables_lock_) whether a hook is
//     wanted, and while it waits for the hook thread to end.
//   - keyboard_recording_lock_ (KeyboardHookPipeline), tables_lock_ (TriggerKeyIndex),
//     win_state_lock_ (WinKeyState), native_lock_ and hid_lock_ (KeyboardPassthroughHandler).
//   - log_lock_ (EngineCore): copies the sink out; the sink itself runs unlocked.
//   - the timer queue's lock (TimerQueue) and the registry's lock (ThreadRegistry, RunHandle):
//     bookkeeping only; callbacks and bodies run without them.
//   - the StopSignal locks and the stepped test clock's lock: held only around a wait.
//
// Threads and their owners:
//   - the GUI thread (the window, or the test): set_macros, start_listener, stop_all_macros,
//     the destructor.
//   - the keyboard and mouse hook threads: one LowLevelHookThread each, owned by
//     KeyboardHookPipeline and MouseHookPipeline; they call the HookTriggerSink side.
//   - the timer thread: owned by the TimerQueue in EngineCore; release watches, repeat release
//     checks, the modifier hold-back.
//   - runner, jiggle and clean-up threads: owned by the ThreadRegistry in EngineCore; kept for
//     reuse, ended after 10 s idle.
//   - the trace writer thread: owned by TraceLog (handed in by the application).
//   - the selective output worker ("rp-trigger-output-worker"): owned by RpTriggerOutputQueue;
//     started when a selective board connects or by the first queued edge, stopped by the
//     destructor. Its lock is a leaf, never held while it sends or waits for an echo.
//   - rp_win_session_lock (RpTriggerKeyboard, recursive): ends of a selective Win hold; taken
//     before keyboard_passthrough_lock, and only that lock and the queue's are used inside.

#include "engine/action_player.h"
#include "engine/engine_core.h"
#include "engine/hardware_repeat.h"
#include "engine/input_health_monitor.h"
#include "engine/macro_runners.h"
#include "engine/mouse_jiggle.h"
#include "engine/profile_hotkey_switch.h"
#include "engine/release_watch.h"
#include "engine/repeat_cycle.h"
#include "engine/run_registry.h"
#include "engine/toggle_pause.h"
#include "engine/trigger_modifiers.h"
#include "engine/trigger_tables.h"
#include "input/hook_health_watchdog.h"
#include "input/hook_trigger_sink.h"
#include "input/keyboard_hook_pipeline.h"
#include "input/keyboard_passthrough.h"
#include "input/keyboard_passthrough_handler.h"
#include "input/keyboard_passthrough_state.h"
#include "input/mouse_hook_pipeline.h"
#include "input/output_echo_suppression.h"
#include "input/profile_debug_state.h"
#include "input/raw_keyboard_input.h"
#include "input/rp_trigger_keyboard.h"
#include "input/rp_trigger_output_queue.h"
#include "input/trigger_key_index.h"
#include "input/win_key_logic.h"
#include "input/win_key_state.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qs::engine {

inline constexpr double REPEAT_RELEASE_CHECK_DELAY_SECONDS = 0.025;

// The macro engine as its callers see it: trigger tables and dispatch, the runners, the board
// loop, toggle pause and jiggle. Each concern is its own class; this object owns and wires them.
class MacroController final : public input::HookTriggerSink {
public:
    // What the controller may do without.
    struct Options {
        input::TraceLog* trace = nullptr;       // optional diagnostic trace
        const platform::Clock* clock = nullptr; // default: the steady clock
        std::function<bool()> own_foreground;   // for the trace snapshot
        platform::InputHooks* hooks = nullptr;  // default: the installed backend
        // Where the Start-menu tap is injected without a board; default: the installed one.
        platform::DesktopApi* desktop = nullptr;
        // The focus of the program is on one of its own text fields; default: what the window
        // published through publish_text_input_focus, while the program's window is in front.
        std::function<bool()> focused_text_input;
        // Safeguards beyond the classic behaviour, each on unless switched off (advanced.json):
        // re-install a hook Windows dropped silently, sleep macro delays exactly, release keys
        // the board holds for nobody.
        bool hook_health_watchdog = true;
        bool precise_waits = true;
        bool stuck_key_sync = true;
    };

    // `device` is the board link, shared with the window. Every wait of the engine and of its
    // hook paths is on the options' clock.
    MacroController(device::SerialDevice& device, Options options);
    explicit MacroController(device::SerialDevice& device) : MacroController(device, Options{}) {}
    // Stops every macro (releasing on the board) and waits for every engine thread.
    ~MacroController();
    MacroController(const MacroController&) = delete;
    MacroController& operator=(const MacroController&) = delete;

    // Log sink for the user's log; by default lines go to the standard output. The sink is
    // called from runner threads and must hand the line to the GUI thread itself.
    void set_log_sink(LogSink sink) { core_.set_log_sink(std::move(sink)); }

    // --- trigger tables -----------------------------------------------------------------------
    void set_macros(const std::vector<model::MacroModel>& macros);
    TriggerTablesPtr trigger_tables() const;

    MacroPtr keyboard_macro_for_event(const std::string& key_name, bool pressed);
    void handle_key_down(const MacroPtr& macro);
    void handle_key_up(const MacroPtr& macro);

    std::set<std::string> active_macro_trigger_input_keys() const;
    bool active_macro_blocks_key(const std::string& key_name) const;
    bool configured_macro_trigger_blocks_typematic(const std::string& key_name) const;
    bool macro_trigger_runtime_active(const std::string& trigger_id) const;
    bool macro_trigger_still_down_for_watch(const model::MacroModel& macro) const;

    void schedule_active_trigger_release_watch(const MacroPtr& macro,
                                               double delay = ACTIVE_TRIGGER_RELEASE_WATCH_SECONDS);
    void cancel_active_trigger_release_watch(const std::string& trigger_id);
    void cancel_all_active_trigger_release_watches();

    // --- runs and stopping --------------------------------------------------------------------
    std::uint64_t current_stop_generation() const { return core_.current_stop_generation(); }
    bool should_stop(const StopSignal* stop, Generation generation) const
    {
        return core_.should_stop(stop, generation);
    }
    void stop_all_macros(const std::string& reason = {}, bool restore_passthrough = true,
                         bool skip_physical_release_ignores = false);

    // --- repeat release check (the hook calls it for a key release it let through as board
    // output) -----------------------------------------------------------------------------------
    void finish_repeat_release_if_key_up(const std::string& key_name);
    bool repeat_trigger_still_down(const model::MacroModel& macro) const;

    bool hardware_repeat_outputs_key(const std::string& key_name) const
    {
        return hardware_repeat_.hardware_repeat_outputs_key(key_name);
    }

    // --- profile hotkeys (Win+F1 … Win+F12) ------------------------------------------------------
    // The main window's receiver of profile switches; called on the requesting thread.
    void set_profile_hotkey_callback(ProfileHotkeySwitch::Callback callback)
    {
        profile_hotkeys_.set_callback(std::move(callback));
    }
    void request_profile_switch(int profile_index)
    {
        profile_hotkeys_.request_profile_switch(profile_index);
    }
    // The classic pipeline keeps swallowing the F key's trailing events after any switch; the
    // selective one only while the F key is still held.
    void settle_profile_hotkey_state(int profile_index)
    {
        const bool held =
            !rp_trigger_pipeline_enabled() ||
            passthrough_state_.keyboard_physical_key_down("f" + std::to_string(profile_index + 1));
        profile_hotkeys_.settle_profile_hotkey_state(profile_index, held);
    }
    // Win+F1 … F12 as any input layer sees them (the window's own key messages included).
    bool handle_profile_function_key(int vk_code, bool pressed)
    {
        return win_logic_.handle_profile_function_key(vk_code, pressed);
    }

    // --- Raw Input and the main window -------------------------------------------------------
    // The main window's handle, once at start-up (before its hotkeys are registered).
    bool register_raw_keyboard_input(platform::NativeWindow hwnd)
    {
        input_health_.set_raw_input_window(hwnd);
        return raw_input_.register_raw_keyboard_input(hwnd);
    }
    // Every WM_INPUT the main window receives, its lParam, on the window's thread. The one
    // entry point for raw keyboard input; the window's default processing runs afterwards
    // whatever this answers.
    // The hook watchdog hears of the record first (mouse records too: they end here as well).
    bool handle_raw_keyboard_input(std::intptr_t lparam)
    {
        input_health_.note_raw_input(lparam);
        return keyboard_hook_.handle_raw_keyboard_input(lparam);
    }
    // The GUI thread's answer to "one of the program's own text fields has the focus", given
    // on every focus change: the hook thread reads it, with the live test that the program's
    // window is in front, and never asks the widgets itself.
    void publish_text_input_focus(bool focused)
    {
        text_input_focus_published_.store(focused, std::memory_order_release);
    }
    bool text_input_focus_published() const
    {
        return text_input_focus_published_.load(std::memory_order_acquire);
    }
    // A board came or went: the registration is made again as it should be now.
    bool refresh_raw_keyboard_registration(const std::string& reason)
    {
        return raw_input_.refresh_raw_keyboard_registration(reason);
    }
    // The application or its window was deactivated or minimised: Win held through the board,
    // and the keys pressed during that hold, are let go.
    void release_win_hold_on_focus_loss(const std::string& source)
    {
        win_logic_.release_win_hold_on_focus_loss(source);
    }
    // What the board holds for the current Win hold goes up: the keys typed under it, then Win.
    void release_win_everywhere() { win_logic_.release_win_everywhere(); }
    // Win alone, when the board was told to hold it.
    void release_hid_win_passthrough() { win_logic_.release_hid_win_passthrough(); }

    // --- input capture: the keyboard and mouse hooks -------------------------------------------
    // Marks the listener started and installs the hooks (the mouse hook only while a mouse
    // trigger is mapped). From then on set_macros keeps them installed.
    void start_listener();
    bool listener_started() const { return listener_started_.load(); }
    void refresh_key_hooks() { keyboard_hook_.refresh_key_hooks(); }
    void stop_keyboard_hook() { keyboard_hook_.stop_keyboard_hook(); }
    void ensure_keyboard_hook_running() { keyboard_hook_.ensure_keyboard_hook_running(); }
    // The connected board or its stored configuration changed: the hook is installed again.
    void refresh_simple_keyboard_input(const std::string& reason);
    // The board went away (restore_hook) or the program closes: every echo expectation of the
    // old connection is forgotten.
    void reset_simple_keyboard_input(const std::string& reason, bool restore_hook);
    void refresh_mouse_listener() { mouse_hook_.refresh_mouse_listener(); }
    void stop_mouse_hook() { mouse_hook_.stop_mouse_hook(); }
    void note_keyboard_physical_event(const std::string& key_name, bool pressed)
    {
        keyboard_hook_.note_keyboard_physical_event(key_name, pressed);
    }
    bool handle_keyboard_passthrough_event(const std::string& key_name, int vk_code, bool pressed)
    {
        return passthrough_handler_.handle_keyboard_passthrough_event(key_name, vk_code, pressed);
    }

    // --- the selective pipeline ------------------------------------------------------------
    // In force while a board that lets ordinary keys pass natively ("NATIVEPASS", or "STORE")
    // is connected. A desktop that delivers every key natively anyway (X11) keeps the classic
    // rules.
    bool rp_trigger_pipeline_enabled() const;
    input::RpTriggerOutputQueue& rp_trigger_output() { return rp_output_; }
    input::RpTriggerKeyboard& rp_trigger_keyboard() { return rp_keyboard_; }
    bool handle_rp_trigger_keyboard_event(const std::string& key_name, int vk_code, bool pressed,
                                          bool input_was_raw_owned = false)
    {
        return !hooks_closed() && rp_keyboard_.handle_rp_trigger_keyboard_event(
                                      key_name, vk_code, pressed, input_was_raw_owned);
    }
    // --- input health: the hook watchdog and the stuck-key sync ---------------------------
    // The window that receives the program's Raw Input; mouse Raw Input is registered to it
    // while the mouse hook runs.
    void set_raw_input_window(platform::NativeWindow window)
    {
        input_health_.set_raw_input_window(window);
    }
    // For a window that registers Raw Input only for the watchdog (handle_raw_keyboard_input
    // calls this itself): the watchdog compares what Raw Input reports with what the hooks see.
    void note_raw_input_for_hook_health(std::intptr_t lparam)
    {
        input_health_.note_raw_input(lparam);
    }
    input::HookHealthWatchdog& hook_health_watchdog() { return hook_health_; }
    InputHealthMonitor& input_health() { return input_health_; }
    // A macro is pressed, running, looping or cleaning up.
    bool any_macro_running();

    input::KeyboardHookPipeline& keyboard_hook() { return keyboard_hook_; }
    input::MouseHookPipeline& mouse_hook() { return mouse_hook_; }
    input::KeyboardPassthroughHandler& keyboard_passthrough_handler()
    {
        return passthrough_handler_;
    }

    // --- what the hooks ask of the engine (input::HookTriggerSink) ---------------------------
    bool dispatch_keyboard_trigger_event(const std::string& key, bool pressed) override;
    std::vector<std::string>
    flush_pending_modifiers_for_passthrough(const std::string& key) override;
    bool active_macro_blocks_key(const std::string& key) override
    {
        return !hooks_closed() &&
               static_cast<const MacroController*>(this)->active_macro_blocks_key(key);
    }
    bool hardware_repeat_outputs_key(const std::string& key) override
    {
        return !hooks_closed() && hardware_repeat_.hardware_repeat_outputs_key(key);
    }
    void schedule_repeat_release_check(const std::string& key) override;
    void note_trigger_modifier_physical_event(const std::string& modifier, bool pressed) override;
    void stop_combo_macros_without_physical_hold() override;
    void clear_trigger_modifier_physical_down() override;
    bool running_trigger_uses_key(const std::string& key) override;
    // Pressed combination macros of the modifier ("" for both).
    std::vector<MacroPtr> pressed_combo_macros(const std::string& modifier) const;
    bool trigger_modifier_held() override;
    bool mouse_trigger_mapped(const std::string& trigger) override;
    bool mouse_triggers_configured() override;
    void dispatch_mouse_trigger(const std::string& trigger, std::optional<bool> pressed) override;

    // --- the owned pieces, for the input path and for tests --------------------------------
    EngineCore& core() { return core_; }
    RunRegistry& runs() { return runs_; }
    SequenceRunIds& sequence_run_ids() { return sequence_ids_; }
    TogglePause& toggle_pause() { return toggle_pause_; }
    HardwareRepeat& hardware_repeat() { return hardware_repeat_; }
    ActionPlayer& action_player() { return player_; }
    TriggerModifiers& trigger_modifiers() { return modifiers_; }
    MouseJiggle& mouse_jiggle() { return jiggle_; }
    ReleaseWatch& release_watch() { return release_watch_; }
    ProfileHotkeySwitch& profile_hotkeys() { return profile_hotkeys_; }
    input::KeyboardPassthroughState& keyboard_passthrough_state() { return passthrough_state_; }
    input::KeyboardPassthrough& keyboard_passthrough() { return passthrough_; }
    input::OutputEchoSuppression& echo() { return echo_; }
    input::WinKeyState& win_key_state() { return win_state_; }
    input::TriggerKeyIndex& trigger_key_index() { return trigger_key_index_; }
    input::RawKeyboardInput& raw_keyboard_input() { return raw_input_; }
    input::WinKeyLogic& win_key_logic() { return win_logic_; }

private:
    TriggerModifiers::Callbacks modifier_callbacks();
    input::WinKeyLogic::Callbacks win_logic_callbacks();
    input::RpTriggerKeyboard::Callbacks rp_keyboard_callbacks();
    void rp_output_undelivered(const model::RpTriggerOutput& transaction);
    // Set once the destructor has stopped the hooks: the hook paths then find no trigger.
    bool hooks_closed() const { return hooks_closed_.load(std::memory_order_acquire); }
    void start_once(const MacroPtr& macro, const std::string& trigger_id, std::uint64_t token,
                    std::uint64_t generation);
    void start_sequence(const MacroPtr& macro, const std::string& trigger_id, std::uint64_t token,
                        std::uint64_t generation);
    void start_repeat(const MacroPtr& macro, const std::string& trigger_id, std::uint64_t token,
                      std::uint64_t generation);
    void start_or_stop_toggle(const MacroPtr& macro, const std::string& trigger_id,
                              std::uint64_t generation);
    void release_sequence(const MacroPtr& macro, const std::string& trigger_id);
    std::string trace_macro_fields(const std::string& trigger_id,
                                   const model::MacroModel& macro) const;

    // Declaration order is construction order: shared state first, then the pieces that use
    // it. The destructor joins every engine thread before any member goes away.
    platform::InputHooks& hooks_;
    std::atomic<bool> text_input_focus_published_{false};
    input::WinKeyState win_state_;
    input::KeyboardPassthroughState passthrough_state_;
    input::ProfileDebugState debug_state_;
    EngineCore core_;
    input::OutputEchoSuppression echo_;
    input::KeyboardPassthrough passthrough_;
    input::RawKeyboardInput raw_input_;
    // The selective pipeline's ordered output; its worker is stopped by the destructor.
    input::RpTriggerOutputQueue rp_output_;
    input::WinKeyLogic win_logic_;
    input::TriggerKeyIndex trigger_key_index_;
    TriggerModifiers modifiers_;
    RunRegistry runs_;
    SequenceRunIds sequence_ids_;
    TogglePause toggle_pause_;
    MouseJiggle jiggle_;
    ActionPlayer player_;
    HardwareRepeat hardware_repeat_;
    RepeatCycle cycle_;
    MacroRunners runners_;
    ReleaseWatch release_watch_;
    ProfileHotkeySwitch profile_hotkeys_;

    std::recursive_mutex stop_lock_;
    mutable std::mutex tables_lock_;
    TriggerTablesPtr tables_;

    // The hooks come last: they are built on everything above and stop first.
    std::atomic<bool> listener_started_{false};
    std::atomic<bool> hooks_closed_{false};
    input::HookHealthWatchdog hook_health_;
    input::KeyboardPassthroughHandler passthrough_handler_;
    input::RpTriggerKeyboard rp_keyboard_;
    input::KeyboardHookPipeline keyboard_hook_;
    input::MouseHookPipeline mouse_hook_;
    // Checks the hooks above on a timer; stopped first of all.
    InputHealthMonitor input_health_;
};

} // namespace qs::engine
