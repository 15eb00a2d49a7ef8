#pragma once

#include "input/keyboard_passthrough.h"
#include "input/profile_tracer.h"
#include "input/raw_keyboard_input.h"
#include "input/win_key_state.h"
#include "platform/clock.h"
#include "platform/desktop_api.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::input {

class KeyboardPassthroughHandler;

inline constexpr double PROFILE_KEYUP_SWALLOW_SECONDS = 1.2;
inline constexpr double WIN_START_MENU_TAP_HOLD_SECONDS = 0.045;
inline constexpr double WIN_START_MENU_TAP_SETTLE_SECONDS = 0.12;
inline constexpr double WIN_RAW_REGISTRATION_PAUSE_SECONDS = 0.006;
inline constexpr double OS_WIN_RELEASE_GUARD_SECONDS = 0.18;
inline constexpr double WIN_START_MENU_TAP_GUARD_SECONDS = 0.32;

// The Win key while keyboard passthrough owns the keyboard. A physical Win press is held back
// (swallowed) and every running macro stops; what follows decides what the hold was:
//   - F1 … F12: a profile hotkey; the switch is requested and neither key reaches the system;
//   - another key: an ordinary Win combination; the board presses Win first and the key
//     follows, or over the program's own window the whole combination is typed at once as a
//     Windows shell combination;
//   - the release alone: a lone Win tap, typed for the user (by the board, or injected when no
//     board is connected) so that the Start menu opens as usual.
// Guards keep the program's own Win output from being taken for the user's.
//
// The board sequences of the Start-menu tap and of a shell combination take up to about 0.2 s;
// they run on a worker thread of the engine, never on the hook thread: while a hook procedure
// runs the system holds back every later input event, the board's echo included, and an echo
// held back that long would no longer be recognised.
class WinKeyLogic {
public:
    struct Callbacks {
        // Stops every running macro for a fresh physical Win press (its log line included),
        // without pressing passthrough keys again and without announcing releases for
        // physically held keys.
        std::function<void()> stop_all_macros_for_win;
        // Asks for a switch to the profile (rate-limited by the engine).
        std::function<void(int profile_index)> request_profile_switch;
        // Runs the work on a worker thread; false when no thread could be started (the work is
        // then done on the calling thread).
        std::function<bool(std::function<void()>)> run_in_background;
        std::function<bool()> own_foreground;
    };

    WinKeyLogic(KeyboardPassthrough& passthrough, WinKeyState& win_state, RawKeyboardInput& raw,
                const platform::Clock& clock, ProfileTracer tracer, Callbacks callbacks,
                platform::DesktopApi* desktop = nullptr);

    void set_passthrough_handler(KeyboardPassthroughHandler* handler) { handler_ = handler; }

    // --- classic pipeline ----------------------------------------------------------------------
    // The physical Win key in the classic pipeline; always consumed.
    // True when the event is swallowed, false when it must reach the system.
    bool handle_classic_win_event(bool pressed);
    // Steps for another key while a Win hold may be in progress: answers true (consume) or
    // false (pass natively) when the hold decided, nothing when passthrough goes on.
    std::optional<bool> handle_key_during_win_hold(const std::string& key, bool pressed);
    void mark_win_hold_non_win_key(const std::string& key, bool pressed);
    void reset_win_hold_tracking();
    bool win_hold_in_progress() const;
    // A Win release right now would be a lone tap (the Start menu).
    bool lone_win_tap_ready() const;

    // --- profile function keys -------------------------------------------------------------------
    bool handle_profile_function_key(int vk_code, bool pressed);
    bool own_app_profile_modifier_down() const;
    bool win_profile_hotkey_consumed() const;

    // --- output -------------------------------------------------------------------------------
    bool forward_win_passthrough();
    void release_hid_win_passthrough();
    void release_win_hold_passthrough_keys();
    void release_win_everywhere();
    void release_os_win_keys(bool cancel_start_menu);
    // The Start-menu tap, on the calling thread (it sleeps about 0.2 s).
    void tap_win_passthrough(double hold_seconds = 0.02);
    // The Start-menu tap for a Win release the hook is handling: the guards start and, unless
    // Raw Input must be opened up first, the board gets the tap at once; the rest (or all of
    // it) happens on a worker thread.
    void start_win_tap();
    // The end of a Start-menu tap: waits out the one the board types (`on_board`) or injects
    // one through the system, then traces how it went.
    void complete_win_tap(bool on_board, double hold_seconds);
    // A shell combination over the program's own window, on the calling thread.
    bool send_os_win_combo_tap(const std::string& key);
    // The same for a key the hook is handling: the guards start and, unless Raw Input must be
    // opened up first, the board gets the combination at once; the rest (or all of it) happens
    // on a worker thread.
    void start_win_combo_tap(const std::string& key);
    bool send_hid_win_combo_tap(const std::string& key, const std::vector<std::string>& modifiers);
    void send_os_key_event_for_hotkey(const std::string& key, bool pressed);
    static bool is_win_system_combo_modifier(std::string_view key);
    std::vector<std::string> current_win_system_modifiers() const;

    // --- guards ---------------------------------------------------------------------------------
    void guard_os_win_release(double seconds = OS_WIN_RELEASE_GUARD_SECONDS);
    bool os_win_release_guard_active() const;
    void guard_win_start_menu_tap(double seconds = WIN_START_MENU_TAP_GUARD_SECONDS);
    bool win_start_menu_tap_guard_active() const;
    void guard_os_win_combo_passthrough(double seconds);
    bool os_win_combo_passthrough_active() const;

    // --- focus ----------------------------------------------------------------------------------
    void release_win_hold_on_focus_loss(const std::string& source);

    // --- Win capture (selective pipeline) -----------------------------------------------------
    // Ends a Win capture of Raw Input, settling the profile keys first.
    void end_rp_win_capture(const std::string& reason);
    // Profile keys still held after the capture keep their trailing events swallowed; the
    // others are forgotten.
    void settle_rp_profile_hotkeys_after_win_capture(const std::string& reason);

private:
    static void extend(std::atomic<double>& guard, double until);
    bool active(const std::atomic<double>& guard) const;
    void clear_win_hold_fields();
    void sleep_for(double seconds) const;
    void trace_state(std::string message) const;
    bool own_foreground() const;
    // Unblocks legacy keyboard messages for a send of our own when the registration blocks
    // them; answers the flags to restore (0: nothing to restore).
    // Raw Input keeps the system's keys from the program's window (RIDEV_NOLEGACY).
    bool raw_blocks_legacy_keys() const;
    std::uint32_t unblock_raw_for_send(const std::string& reason);
    void restore_raw_after_send(std::uint32_t flags, const std::string& reason);

    KeyboardPassthrough& passthrough_;
    KeyboardPassthroughState& state_;
    WinKeyState& win_;
    RawKeyboardInput& raw_;
    const platform::Clock& clock_;
    const ProfileTracer tracer_;
    const Callbacks callbacks_;
    platform::DesktopApi& desktop_;
    KeyboardPassthroughHandler* handler_ = nullptr;

    std::atomic<double> os_win_release_guard_until_{0.0};
    std::atomic<double> win_start_menu_tap_guard_until_{0.0};
    std::atomic<double> os_win_combo_passthrough_until_{0.0};
};

} // namespace qs::input
