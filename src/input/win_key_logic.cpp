#include "input/win_key_logic.h"

#include "input/keyboard_passthrough_handler.h"
#include "input/profile_debug_state.h"
#include "model/key_codes.h"
#include "model/key_names.h"

#include <algorithm>
#include <exception>
#include <set>
#include <typeinfo>

namespace qs::input {

namespace {

std::string list_text(const std::vector<std::string>& keys)
{
    std::string text = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += (i == 0 ? "" : ",") + keys[i];
    }
    return text + "]";
}

std::string error_text(const std::exception& e)
{
    return std::string(typeid(e).name()) + ":" + e.what();
}

} // namespace

WinKeyLogic::WinKeyLogic(KeyboardPassthrough& passthrough, WinKeyState& win_state,
                         RawKeyboardInput& raw, const platform::Clock& clock, ProfileTracer tracer,
                         Callbacks callbacks, platform::DesktopApi* desktop)
    : passthrough_(passthrough), state_(passthrough.state()), win_(win_state), raw_(raw),
      clock_(clock), tracer_(tracer), callbacks_(std::move(callbacks)),
      desktop_(desktop != nullptr ? *desktop : platform::desktop_api())
{}

void WinKeyLogic::sleep_for(double seconds) const
{
    if (seconds > 0) {
        clock_.sleep_for(seconds);
    }
}

void WinKeyLogic::trace_state(std::string message) const
{
    if (tracer_.enabled()) {
        tracer_.trace_with_state(std::move(message));
    }
}

bool WinKeyLogic::own_foreground() const
{
    return callbacks_.own_foreground && callbacks_.own_foreground();
}

// --- guards -----------------------------------------------------------------------------------

void WinKeyLogic::extend(std::atomic<double>& guard, double until)
{
    double current = guard.load();
    while (current < until && !guard.compare_exchange_weak(current, until)) {
    }
}

bool WinKeyLogic::active(const std::atomic<double>& guard) const
{
    return clock_.now() <= guard.load();
}

void WinKeyLogic::guard_os_win_release(double seconds)
{
    extend(os_win_release_guard_until_, clock_.now() + seconds);
}

bool WinKeyLogic::os_win_release_guard_active() const
{
    return active(os_win_release_guard_until_);
}

void WinKeyLogic::guard_win_start_menu_tap(double seconds)
{
    extend(win_start_menu_tap_guard_until_, clock_.now() + seconds);
}

bool WinKeyLogic::win_start_menu_tap_guard_active() const
{
    return active(win_start_menu_tap_guard_until_);
}

void WinKeyLogic::guard_os_win_combo_passthrough(double seconds)
{
    extend(os_win_combo_passthrough_until_, clock_.now() + seconds);
}

bool WinKeyLogic::os_win_combo_passthrough_active() const
{
    return active(os_win_combo_passthrough_until_);
}

// --- the hold ---------------------------------------------------------------------------------

void WinKeyLogic::reset_win_hold_tracking()
{
    win_.win_hold_had_non_win_key.store(false);
    win_.win_shell_hotkey_active.store(false);
    win_.clear_win_shell_hotkey_keys();
    state_.with_lock([](KeyboardPassthroughState::Sets& s) {
        s.win_hold_passthrough_keys.clear();
        s.win_combo_suppressed_until_keyup.clear();
    });
}

bool WinKeyLogic::win_hold_in_progress() const
{
    if (win_.win_key_down.load() || win_.profile_win_latch_down.load() ||
        state_.keyboard_physical_key_down("win")) {
        return true;
    }
    const WinHotkeyMode mode = win_.win_hotkey_mode();
    return mode == WinHotkeyMode::pending || mode == WinHotkeyMode::profile ||
           mode == WinHotkeyMode::passthrough;
}

void WinKeyLogic::mark_win_hold_non_win_key(const std::string& key, bool pressed)
{
    if (!pressed || key.empty() || key == "win" || !win_hold_in_progress()) {
        return;
    }
    if (!win_.win_hold_had_non_win_key.exchange(true)) {
        trace_state("win_hold_non_win_key key=" + key);
    }
}

void WinKeyLogic::clear_win_hold_fields()
{
    win_.win_passthrough_forwarded.store(false);
    win_.win_profile_hotkey_active.store(false);
    win_.win_shell_hotkey_active.store(false);
    win_.clear_win_shell_hotkey_keys();
    win_.win_hold_had_non_win_key.store(false);
    win_.set_win_hotkey_mode(WinHotkeyMode::idle);
}

