#pragma once

#include "input/low_level_hook_thread.h"
#include "model/action_model.h"
#include "platform/clock.h"
#include "platform/desktop_api.h"
#include "platform/input_hooks.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qs::ui {

// The event-thread half of the editor's live recording and coordinate capture. Input reaches it
// on threads that are not the GUI thread (the controller's hook thread, Raw Input on the GUI
// thread, and the recorder's own low-level hook threads); it only classifies and de-duplicates
// the events there and hands the results out through the sinks, which the canvas turns into
// queued signals. It never touches a widget.
//
// Shared with the event threads, under `lock_`: the set of keys recorded as pressed and the
// stop control's screen rectangle. The recording and capture flags and their ignore deadlines
// are atomics.
class MacroRecorder {
public:
    // Mouse input this soon after a start is the click that started it.
    static constexpr double MOUSE_IGNORE_SECONDS = 0.18;
    // The stop control's hit rectangle is grown by this much on every side.
    static constexpr int STOP_CONTROL_MARGIN = 6;

    struct Sinks {
        // With the recorder clock's time when the event was taken, on the thread that took it:
        // the gaps between actions are measured there, not where the GUI thread gets round to
        // them (on a busy machine it may get two at once).
        std::function<void(const model::ActionModel&, double)> action_recorded;
        std::function<void()> stop_requested;
        std::function<void(const model::ActionModel&)> coordinate_captured;
    };

    struct Options {
        const platform::Clock* clock = nullptr;  // the steady clock when not given
        platform::InputHooks* hooks = nullptr;   // the installed backend when not given
        platform::DesktopApi* desktop = nullptr; // the installed backend when not given
        // An event is stamped with when the system took it in (the hook call's lateness taken
        // off), not with when a listener got round to it: a listener thread that wakes late
        // must not squeeze the gaps out of a recording. Off only where the clock above is not
        // the one the hooks' events are stamped by.
        bool event_times = true;
    };

    MacroRecorder(Sinks sinks, Options options);
    // Stops every listener thread.
    ~MacroRecorder();
    MacroRecorder(const MacroRecorder&) = delete;
    MacroRecorder& operator=(const MacroRecorder&) = delete;

    const platform::Clock& clock() const { return *clock_; }
    // No sink is called once this returns (the canvas goes away); the listeners keep running
    // until they are stopped.
    void detach_sinks();

    // --- recording ------------------------------------------------------------------------------
    // Arms the classification: forgets pressed keys and ignores the mouse for a moment.
    void begin_recording();
    // Disarms it; events still in flight are dropped from now on.
    void end_recording();
    bool recording() const { return recording_.load(std::memory_order_acquire); }
    // The global keyboard and mouse listeners (low-level hooks, each on a thread of its own,
    // never swallowing). Answers whether the keyboard hook could be installed; recording goes
    // on without it (the controller's hand-off and the program's own window still report keys).
    bool start_recording_listeners();
    void stop_recording_listeners();
    bool keyboard_listener_running() const { return keyboard_thread_.alive(); }
    bool mouse_listener_running() const { return mouse_thread_.alive(); }

    // The common entry of every keyboard source; any thread. `late_seconds`: how long before
    // the call the system took the event in, where the source knows.
    void record_key_press_name(std::string_view name, double late_seconds = 0.0);
    void record_key_release_name(std::string_view name, double late_seconds = 0.0);
    // The receiver handed to the controller's recording hand-off.
    void on_controller_keyboard_event(const std::string& key_name, bool pressed,
                                      double late_seconds = 0.0);
    // Mouse sources; `button` is "left", "right" or anything else for the middle button.
    void on_mouse_click(int x, int y, std::string_view button, bool pressed,
                        double late_seconds = 0.0);
    void on_mouse_scroll(int x, int y, int dx, int dy, double late_seconds = 0.0);
    // The recording track's stop control in screen pixels (already grown by the margin), or
    // nothing; the GUI thread refreshes it after every paint while recording.
    void set_stop_control_snapshot(std::optional<platform::ScreenRect> rect);
    bool is_record_control_click(int x, int y) const;
    std::set<std::string> pressed_keys() const;

    // --- coordinate capture
    // ----------------------------------------------------------------------- `read_cursor`: the
    // captured point is the system cursor at the press (global listener); otherwise the point the
    // event source reports.
    void begin_coordinate_capture(bool read_cursor = true);
    void end_coordinate_capture();
    bool capturing() const { return capturing_.load(std::memory_order_acquire); }
    // A dedicated global mouse listener for the capture click.
    bool start_capture_listener();
    void stop_capture_listener();
    bool capture_listener_running() const { return capture_thread_.alive(); }
    // A button event seen while capturing (listener thread): the first press after the ignore
    // time captures the pointer's position with its window metadata.
    void on_coordinate_capture_click(int x, int y, std::string_view button, bool pressed);
    platform::ScreenPoint cursor_pos() const;

    // Time of the last hook callback that produced an action (clock seconds); for latency
    // measurements.
    double last_hook_event_time() const { return last_hook_event_time_.load(); }

private:
    std::intptr_t keyboard_hook_proc(platform::HookHandle self, int code, std::uintptr_t wparam,
                                     const platform::KeyboardHookRecord& record);
    std::intptr_t mouse_hook_proc(platform::HookHandle self, int code, std::uintptr_t wparam,
                                  const platform::MouseHookRecord& record, bool capture);
    // When an event the source heard of `late_seconds` late happened, on the recorder's clock.
    double event_time(double late_seconds) const;
    void emit_action(const model::ActionModel& action, double at);
    void emit_stop();

    Sinks sinks_;
    const platform::Clock* clock_;
    platform::InputHooks& hooks_;
    platform::DesktopApi& desktop_;
    const bool event_times_;

    std::atomic<bool> recording_{false};
    std::atomic<double> ignore_mouse_until_{0.0};
    std::atomic<bool> capturing_{false};
    std::atomic<bool> capture_reads_cursor_{true};
    std::atomic<double> coordinate_capture_ignore_until_{0.0};
    std::atomic<double> last_hook_event_time_{0.0};

    // Held while a sink runs, so that detach_sinks waits for a hand-over under way.
    std::mutex sink_lock_;
    mutable std::mutex lock_;
    std::set<std::string> pressed_keys_;
    std::optional<platform::ScreenRect> stop_control_;

    input::LowLevelHookThread keyboard_thread_;
    input::LowLevelHookThread mouse_thread_;
    input::LowLevelHookThread capture_thread_;
};

} // namespace qs::ui
