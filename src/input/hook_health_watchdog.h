#pragma once

#include "platform/clock.h"
#include "platform/input_hooks.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qs::input {

// Notices a low-level hook that Windows removed without telling us. Windows drops a hook whose
// procedure overran the system's time-out too often (security software may unhook as well);
// from then on no trigger works and nothing says so. Raw Input has no such time-out and reports
// every keystroke and click to the window that registered for it, so an input that Raw Input
// reported and the hook did not see within MISSED_INPUT_SECONDS means the hook is gone.
//
// The watchdog only keeps time: the owner tells it what Raw Input reported and what each hook
// procedure was handed, and asks check() periodically on the same clock; check() answers which
// hook to install again. All calls are thread-safe (hook threads, the window's thread for Raw
// Input, a timer for the check); the lock is a leaf.
class HookHealthWatchdog {
public:
    // A raw input the hook has not seen after this long means the hook is gone.
    static constexpr double MISSED_INPUT_SECONDS = 0.5;
    // How often the owner should call check(): a missed input is noticed within
    // MISSED_INPUT_SECONDS + CHECK_PERIOD_SECONDS, the hook back well within a second.
    static constexpr double CHECK_PERIOD_SECONDS = 0.25;
    // Raw Input and the hook see one input in either order (Wine varies it), so a hook event
    // this much older than a raw record still answers it.
    static constexpr double ORDER_SLACK_SECONDS = 0.05;

    enum class HookKind { keyboard, mouse };

    // What check() found for one hook.
    struct Missed {
        std::string input;  // the first unseen input, "key 0x41 down" or "mouse right down"
        double age = 0;     // seconds since Raw Input reported it
        bool first = false; // the first recovery of this hook kind since construction
    };
    struct Verdict {
        std::optional<Missed> keyboard;
        std::optional<Missed> mouse;
    };

    explicit HookHealthWatchdog(const platform::Clock& clock) : clock_(clock) {}

    // Off: every note is ignored and check() finds nothing.
    void set_enabled(bool enabled);
    bool enabled() const;

    // Raw Input reported a keystroke or a mouse record. Records without a key or a button or
    // wheel edge (moves, Windows' fake shift keys) are ignored.
    void note_raw_keyboard(const platform::RawKeyboardRecord& record);
    void note_raw_mouse(const platform::RawMouseRecord& record);
    // A hook procedure was handed an event (whatever it then answers).
    void note_hook_event(HookKind kind);

    // Compares at the clock's now. `*_expected` says whether that hook is meant to be installed
    // at all (a hook not wanted is never reported). A hook reported here is taken as installed
    // again: its unseen inputs are forgotten.
    Verdict check(bool keyboard_expected, bool mouse_expected);

    // How many times check() reported each kind so far.
    int recoveries(HookKind kind) const;

private:
    struct Track {
        double last_hook = -1e300;           // when the hook last saw anything
        std::optional<double> pending_since; // the oldest raw input the hook has not answered
        std::string pending_input;
        int recoveries = 0;
    };
    void note_raw(Track& track, std::string input);
    std::optional<Missed> check_track(Track& track, bool expected, double now);

    const platform::Clock& clock_;
    mutable std::mutex mutex_;
    bool enabled_ = true;
    Track keyboard_;
    Track mouse_;
};

// "key 0x41 down", "mouse right down", "wheel up": the edges of a mouse record, for the trace;
// empty when the record has no button or wheel edge.
std::string raw_mouse_edges_text(const platform::RawMouseRecord& record);

} // namespace qs::input