bool WinKeyLogic::win_profile_hotkey_consumed() const
{
    if (win_.win_hotkey_mode() == WinHotkeyMode::profile || win_.win_profile_hotkey_active.load() ||
        !win_.profile_hotkey_down().empty()) {
        return true;
    }
    const bool deadlines_left = win_.prune_profile_hotkey_swallow_keyup(clock_.now());
    if (raw_.rp_trigger_pipeline_enabled()) {
        return false;
    }
    // The classic pipeline: a switch that came from another layer still owns this hold while
    // its F key's trailing events are swallowed.
    return deadlines_left;
}

bool WinKeyLogic::lone_win_tap_ready() const
{
    return win_.win_hotkey_mode() == WinHotkeyMode::pending && !win_profile_hotkey_consumed() &&
           !win_.win_shell_hotkey_active.load() && !win_.win_passthrough_forwarded.load() &&
           !win_.win_hold_had_non_win_key.load() && !win_start_menu_tap_guard_active();
}

bool WinKeyLogic::handle_classic_win_event(bool pressed)
{
    if (pressed) {
        const bool was_down = win_.win_key_down.exchange(true);
        win_.profile_win_latch_down.store(true);
        if (!was_down) {
            win_.win_passthrough_forwarded.store(false);
            win_.win_profile_hotkey_active.store(false);
            win_.win_shell_hotkey_active.store(false);
            win_.clear_win_shell_hotkey_keys();
            win_.set_win_hotkey_mode(WinHotkeyMode::pending);
            reset_win_hold_tracking();
        } else if (win_.win_hotkey_mode() == WinHotkeyMode::idle) {
            win_.set_win_hotkey_mode(WinHotkeyMode::pending);
        }
        trace_state("passthrough_win_down_suppressed");
        if (!was_down) {
            if (handler_ != nullptr) {
                handler_->clear_keyboard_passthrough_state_for_emergency("win");
            }
            if (callbacks_.stop_all_macros_for_win) {
                callbacks_.stop_all_macros_for_win();
            }
        }
        return true;
    }
    const bool was_down = win_.win_key_down.exchange(false);
    win_.profile_win_latch_down.store(false);
    const bool forwarded = win_.win_passthrough_forwarded.load();
    const bool shell =
        win_.win_shell_hotkey_active.load() || win_.win_hotkey_mode() == WinHotkeyMode::shell;
    if (!was_down && !forwarded && !shell) {
        if (model::win_modifier_down()) {
            // Nothing of ours holds Win, yet the system does: the board's release was taken for
            // this one (the board vanished, or its release came before its echo was expected).
            // A release can never leave a key held, so this one reaches the system.
            trace_state("passthrough_win_up_duplicate_native");
            clear_win_hold_fields();
            return false;
        }
        trace_state("passthrough_win_up_duplicate_suppressed");
    } else if (shell) {
        release_hid_win_passthrough();
        trace_state("passthrough_win_up_shell_consumed");
    } else if (win_profile_hotkey_consumed()) {
        release_win_everywhere();
        trace_state("passthrough_win_up_profile_consumed");
    } else if (forwarded) {
        release_win_hold_passthrough_keys();
        if (handler_ != nullptr && !handler_->send_keyboard_passthrough_event("win", false)) {
            // The board cannot type the release (it is gone): the system gets it directly.
            trace_state("passthrough_win_up_release_native");
            clear_win_hold_fields();
            return false;
        }
        trace_state("passthrough_win_up_release_forwarded");
    } else if (win_.win_hold_had_non_win_key.load()) {
        release_hid_win_passthrough();
        trace_state("passthrough_win_up_suppress_tap had_non_win_key=True");
    } else if (win_start_menu_tap_guard_active()) {
        release_hid_win_passthrough();
        trace_state("passthrough_win_up_tap_guard_suppressed");
    } else {
        trace_state("passthrough_win_up_tap_start_menu");
        start_win_tap();
    }
    clear_win_hold_fields();
    return true;
}

