#include "input/keyboard_passthrough_handler.h"

#include "input/profile_debug_state.h"
#include "input/raw_keyboard_input.h"
#include "input/rp_trigger_keyboard.h"
#include "input/win_key_logic.h"
#include "model/key_codes.h"
#include "model/key_names.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qs::input {

namespace {

constexpr std::array<std::string_view, 9> PASSTHROUGH_NON_REPEATING_KEYS = {
    "alt", "win", "ctrl", "pause", "shift", "num lock", "caps lock", "scroll lock", "print screen"};

std::string edge_text(const std::string& key, bool pressed)
{
    return "key=" + key + " pressed=" + std::string(trace_bool(pressed));
}

bool is_trigger_modifier(std::string_view key)
{
    return key == "ctrl" || key == "alt";
}

} // namespace

bool passthrough_non_repeating_key(std::string_view key_name)
{
    const std::string key = model::normalize_key(key_name);
    return std::find(PASSTHROUGH_NON_REPEATING_KEYS.begin(), PASSTHROUGH_NON_REPEATING_KEYS.end(),
                     key) != PASSTHROUGH_NON_REPEATING_KEYS.end();
}

bool keyboard_passthrough_repeat_supported(std::string_view key_name)
{
    return model::hid_passthrough_key_supported(key_name) &&
           !passthrough_non_repeating_key(key_name);
}

KeyboardPassthroughHandler::KeyboardPassthroughHandler(KeyboardPassthrough& passthrough,
                                                       WinKeyState& win_state,
                                                       HookTriggerSink& engine,
                                                       const platform::Clock& clock,
                                                       Options options)
    : passthrough_(passthrough), echo_(options.echo), state_(passthrough.state()),
      win_state_(win_state), clock_(clock), tracer_(options.tracer),
      should_trace_(std::move(options.should_trace)),
      keys_pass_natively_(options.keys_pass_natively), engine_(engine)
{}

bool KeyboardPassthroughHandler::tracing(int vk, std::string_view key) const
{
    return tracer_.enabled() && should_trace_ && should_trace_(vk, key);
}

void KeyboardPassthroughHandler::trace_state(std::string message) const
{
    tracer_.trace_with_state(std::move(message));
}

void KeyboardPassthroughHandler::sleep_for(double seconds) const
{
    clock_.sleep_for(seconds);
}

bool KeyboardPassthroughHandler::handle_profile_signal_key_event(std::string_view key_name, bool)
{
    return model::normalize_key(key_name) == PROFILE_SIGNAL_KEY;
}

bool KeyboardPassthroughHandler::trigger_modifier_down_for_event(std::string_view modifier) const
{
    const std::string key = model::normalize_key(modifier);
    return is_trigger_modifier(key) && state_.keyboard_physical_key_down(key);
}

