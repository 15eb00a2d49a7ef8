#pragma once

#include "input/hook_trigger_sink.h"
#include "input/keyboard_passthrough.h"
#include "input/keyboard_passthrough_handler.h"
#include "input/keyboard_passthrough_state.h"
#include "input/profile_tracer.h"
#include "input/raw_keyboard_input.h"
#include "input/rp_trigger_output_queue.h"
#include "input/win_key_logic.h"
#include "input/win_key_state.h"
#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qs::input {

inline constexpr double rp_win_release_watchdog_delay_seconds = 0.12;

// The key handling of the selective pipeline: ordinary keys reach the system natively, and only
// what the trigger logic holds back is typed by the board through the ordered output queue - a
// held-back Win (forwarded before a combination, or a lone tap), the keys of that combination,
// keys typed while a held-back Ctrl/Alt is forwarded, and releases of keys the board holds.
// It also ends Win holds (on the Win release, before another key when the release went
// missing, and by a watchdog 0.12 s after a release that left the hold marked) and decides
// which typing repeats of board-held keys reach the target.
//
// Threads: the hook thread, the GUI thread (Raw Input, the window layer) and the timer thread
// (watchdog) call in. `rp_win_session_lock_` makes ends of a Win hold run one after another;
// inside it only the passthrough lock and the non-blocking queue are used.
class RpTriggerKeyboard {
public:
    struct Callbacks {
        // Stops every macro for a fresh Win press, with the log text given, without pressing
        // passthrough keys again and without announcing releases for physically held keys.
        std::function<void(const std::string& log_text)> stop_all_macros;
        // Runs `fn` once after `delay` seconds on a timer thread.
        std::function<void(double delay, std::function<void()> fn)> schedule;
        // A configured trigger uses the key (its typing repeat is not reproduced).
        std::function<bool(const std::string& key)> configured_trigger_blocks_typematic;
        // Win is down by the system's asynchronous key state; default: the installed backend.
        std::function<bool()> async_win_down;
    };

    RpTriggerKeyboard(RpTriggerOutputQueue& queue, KeyboardPassthroughHandler& handler,
                      WinKeyState& win_state, WinKeyLogic& win_logic, RawKeyboardInput& raw,
                      HookTriggerSink& engine, const platform::Clock& clock, ProfileTracer tracer,
                      Callbacks callbacks);
    RpTriggerKeyboard(const RpTriggerKeyboard&) = delete;
    RpTriggerKeyboard& operator=(const RpTriggerKeyboard&) = delete;

    bool rp_trigger_pipeline_enabled() const { return queue_.rp_trigger_pipeline_enabled(); }
    RpTriggerOutputQueue& output_queue() { return queue_; }

    // True: consumed (the caller swallows the key); false: the key reaches the system natively.
    bool handle_rp_trigger_keyboard_event(std::string_view key_name, int vk_code, bool pressed,
                                          bool input_was_raw_owned = false);

    bool rp_win_session_active() const;
    bool finalize_rp_win_session(const std::string& reason,
                                 bool win_output_release_already_sent = false);

    void update_rp_win_release_watchdog(bool pressed);
    void run_rp_win_release_watchdog(std::uint64_t generation);

    // The hook's look at a repeated press of a key the board holds: true to swallow, false to
    // pass on, nothing when the key is not held through the board.
    std::optional<bool> handle_board_held_typing_repeat(const std::string& key, bool traced);
    void trace_physical_repeat_suppressed_once(const std::string& key, const std::string& reason);

private:
    bool board_holds(const std::string& key) const;
    bool async_win_down() const;
    void trace_state(std::string message) const;
    bool handle_win(bool pressed);

    RpTriggerOutputQueue& queue_;
    KeyboardPassthroughHandler& handler_;
    KeyboardPassthrough& passthrough_;
    KeyboardPassthroughState& state_;
    WinKeyState& win_;
    WinKeyLogic& win_logic_;
    RawKeyboardInput& raw_;
    HookTriggerSink& engine_;
    const platform::Clock& clock_;
    const ProfileTracer tracer_;
    const Callbacks callbacks_;

    mutable std::recursive_mutex rp_win_session_lock_;
    std::mutex rp_win_release_watchdog_lock_;
    std::uint64_t rp_win_release_watchdog_generation_ = 0;
};

} // namespace qs::input