std::optional<bool> WinKeyLogic::handle_key_during_win_hold(const std::string& key, bool pressed)
{
    mark_win_hold_non_win_key(key, pressed);
    if (win_.win_shell_hotkey_active.load() || win_.win_hotkey_mode() == WinHotkeyMode::shell) {
        if (!pressed) {
            win_.remove_win_shell_hotkey_key(key);
        }
        trace_state("win_shell_hotkey_key_consumed key=" + key +
                    " pressed=" + std::string(trace_bool(pressed)));
        return true;
    }
    if (!pressed || !win_.win_key_down.load() || win_.win_hotkey_mode() != WinHotkeyMode::pending) {
        return std::nullopt;
    }
    if (own_foreground()) {
        if (is_win_system_combo_modifier(key)) {
            trace_state("win_system_modifier_pending key=" + key);
            return true;
        }
        trace_state("win_system_hotkey_enter key=" + key);
        const auto [vk, flags] = model::os_key_vk_and_flags(key);
        if (vk != 0) {
            win_.set_win_hotkey_mode(WinHotkeyMode::shell);
            win_.win_shell_hotkey_active.store(true);
            win_.win_hold_had_non_win_key.store(true);
            win_.add_win_shell_hotkey_key(key);
            start_win_combo_tap(key);
            trace_state("win_system_hotkey_handled key=" + key);
            return true;
        }
        trace_state("win_system_hotkey_failed_fallback key=" + key);
    }
    trace_state("passthrough_forward_win_before_key key=" + key);
    forward_win_passthrough();
    return std::nullopt;
}

// --- profile function keys --------------------------------------------------------------------

bool WinKeyLogic::own_app_profile_modifier_down() const
{
    return win_.profile_win_latch_down.load() || win_.win_key_down.load() ||
           state_.keyboard_physical_key_down("win") || model::win_modifier_down();
}

bool WinKeyLogic::handle_profile_function_key(int vk_code, bool pressed)
{
    if (vk_code < platform::vk::F1 || vk_code > platform::vk::F12) {
        return false;
    }
    const int index = vk_code - platform::vk::F1;
    const std::string n = std::to_string(index + 1);
    const std::string pressed_text(trace_bool(pressed));
    const bool followup = win_.profile_hotkey_is_down(index);
    const double now = clock_.now();
    bool pending = false;
    if (const auto deadline = win_.profile_hotkey_swallow_keyup_until(index)) {
        if (*deadline < now) {
            win_.drop_profile_hotkey_swallow_keyup(index);
        } else {
            pending = raw_.rp_trigger_pipeline_enabled();
        }
    }
    trace_state("profile_key_enter profile=" + n + " pressed=" + pressed_text + " followup=" +
                std::string(trace_bool(followup)) + " pending=" + std::string(trace_bool(pending)));
    if (followup) {
        if (!pressed) {
            win_.remove_profile_hotkey_down(index);
            win_.drop_profile_hotkey_swallow_keyup(index);
            release_win_everywhere();
            trace_state("profile_key_followup_keyup profile=" + n + " handled=True");
        } else {
            trace_state("profile_key_followup_repeat profile=" + n + " handled=True");
        }
        return true;
    }
    if (pending) {
        if (pressed && own_app_profile_modifier_down()) {
            win_.drop_profile_hotkey_swallow_keyup(index);
            trace_state("profile_key_pending_new_session profile=" + n);
        } else {
            std::string event;
            if (pressed) {
                win_.extend_profile_hotkey_swallow_keyup(index,
                                                         now + PROFILE_KEYUP_SWALLOW_SECONDS);
                event = "repeat";
            } else {
                win_.remove_profile_hotkey_down(index);
                win_.drop_profile_hotkey_swallow_keyup(index);
                release_win_everywhere();
                event = "keyup";
            }
            trace_state("profile_key_pending_" + event + " profile=" + n + " handled=True");
            return true;
        }
    }
    if (pressed) {
        mark_win_hold_non_win_key("f" + n, true);
    }
    const bool modifier = own_app_profile_modifier_down();
    trace_state("profile_key_modifier profile=" + n + " pressed=" + pressed_text +
                " modifier_down=" + std::string(trace_bool(modifier)));
    if (modifier) {
        if (!pressed) {
            win_.remove_profile_hotkey_down(index);
            win_.drop_profile_hotkey_swallow_keyup(index);
        }
        if (win_.win_passthrough_forwarded.load()) {
            release_win_everywhere();
        }
        win_.win_profile_hotkey_active.store(true);
        win_.set_win_hotkey_mode(WinHotkeyMode::profile);
        if (pressed) {
            win_.add_profile_hotkey_down(index);
            win_.drop_profile_hotkey_swallow_keyup(index);
            trace_state("profile_key_switch profile=" + n + " handled=True");
        } else {
            trace_state("profile_key_keyup_switch profile=" + n + " handled=True");
        }
        if (callbacks_.request_profile_switch) {
            callbacks_.request_profile_switch(index);
        }
        return true;
    }
    if (index == 0 && own_foreground()) {
        trace_state("profile_key_block_f1_help profile=1 handled=True");
        return true;
    }
    trace_state("profile_key_not_handled profile=" + n + " pressed=" + pressed_text);
    return false;
}