bool KeyboardPassthroughHandler::handle_keyboard_passthrough_event(std::string_view key_name,
                                                                   int vk_code, bool pressed,
                                                                   bool input_was_raw_owned)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    const bool traced = tracing(vk_code, key);
    if (traced) {
        trace_state("passthrough_enter vk=" + trace_vk(vk_code) + " " + edge_text(key, pressed));
    }
    if (handle_profile_signal_key_event(key, pressed)) {
        return true;
    }
    // The program's own text field has the focus: keys reach it natively.
    if (raw_ != nullptr && !raw_->raw_keyboard_owns_passthrough_input() &&
        raw_->refresh_text_input_passthrough_mode("passthrough")) {
        if (!pressed) {
            release_passthrough_key_before_native_bypass(key, "passthrough_text_input");
        }
        if (traced) {
            trace_state("passthrough_text_input_bypass " + edge_text(key, pressed));
        }
        return false;
    }
    if (rp_ != nullptr && rp_->rp_trigger_pipeline_enabled()) {
        return rp_->handle_rp_trigger_keyboard_event(key, vk_code, pressed, input_was_raw_owned);
    }
    // A key whose press went to the system natively is released there as well, whatever
    // happened in between (a board connected meanwhile).
    if (!pressed && forget_native_press(key)) {
        return false;
    }
    if (win_logic_ == nullptr || keys_pass_natively_) {
        // Without the Win-hold logic, or on a desktop that cannot hold Win back, Win and
        // everything typed while it is held go to the system unchanged: the one answer that can
        // never leave Win stuck, and never types Win a second time through the board.
        if (key == "win") {
            return false;
        }
        if (pressed && state_.keyboard_physical_key_down("win") &&
            state_.with_lock([&](const KeyboardPassthroughState::Sets& s) {
                return s.keyboard_passthrough_down.count(key) == 0;
            })) {
            std::lock_guard<std::mutex> guard(native_lock_);
            native_down_.insert(key);
            return false;
        }
    } else {
        if (key == "win") {
            return win_logic_->handle_classic_win_event(pressed);
        }
        if (const std::optional<bool> decided =
                win_logic_->handle_key_during_win_hold(key, pressed)) {
            return *decided;
        }
    }

    if (engine_.dispatch_keyboard_trigger_event(key, pressed)) {
        return true;
    }
    if (keys_pass_natively_) {
        if (traced) {
            trace_state("passthrough_native " + edge_text(key, pressed));
        }
        // A press that no trigger took has reached the target; its release goes there too (it
        // came back above). Any other release belongs to a press a trigger swallowed.
        if (pressed) {
            std::lock_guard<std::mutex> guard(native_lock_);
            native_down_.insert(key);
        }
        return !pressed;
    }
    if (pressed) {
        const std::vector<std::string> forwarded =
            engine_.flush_pending_modifiers_for_passthrough(key);
        if (!forwarded.empty()) {
            // The target must have seen the modifier before the key, across the board's USB
            // polling, or it types the bare key.
            sleep_for(hid_passthrough_modifier_settle_seconds);
            // The modifier's echo cannot reach the hook while this call holds it; it is judged
            // by when the system took it in, so the wait here does not age its announcement.
        }
    }
    if (traced) {
        trace_state("passthrough_send_key " + edge_text(key, pressed));
    }
    return send_keyboard_passthrough_event(key, pressed);
}

bool KeyboardPassthroughHandler::send_keyboard_passthrough_event(std::string_view key_name,
                                                                 bool pressed)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty() || !model::hid_passthrough_key_supported(key)) {
        return false;
    }
    struct Seen {
        bool suppressed = false;
        bool held = false;
    };
    const Seen seen = state_.with_lock([&](KeyboardPassthroughState::Sets& s) {
        if (!pressed) {
            s.win_combo_suppressed_until_keyup.erase(key);
        }
        return Seen{s.win_combo_suppressed_until_keyup.count(key) != 0,
                    s.keyboard_passthrough_down.count(key) != 0};
    });
    const bool traced = tracer_.enabled() && should_trace_ && should_trace_(0, key);
    if (pressed && seen.suppressed) {
        if (traced) {
            trace_state("passthrough_suppressed_until_keyup " + edge_text(key, pressed));
        }
        return true;
    }
    if (pressed && seen.held) {
        // The board holds the key from the first press to the physical release, so the
        // system's typing repeat is not reproduced.
        if (traced) {
            const bool macro_key = engine_.active_macro_blocks_key(key);
            trace_state(std::string(macro_key ? "passthrough_duplicate_macro_key_suppressed "
                                              : "passthrough_duplicate_keydown_ignored ") +
                        edge_text(key, pressed));
        }
        return true;
    }
    if (!pressed && !seen.held) {
        // A key whose press went to the system natively (no board, or the board refused it)
        // must be released there too, or it stays down for every window.
        if (forget_native_press(key)) {
            return false;
        }
        state_.with_lock(
            [&](KeyboardPassthroughState::Sets& s) { s.win_hold_passthrough_keys.erase(key); });
        if (traced) {
            trace_state("passthrough_duplicate_keyup_ignored " + edge_text(key, pressed));
        }
        return true;
    }
    if (engine_.active_macro_blocks_key(key)) {
        if (pressed) {
            passthrough_.release_passthrough_key_if_sent(key);
        } else {
            state_.with_lock([&](KeyboardPassthroughState::Sets& s) {
                s.keyboard_passthrough_down.erase(key);
                s.win_hold_passthrough_keys.erase(key);
                s.win_combo_suppressed_until_keyup.erase(key);
            });
        }
        return true;
    }
    if (!passthrough_.send_keyboard_passthrough_output(key, pressed)) {
        if (pressed) {
            std::lock_guard<std::mutex> guard(native_lock_);
            native_down_.insert(key);
        }
        return false;
    }
    if (pressed) {
        forget_native_press(key);
    }
    state_.with_lock([&](KeyboardPassthroughState::Sets& s) {
        if (pressed) {
            s.keyboard_passthrough_down.insert(key);
            const bool win_held = win_state_.win_key_down.load() ||
                                  win_state_.profile_win_latch_down.load() ||
                                  win_state_.win_passthrough_forwarded.load() ||
                                  win_state_.win_hotkey_mode() == WinHotkeyMode::passthrough;
            if (key != "win" && win_held) {
                s.win_hold_passthrough_keys.insert(key);
            }
        } else {
            s.keyboard_passthrough_down.erase(key);
            s.win_hold_passthrough_keys.erase(key);
            s.win_combo_suppressed_until_keyup.erase(key);
        }
    });
    if (traced) {
        trace_state("passthrough_hid_sent " + edge_text(key, pressed));
    }
    return true;
}

