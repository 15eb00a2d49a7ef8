#pragma once

#include "input/hook_health_watchdog.h"
#include "input/hook_trigger_sink.h"
#include "input/keyboard_hook_pipeline.h"
#include "input/low_level_hook_thread.h"
#include "input/output_echo_suppression.h"
#include "input/profile_tracer.h"
#include "platform/async_key_state.h"
#include "platform/input_hooks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qs::input {

// The mouse trigger and edge of a low-level mouse message: "mouse left"/"mouse right" with
// press or release, "wheel up"/"wheel down" with no edge (a notch). Empty trigger for anything
// no trigger listens to (moves, the middle and extra buttons, the horizontal wheel, a zero
// delta).
struct MouseTriggerEdge {
    std::string trigger;
    std::optional<bool> pressed;
};
MouseTriggerEdge mouse_trigger_from_message(std::uintptr_t wparam,
                                            const platform::MouseHookRecord& record);

// The low-level mouse hook for mouse triggers. It runs only while a mouse trigger is mapped,
// swallows the mapped buttons and wheel directions and dispatches them, and lets through the
// board's own clicks (announced by the macro that makes them), Ctrl- and Alt-clicks, and
// everything unmapped.
class MouseHookPipeline {
public:
    // What the pipeline may do without.
    struct Options {
        ProfileTracer tracer;
        std::function<void(const std::string&)> log;
        platform::InputHooks* hooks = nullptr;               // default: the installed backend
        const platform::AsyncKeyState* async_keys = nullptr; // default: the installed backend
        // Told of every event the hook procedure is handed (optional).
        HookHealthWatchdog* health = nullptr;
    };

    // `engine` maps and dispatches the mouse triggers.
    MouseHookPipeline(OutputEchoSuppression& echo, HookTriggerSink& engine, Options options);
    ~MouseHookPipeline();
    MouseHookPipeline(const MouseHookPipeline&) = delete;
    MouseHookPipeline& operator=(const MouseHookPipeline&) = delete;

    // Re-installs the hook when a mouse trigger is mapped, else only removes it.
    void refresh_mouse_listener();
    void stop_mouse_hook();
    bool mouse_hook_alive() const;

    std::intptr_t mouse_hook_callback(platform::HookHandle self, int code, std::uintptr_t wparam,
                                      const platform::MouseHookRecord& record);

private:
    bool decide(std::uintptr_t wparam, const platform::MouseHookRecord& record);
    // Hands the edge to the engine's trigger; answers true (the hook swallows it).
    bool dispatch_mouse_trigger(const MouseTriggerEdge& edge);

    OutputEchoSuppression& echo_;
    HookTriggerSink& engine_;
    const ProfileTracer tracer_;
    const std::function<void(const std::string&)> log_;
    platform::InputHooks& hooks_;
    const platform::AsyncKeyState* async_keys_;

    HookHealthWatchdog* const health_;

    // The buttons whose last press the hook passed to the system as a Ctrl- or Alt-click, and
    // those whose last press went to a macro (a bit per button): the release follows its press,
    // whatever the modifiers are by then.
    std::atomic<unsigned> presses_passed_{0};
    std::atomic<unsigned> presses_taken_{0};

    mutable std::mutex hook_lock_;
    LowLevelHookThread thread_;
    std::shared_ptr<HookCallbackGate> gate_ = std::make_shared<HookCallbackGate>();
};

} // namespace qs::input