// --- output -----------------------------------------------------------------------------------

bool WinKeyLogic::forward_win_passthrough()
{
    trace_state("forward_win_passthrough before");
    if (!passthrough_.send_keyboard_passthrough_output("win", true)) {
        trace_state("forward_win_passthrough failed");
        return false;
    }
    state_.with_lock(
        [](KeyboardPassthroughState::Sets& s) { s.keyboard_passthrough_down.insert("win"); });
    win_.win_passthrough_forwarded.store(true);
    win_.set_win_hotkey_mode(WinHotkeyMode::passthrough);
    trace_state("forward_win_passthrough sent");
    return true;
}

void WinKeyLogic::release_hid_win_passthrough()
{
    const bool held = state_.with_lock([](const KeyboardPassthroughState::Sets& s) {
        return s.keyboard_passthrough_down.count("win") != 0;
    });
    if (held || win_.win_passthrough_forwarded.load()) {
        passthrough_.send_keyboard_passthrough_output("win", false);
    } else {
        trace_state("release_hid_win_passthrough skipped_not_sent");
    }
    state_.with_lock([](KeyboardPassthroughState::Sets& s) {
        s.keyboard_passthrough_down.erase("win");
        s.win_combo_suppressed_until_keyup.erase("win");
    });
    win_.win_passthrough_forwarded.store(false);
}

void WinKeyLogic::release_win_hold_passthrough_keys()
{
    const std::vector<std::string> keys = state_.with_lock([](KeyboardPassthroughState::Sets& s) {
        std::vector<std::string> taken;
        for (const std::string& key : s.win_hold_passthrough_keys) {
            if (key != "win") {
                taken.push_back(key);
                s.win_combo_suppressed_until_keyup.insert(key);
            }
        }
        s.win_hold_passthrough_keys.clear();
        return taken; // a std::set iterates sorted
    });
    for (const std::string& key : keys) {
        trace_state("release_win_hold_passthrough_key key=" + key);
        passthrough_.release_passthrough_key_if_sent(key);
    }
}

void WinKeyLogic::release_win_everywhere()
{
    trace_state("release_win_everywhere before");
    release_win_hold_passthrough_keys();
    release_hid_win_passthrough();
    trace_state("release_win_everywhere after");
}

void WinKeyLogic::release_os_win_keys(bool cancel_start_menu)
{
    guard_os_win_release();
    namespace kf = platform::keybd_flag;
    try {
        if (cancel_start_menu) {
            desktop_.keybd_event(platform::vk::CONTROL, 0, 0, 0);
        }
        desktop_.keybd_event(platform::vk::LWIN, 0, kf::EXTENDEDKEY | kf::KEYUP, 0);
        desktop_.keybd_event(platform::vk::RWIN, 0, kf::EXTENDEDKEY | kf::KEYUP, 0);
        if (cancel_start_menu) {
            desktop_.keybd_event(platform::vk::CONTROL, 0, kf::KEYUP, 0);
        }
    } catch (...) {
    }
}

bool WinKeyLogic::raw_blocks_legacy_keys() const
{
    return (raw_.raw_keyboard_flags() & platform::ridev::NOLEGACY) == platform::ridev::NOLEGACY;
}

std::uint32_t WinKeyLogic::unblock_raw_for_send(const std::string& reason)
{
    const std::uint32_t flags = raw_.raw_keyboard_flags();
    if ((flags & platform::ridev::NOLEGACY) != platform::ridev::NOLEGACY) {
        return 0;
    }
    raw_.set_raw_keyboard_registration(platform::ridev::INPUTSINK, reason);
    sleep_for(WIN_RAW_REGISTRATION_PAUSE_SECONDS);
    return flags;
}