void KeyboardPassthroughHandler::note_native_key_edge(std::string_view key_name, bool pressed)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(native_lock_);
    if (pressed) {
        native_down_.insert(key);
    } else {
        native_down_.erase(key);
    }
}

void KeyboardPassthroughHandler::adopt_native_presses(const std::vector<std::string>& keys)
{
    // What the board holds is down in the system too, a macro's keys included: those are not
    // the user's presses, and their releases come back as the board's.
    const std::set<std::string> board_held =
        echo_ != nullptr ? echo_->board_held_keys() : std::set<std::string>{};
    std::vector<std::string> adopted;
    for (const std::string& name : keys) {
        const std::string key = model::normalize_key(name);
        if (key.empty() || board_held.count(key) != 0 ||
            state_.with_lock([&](const KeyboardPassthroughState::Sets& s) {
                // A press the hook saw (a trigger's, or a key passed through) is not the
                // system's alone.
                return s.keyboard_passthrough_down.count(key) != 0 ||
                       s.keyboard_physical_down.count(key) != 0;
            })) {
            continue;
        }
        std::lock_guard<std::mutex> guard(native_lock_);
        if (native_down_.insert(key).second) {
            adopted.push_back(key);
        }
    }
    if (!adopted.empty() && tracer_.enabled()) {
        std::string list;
        for (const std::string& key : adopted) {
            list += (list.empty() ? "" : ",") + key;
        }
        trace_state("passthrough_native_presses_adopted keys=" + list);
    }
}

bool KeyboardPassthroughHandler::forget_native_press(const std::string& key)
{
    std::lock_guard<std::mutex> guard(native_lock_);
    return native_down_.erase(key) != 0;
}

bool KeyboardPassthroughHandler::press_hid_passthrough_key(std::string_view key_name)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty() || !passthrough_.send_keyboard_passthrough_output(key, true)) {
        return false;
    }
    std::lock_guard<std::mutex> guard(hid_lock_);
    hid_passthrough_key_down_at_[key] = clock_.now();
    return true;
}

bool KeyboardPassthroughHandler::release_hid_passthrough_key(std::string_view key_name)
{
    const std::string key = model::normalize_key(key_name);
    double down_at = 0;
    std::set<std::string> modifiers;
    {
        std::lock_guard<std::mutex> guard(hid_lock_);
        auto it = hid_passthrough_key_down_at_.find(key);
        if (it == hid_passthrough_key_down_at_.end()) {
            return false;
        }
        down_at = it->second;
        hid_passthrough_key_down_at_.erase(it);
        if (hid_passthrough_key_down_at_.empty()) {
            modifiers.swap(hid_passthrough_modifier_release_pending_);
        }
    }
    // A press and release closer together than a USB poll or two reach some targets as
    // nothing at all.
    sleep_for(hid_passthrough_min_key_hold_seconds - (clock_.now() - down_at));
    passthrough_.send_keyboard_passthrough_output(key, false);
    for (const std::string& modifier : modifiers) {
        passthrough_.release_passthrough_key_if_sent(modifier);
    }
    return true;
}

bool KeyboardPassthroughHandler::defer_modifier_release_until_keys_up(const std::string& modifier)
{
    std::lock_guard<std::mutex> guard(hid_lock_);
    if (hid_passthrough_key_down_at_.empty()) {
        return false;
    }
    hid_passthrough_modifier_release_pending_.insert(modifier);
    return true;
}

