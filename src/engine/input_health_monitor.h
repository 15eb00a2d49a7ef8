#pragma once

#include "engine/engine_core.h"
#include "input/hook_health_watchdog.h"
#include "input/keyboard_hook_pipeline.h"
#include "input/keyboard_passthrough.h"
#include "input/mouse_hook_pipeline.h"
#include "input/profile_tracer.h"
#include "platform/async_key_state.h"
#include "platform/input_hooks.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qs::engine {

// Keeps the input path healthy while the program listens, on a timer of the engine's clock:
//   - hook health: asks the HookHealthWatchdog whether Windows dropped a low-level hook and
//     installs it again (trace every time, the user's log once per hook kind); keeps mouse Raw
//     Input registered exactly while the mouse hook is installed, as the watchdog's evidence;
//   - stuck keys: while no macro runs, a key the board holds for the user that nobody holds
//     any more (the system's key state says up) is released on the board. A key-up the hook
//     never saw, for example while it was gone, so costs less than a second, not a stuck key
//     until the next release of everything.
class InputHealthMonitor {
public:
    static constexpr double TICK_SECONDS = input::HookHealthWatchdog::CHECK_PERIOD_SECONDS;
    // A key held by the board and up in the system's key state for this long is released. The
    // board's own press makes the key state go down a few milliseconds after it is sent, so a
    // fresh passthrough press is never mistaken for a stuck one.
    static constexpr double STUCK_KEY_CONFIRM_SECONDS = 0.5;

    struct Parts {
        EngineCore& core;
        input::HookHealthWatchdog& watchdog;
        input::KeyboardHookPipeline& keyboard_hook;
        input::MouseHookPipeline& mouse_hook;
        input::KeyboardPassthrough& passthrough;
        input::ProfileTracer tracer;
        // Some macro is running, pressed or looping on the board.
        std::function<bool()> macro_running;
        platform::InputHooks* hooks = nullptr;               // default: the installed backend
        const platform::AsyncKeyState* async_keys = nullptr; // default: the installed backend
    };

    explicit InputHealthMonitor(Parts parts);
    ~InputHealthMonitor();
    InputHealthMonitor(const InputHealthMonitor&) = delete;
    InputHealthMonitor& operator=(const InputHealthMonitor&) = delete;

    void set_stuck_key_sync_enabled(bool enabled);
    bool stuck_key_sync_enabled() const;

    // Starts the periodic check (again after stop()); idempotent.
    void start();
    // No check runs or starts once this returns.
    void stop();

    // The window that receives the program's Raw Input (0: none): mouse Raw Input goes to it.
    void set_raw_input_window(platform::NativeWindow window);
    bool mouse_raw_input_registered() const;

    // One WM_INPUT of that window: keyboard and mouse records go to the watchdog.
    void note_raw_input(std::intptr_t lparam);

    // One check now (the timer calls it every TICK_SECONDS).
    void tick();
    // The stuck-key pass of a tick; answers the keys released.
    std::vector<std::string> sync_stuck_keys();

private:
    void schedule_next();
    void check_hooks();
    void sync_mouse_raw_input();
    // The installed backend's key state unless the parts named one.
    const platform::AsyncKeyState& system_keys() const;
    bool key_down_in_system(const std::string& key) const;
    // Every key the system holds right now, by name (keys the board cannot type left out).
    std::vector<std::string> keys_down_in_system() const;

    EngineCore& core_;
    input::HookHealthWatchdog& watchdog_;
    input::KeyboardHookPipeline& keyboard_hook_;
    input::MouseHookPipeline& mouse_hook_;
    input::KeyboardPassthrough& passthrough_;
    const input::ProfileTracer tracer_;
    const std::function<bool()> macro_running_;
    platform::InputHooks& hooks_;
    const platform::AsyncKeyState* async_keys_;

    // Held by a tick for its whole run and by stop(), so a stop waits for a tick in progress.
    std::mutex tick_lock_;
    bool running_ = false;
    TimerQueue::TimerId timer_ = 0;
    bool stuck_key_sync_ = true;
    std::map<std::string, double> stuck_suspects_; // key -> first seen held by the board only
    platform::NativeWindow raw_window_ = nullptr;
    bool mouse_raw_registered_ = false;
    mutable std::mutex state_lock_; // leaf: raw_window_, mouse_raw_registered_, stuck flag
};

} // namespace qs::engine