void WinKeyLogic::restore_raw_after_send(std::uint32_t flags, const std::string& reason)
{
    if (flags == 0) {
        return;
    }
    const bool ok = raw_.set_raw_keyboard_registration(flags, reason);
    trace_state(reason + " restored=" + std::string(trace_bool(ok)));
}

void WinKeyLogic::start_win_tap()
{
    // The guards start before the worker does, so a second release cannot tap again.
    guard_win_start_menu_tap();
    guard_os_win_combo_passthrough(0.35);
    guard_os_win_release(0.35);
    // The board gets the tap before the hook answers for the Win release, so a key the user
    // types next reaches the board after the tap's release and is not taken into its hold (a
    // Win combination) nor typed ahead of it. Raw Input that keeps the system's keys from the
    // window must be opened up first, which takes a pause: that tap is left to the worker.
    const double hold = WIN_START_MENU_TAP_HOLD_SECONDS;
    bool on_board = false;
    if (!raw_blocks_legacy_keys()) {
        release_hid_win_passthrough();
        try {
            on_board = passthrough_.send_hid_key_tap("win", hold);
        } catch (const std::exception& e) {
            trace_state("tap_win_passthrough failed error=" + error_text(e));
        }
    }
    auto work = [this, on_board, hold] {
        if (on_board) {
            complete_win_tap(true, hold);
            guard_os_win_combo_passthrough(0.08);
            guard_win_start_menu_tap(0.2);
        } else {
            tap_win_passthrough();
        }
    };
    if (!callbacks_.run_in_background || !callbacks_.run_in_background(work)) {
        work();
    }
}

void WinKeyLogic::tap_win_passthrough(double hold_seconds)
{
    guard_win_start_menu_tap();
    release_hid_win_passthrough();
    const std::uint32_t restore = unblock_raw_for_send("os_win_tap_unblock");
    guard_os_win_combo_passthrough(0.35);
    guard_os_win_release(0.35);
    const double hold = std::max(WIN_START_MENU_TAP_HOLD_SECONDS, hold_seconds);
    bool on_board = false;
    try {
        on_board = passthrough_.send_hid_key_tap("win", hold);
    } catch (const std::exception& e) {
        trace_state("tap_win_passthrough failed error=" + error_text(e));
    }
    complete_win_tap(on_board, hold);
    restore_raw_after_send(restore, "os_win_tap_restore");
    guard_os_win_combo_passthrough(0.08);
    guard_win_start_menu_tap(0.2);
}

void WinKeyLogic::complete_win_tap(bool on_board, double hold_seconds)
{
    try {
        if (on_board) {
            // The board holds Win for the tap itself; the settle follows its release.
            sleep_for(hold_seconds + WIN_START_MENU_TAP_SETTLE_SECONDS);
        } else {
            passthrough_.send_hid_key_event("win", false, /*announce_echo=*/false);
            namespace kf = platform::keybd_flag;
            desktop_.keybd_event(platform::vk::LWIN, 0, kf::EXTENDEDKEY, 0);
            sleep_for(hold_seconds);
            desktop_.keybd_event(platform::vk::LWIN, 0, kf::EXTENDEDKEY | kf::KEYUP, 0);
            sleep_for(WIN_START_MENU_TAP_SETTLE_SECONDS);
        }
        trace_state(std::string("tap_win_passthrough delivery=") +
                    (on_board ? "hid" : "keybd_event") + " ok");
    } catch (const std::exception& e) {
        trace_state("tap_win_passthrough failed error=" + error_text(e));
    }
}

bool WinKeyLogic::is_win_system_combo_modifier(std::string_view key)
{
    return key == "alt" || key == "ctrl" || key == "shift";
}

std::vector<std::string> WinKeyLogic::current_win_system_modifiers() const
{
    std::vector<std::string> held;
    for (const char* modifier : {"ctrl", "alt", "shift"}) {
        if (state_.keyboard_physical_key_down(modifier)) {
            held.emplace_back(modifier);
        }
    }
    return held;
}

void WinKeyLogic::send_os_key_event_for_hotkey(const std::string& key, bool pressed)
{
    const auto [vk, flags] = model::os_key_vk_and_flags(key);
    if (vk == 0) {
        return;
    }
    desktop_.keybd_event(
        static_cast<std::uint8_t>(vk), 0,
        static_cast<std::uint32_t>(flags) | (pressed ? 0U : platform::keybd_flag::KEYUP), 0);
}