bool KeyboardPassthroughHandler::release_passthrough_key_before_native_bypass(
    std::string_view key_name, std::string_view source)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    const bool stale = state_.with_lock([&](KeyboardPassthroughState::Sets& s) {
        if (s.keyboard_passthrough_down.count(key) == 0 || s.keyboard_physical_down.count(key)) {
            return false;
        }
        s.keyboard_passthrough_down.erase(key);
        s.win_hold_passthrough_keys.erase(key);
        return true;
    });
    if (!stale) {
        return false;
    }
    if (tracer_.enabled()) {
        trace_state("native_bypass_forwarded_keyup key=" + key + " source=" + std::string(source));
    }
    if (is_trigger_modifier(key)) {
        // Put the key back so the modifier logic sees the board holds it and releases it the
        // way it accounts for modifiers.
        state_.with_lock(
            [&](KeyboardPassthroughState::Sets& s) { s.keyboard_passthrough_down.insert(key); });
        passthrough_.release_passthrough_key_if_sent(key);
    } else {
        passthrough_.send_keyboard_passthrough_output(key, false);
    }
    return true;
}

void KeyboardPassthroughHandler::release_passthrough_keys_on_focus_loss(std::string_view source)
{
    std::vector<std::string> keys = state_.with_lock([&](KeyboardPassthroughState::Sets& s) {
        std::vector<std::string> plain;
        std::vector<std::string> modifiers;
        for (const std::string& key : s.keyboard_passthrough_down) {
            if (key == "win" || !model::hid_passthrough_key_supported(key)) {
                continue;
            }
            (is_trigger_modifier(key) ? modifiers : plain).push_back(key);
        }
        plain.insert(plain.end(), modifiers.begin(), modifiers.end());
        for (const std::string& key : plain) {
            s.win_combo_suppressed_until_keyup.insert(key);
        }
        return plain;
    });
    if (keys.empty()) {
        return;
    }
    std::set<std::string> key_set(keys.begin(), keys.end());
    if (tracer_.enabled()) {
        trace_state("focus_loss_passthrough_release source=" + std::string(source) +
                    " keys=" + trace_key_list(key_set) + " before");
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i != 0) {
            sleep_for(FOCUS_LOSS_RELEASE_SPACING_SECONDS);
        }
        passthrough_.release_passthrough_key_if_sent(keys[i]);
    }
    {
        std::lock_guard<std::mutex> guard(hid_lock_);
        for (const std::string& key : keys) {
            hid_passthrough_key_down_at_.erase(key);
            hid_passthrough_modifier_release_pending_.erase(key);
        }
    }
    state_.with_lock([&](KeyboardPassthroughState::Sets& s) {
        for (const std::string& key : keys) {
            s.keyboard_passthrough_down.erase(key);
            s.win_hold_passthrough_keys.erase(key);
        }
    });
    if (tracer_.enabled()) {
        trace_state("focus_loss_passthrough_release source=" + std::string(source) +
                    " keys=" + trace_key_list(key_set) + " after");
    }
}

void KeyboardPassthroughHandler::clear_keyboard_passthrough_state_for_emergency(
    std::string_view keep_key)
{
    const std::string keep = model::normalize_key(keep_key);
    const bool traced = tracer_.enabled();
    const std::string before = traced ? tracer_.state_text() : std::string();
    state_.with_lock([&](KeyboardPassthroughState::Sets& s) {
        const bool kept = !keep.empty() && s.keyboard_physical_down.count(keep) != 0;
        s.keyboard_passthrough_down.clear();
        s.keyboard_physical_repeat_suppressed_logged.clear();
        s.win_hold_passthrough_keys.clear();
        s.win_combo_suppressed_until_keyup.clear();
        s.keyboard_physical_down.clear();
        if (kept) {
            s.keyboard_physical_down.insert(keep);
        }
    });
    {
        std::lock_guard<std::mutex> guard(hid_lock_);
        hid_passthrough_key_down_at_.clear();
        hid_passthrough_modifier_release_pending_.clear();
    }
    // The trigger-modifier logic keeps its own account of held Ctrl/Alt; it is forgotten too.
    engine_.clear_trigger_modifier_physical_down();
    if (traced) {
        tracer_.trace("clear_keyboard_passthrough_state keep=" + keep + " before=" + before +
                      " after=" + tracer_.state_text());
    }
}

} // namespace qs::input
