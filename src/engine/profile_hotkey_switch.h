#pragma once

#include "engine/engine_core.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace qs::input {
class WinKeyState;
}

namespace qs::engine {

// A profile switch asked for with Win+F1 … Win+F12, on its way from whichever input layer saw
// the keys (hook thread, Raw Input, the window's own layers) to the main window's receiver. Two
// rate limits per profile index keep one key press from switching twice: a request within
// 0.12 s of the last accepted request is dropped, and an emission within 0.18 s of the last
// emission is dropped. Safe to call from any thread; the receiver runs on the caller's thread
// and must hand the index on to the GUI thread itself.
class ProfileHotkeySwitch {
public:
    static constexpr double REQUEST_RATE_LIMIT_SECONDS = 0.12;
    static constexpr double EMIT_RATE_LIMIT_SECONDS = 0.18;
    // How long a profile F key's trailing events are swallowed after it switched.
    static constexpr double KEYUP_SWALLOW_SECONDS = 1.2;

    using Callback = std::function<void(int profile_index)>;

    // `release_win_everywhere` lets go of every Win state the board holds for the hold that
    // asked for the switch (the keys pressed during it, then Win); it runs on the requesting
    // thread before the emission.
    ProfileHotkeySwitch(EngineCore& core, input::WinKeyState& win_state,
                        std::function<void()> release_win_everywhere = {});

    void set_callback(Callback callback);
    bool has_callback() const;

    // Rate-limited request; an accepted one lets go of Win everywhere and is emitted.
    void request_profile_switch(int profile_index);
    // Rate-limited hand-over to the receiver.
    void emit_profile_hotkey(int profile_index);
    // After the window handled a switch: keep swallowing the F key's trailing events for a
    // while when the key may still come up (it is held, or listed as down), else stop; the
    // board no longer holds Win for this hold either way.
    void settle_profile_hotkey_state(int profile_index, bool key_physically_held = false);

    // The time until which the index's trailing key events are swallowed, if any (kept in the
    // Win-hold state, which the input layers read).
    std::optional<double> swallow_keyup_until(int profile_index) const;
    void drop_swallow_deadline(int profile_index);

private:
    EngineCore& core_;
    input::WinKeyState& win_state_;
    const std::function<void()> release_win_everywhere_;
    mutable std::mutex lock_;
    Callback callback_;
    std::map<int, double> last_request_;
    std::map<int, double> last_emit_;
};

} // namespace qs::engine