namespace {

// A shell combination as the board types it: Win, the modifiers, the key, and back in reverse,
// with the pauses the shell needs between them.
std::vector<KeyboardPassthrough::KeyStep> win_combo_steps(const std::string& key,
                                                          const std::vector<std::string>& modifiers)
{
    std::vector<KeyboardPassthrough::KeyStep> steps;
    steps.push_back({"win", true, 0.008});
    for (const std::string& m : modifiers) {
        steps.push_back({m, true, 0.004});
    }
    steps.push_back({key, true, 0.012});
    steps.push_back({key, false, 0.004});
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        steps.push_back({*it, false, 0.004});
    }
    steps.push_back({"win", false, 0});
    return steps;
}

double steps_duration(const std::vector<KeyboardPassthrough::KeyStep>& steps)
{
    double total = 0;
    for (const auto& step : steps) {
        total += step.pause_after_seconds;
    }
    return total;
}

} // namespace

bool WinKeyLogic::send_hid_win_combo_tap(const std::string& key,
                                         const std::vector<std::string>& modifiers)
{
    const std::vector<KeyboardPassthrough::KeyStep> steps = win_combo_steps(key, modifiers);
    if (!passthrough_.send_hid_key_sequence(steps)) {
        trace_state("send_hid_win_combo_tap key=" + key + " modifiers=" + list_text(modifiers) +
                    " failed error=board refused a line");
        return false;
    }
    sleep_for(steps_duration(steps));
    return true;
}

void WinKeyLogic::start_win_combo_tap(const std::string& key)
{
    // The guards start now, before anything is typed.
    guard_os_win_combo_passthrough(0.55);
    guard_os_win_release(0.45);
    // As for the Start-menu tap: the board gets the combination before the hook answers, so a
    // key the user types next is typed after it, not inside it. Raw Input that must be opened
    // up first leaves the whole combination to the worker.
    bool on_board = false;
    double duration = 0;
    if (!raw_blocks_legacy_keys()) {
        const std::vector<std::string> modifiers = current_win_system_modifiers();
        trace_state("send_os_win_combo_tap key=" + key + " modifiers=" + list_text(modifiers) +
                    " start");
        const std::vector<KeyboardPassthrough::KeyStep> steps = win_combo_steps(key, modifiers);
        on_board = passthrough_.send_hid_key_sequence(steps);
        duration = steps_duration(steps);
        if (on_board) {
            trace_state("send_os_win_combo_tap key=" + key + " modifiers=" + list_text(modifiers) +
                        " delivery=hid ok");
        }
    }
    auto work = [this, key, on_board, duration] {
        if (on_board) {
            sleep_for(duration);
            guard_os_win_combo_passthrough(0.08);
        } else if (!send_os_win_combo_tap(key)) {
            win_.win_shell_hotkey_active.store(false);
            win_.remove_win_shell_hotkey_key(key);
            trace_state("win_system_hotkey_failed key=" + key);
        }
    };
    if (!callbacks_.run_in_background || !callbacks_.run_in_background(work)) {
        work();
    }
}

bool WinKeyLogic::send_os_win_combo_tap(const std::string& key)
{
    if (key.empty() || is_win_system_combo_modifier(key) ||
        model::os_key_vk_and_flags(key).first == 0) {
        return false;
    }
    const std::vector<std::string> modifiers = current_win_system_modifiers();
    const std::uint32_t restore = unblock_raw_for_send("os_win_combo_unblock");
    guard_os_win_combo_passthrough(0.55);
    guard_os_win_release(0.45);
    trace_state("send_os_win_combo_tap key=" + key + " modifiers=" + list_text(modifiers) +
                " start");
    bool ok = false;
    try {
        bool hid = send_hid_win_combo_tap(key, modifiers);
        if (!hid) {
            send_os_key_event_for_hotkey("win", true);
            sleep_for(0.008);
            for (const std::string& m : modifiers) {
                send_os_key_event_for_hotkey(m, true);
                sleep_for(0.004);
            }
            send_os_key_event_for_hotkey(key, true);
            sleep_for(0.012);
            send_os_key_event_for_hotkey(key, false);
            sleep_for(0.004);
            for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
                send_os_key_event_for_hotkey(*it, false);
                sleep_for(0.004);
            }
            send_os_key_event_for_hotkey("win", false);
        }
        trace_state("send_os_win_combo_tap key=" + key + " modifiers=" + list_text(modifiers) +
                    " delivery=" + (hid ? "hid" : "keybd_event") + " ok");
        ok = true;
    } catch (const std::exception& e) {
        trace_state("send_os_win_combo_tap key=" + key + " modifiers=" + list_text(modifiers) +
                    " failed error=" + error_text(e));
    }
    if (restore != 0) {
        sleep_for(WIN_RAW_REGISTRATION_PAUSE_SECONDS);
        restore_raw_after_send(restore, "os_win_combo_restore");
    }
    guard_os_win_combo_passthrough(0.08);
    return ok;
}

// --- focus ------------------------------------------------------------------------------------

void WinKeyLogic::end_rp_win_capture(const std::string& reason)
{
    raw_.end_rp_win_capture(
        reason, [this, reason] { settle_rp_profile_hotkeys_after_win_capture(reason); });
}

void WinKeyLogic::settle_rp_profile_hotkeys_after_win_capture(const std::string& reason)
{
    const std::set<int> active = win_.profile_hotkey_down();
    if (active.empty()) {
        return;
    }
    std::string indices;
    std::string pending_up;
    for (const int index : active) {
        const std::string f_key = "f" + std::to_string(index + 1);
        indices += (indices.empty() ? "" : ",") + std::to_string(index);
        if (state_.keyboard_physical_key_down(f_key)) {
            win_.extend_profile_hotkey_swallow_keyup(index,
                                                     clock_.now() + PROFILE_KEYUP_SWALLOW_SECONDS);
            pending_up += (pending_up.empty() ? "" : ",") + f_key;
        } else {
            win_.drop_profile_hotkey_swallow_keyup(index);
        }
    }
    win_.clear_profile_hotkey_down();
    trace_state("rp_win_capture_profile_settle active=[" + indices + "] pending_up=[" + pending_up +
                "] reason=" + reason);
}

void WinKeyLogic::release_win_hold_on_focus_loss(const std::string& source)
{
    if (raw_.rp_win_capture_active()) {
        end_rp_win_capture("focus_loss:" + source);
    }
    if (raw_.rp_trigger_pipeline_enabled()) {
        // Keys the board holds that are no longer held physically go up before another window
        // gets the keyboard.
        const std::vector<std::string> stale =
            state_.with_lock([](const KeyboardPassthroughState::Sets& s) {
                std::vector<std::string> plain;
                std::vector<std::string> modifiers;
                for (const std::string& key : s.keyboard_passthrough_down) {
                    if (s.keyboard_physical_down.count(key) != 0 ||
                        !model::hid_passthrough_key_supported(key)) {
                        continue;
                    }
                    (key == "ctrl" || key == "alt" ? modifiers : plain).push_back(key);
                }
                plain.insert(plain.end(), modifiers.begin(), modifiers.end());
                return plain;
            });
        std::set<std::string> released;
        for (const std::string& key : stale) {
            if (handler_ != nullptr && handler_->release_passthrough_key_before_native_bypass(
                                           key, "focus_loss:" + source)) {
                released.insert(key);
            }
        }
        trace_state("focus_loss_release source=" + source +
                    " rp_stale_released=" + trace_key_list(released));
        return;
    }
    if (handler_ != nullptr) {
        handler_->release_passthrough_keys_on_focus_loss(source);
    }
    const bool board_holds = state_.with_lock([](const KeyboardPassthroughState::Sets& s) {
        return s.keyboard_passthrough_down.count("win") != 0 ||
               !s.win_hold_passthrough_keys.empty();
    });
    if (!win_.win_passthrough_forwarded.load() && !board_holds) {
        trace_state("focus_loss_release source=" + source + " skipped_no_hid_win_combo");
        return;
    }
    trace_state("focus_loss_release source=" + source + " before");
    release_win_hold_passthrough_keys();
    release_hid_win_passthrough();
    clear_win_hold_fields();
    win_.win_key_down.store(false);
    win_.profile_win_latch_down.store(false);
    win_.clear_profile_hotkey_down();
    win_.clear_profile_hotkey_swallow_keyup();
    state_.with_lock([](KeyboardPassthroughState::Sets& s) {
        s.keyboard_passthrough_down.erase("win");
        s.keyboard_physical_down.erase("win");
        s.win_hold_passthrough_keys.clear();
    });
    trace_state("focus_loss_release source=" + source + " after");
}

} // namespace qs::input
