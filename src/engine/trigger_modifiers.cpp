#include "engine/trigger_modifiers.h"

#include "model/key_names.h"

#include <algorithm>
#include <type_traits>

namespace qs::engine {

namespace {

using HoldState = ModifierHoldState;

bool forwarded_state(HoldState state)
{
    return state == HoldState::forwarded || state == HoldState::captured_forwarded;
}

bool held_back_state(HoldState state)
{
    return state == HoldState::pending || state == HoldState::captured_suppressed;
}

std::string trigger_modifier_of(const std::string& key_name)
{
    const std::string key = model::normalize_key(key_name);
    return key == "ctrl" || key == "alt" ? key : std::string();
}

} // namespace

TriggerModifiers::~TriggerModifiers() = default;

bool TriggerModifiers::still_down(const std::string& key) const
{
    return passthrough_.keyboard_physical_key_down(key);
}

bool TriggerModifiers::modifier_has_combos(const std::string& modifier) const
{
    const Callbacks& cb = callbacks_;
    return cb.combo_keys && !cb.combo_keys(modifier).empty();
}

bool TriggerModifiers::trigger_modifier_down_for_event(const std::string& modifier) const
{
    if (modifier != "ctrl" && modifier != "alt") {
        return false;
    }
    return passthrough_.keyboard_physical_key_down(modifier);
}

// --- input side -------------------------------------------------------------------------------

TriggerModifierAnswer TriggerModifiers::handle_trigger_modifier_event(const std::string& key_name,
                                                                      bool pressed)
{
    const std::string modifier = trigger_modifier_of(key_name);
    if (modifier.empty() || !modifier_has_combos(modifier)) {
        return TriggerModifierAnswer::none;
    }
    if (pressed && (keys_pass_natively_ || !core_.device.is_connected())) {
        // Without a board nothing could press the modifier at the target later, and a desktop
        // whose keys pass natively has already delivered it: it passes natively like every
        // other key (a combination still finds it physically held).
        return TriggerModifierAnswer::none;
    }
    std::set<std::string> preheld;
    if (pressed) {
        const std::set<std::string> keys = callbacks_.combo_keys(modifier);
        preheld = passthrough_.with_lock([&](const input::KeyboardPassthroughState::Sets& s) {
            std::set<std::string> held;
            for (const auto& key : keys) {
                if (s.keyboard_passthrough_down.count(key) != 0) {
                    held.insert(key);
                }
            }
            return held;
        });
    }
    passthrough_.with_lock([&](input::KeyboardPassthroughState::Sets& s) {
        if (pressed) {
            s.keyboard_physical_down.insert(modifier);
        } else {
            s.keyboard_physical_down.erase(modifier);
        }
    });
    if (pressed) {
        bool repeat = false;
        {
            std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
            modifier_physical_down_.insert(modifier);
            repeat = modifier_input_latched_.count(modifier) != 0;
            if (!repeat) {
                modifier_input_latched_.insert(modifier);
                modifier_output_neutralized_.erase(modifier);
                combo_modifier_owners_.erase(modifier);
                combo_preheld_trigger_keys_[modifier] = preheld;
            }
        }
        if (repeat) {
            core_.trace_state("trigger_modifier_repeat_suppressed modifier=" + modifier);
        } else {
            start_pending_modifier(modifier);
        }
        // The physical press never reaches the target; the board presses it when it is time.
        return TriggerModifierAnswer::suppress;
    }

    std::optional<HoldState> old_state;
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        modifier_physical_down_.erase(modifier);
        modifier_input_latched_.erase(modifier);
        auto it = modifier_hold_states_.find(modifier);
        if (it != modifier_hold_states_.end()) {
            old_state = it->second;
            modifier_hold_states_.erase(it);
        }
        cancel_modifier_hold_timer_locked(modifier);
    }
    stop_combo_macros_without_physical_hold(modifier);
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        combo_modifier_owners_.erase(modifier);
        combo_preheld_trigger_keys_.erase(modifier);
    }
    if (!old_state) {
        // Not held here (or the physical bookkeeping already dropped it): passthrough releases
        // whatever the board holds.
        return TriggerModifierAnswer::pass;
    }
    // The classic pipeline releases in every state: the board may hold the modifier.
    send_modifier_keyup(modifier);
    return TriggerModifierAnswer::suppress;
}

void TriggerModifiers::note_modifier_physical_event(const std::string& modifier, bool pressed)
{
    if (modifier != "ctrl" && modifier != "alt") {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    if (pressed) {
        modifier_physical_down_.insert(modifier);
        return;
    }
    modifier_physical_down_.erase(modifier);
    modifier_input_latched_.erase(modifier);
    modifier_release_barriers_.erase(modifier);
    cancel_modifier_hold_timer_locked(modifier);
    modifier_hold_states_.erase(modifier);
}

void TriggerModifiers::cancel_modifier_hold_timer_locked(const std::string& modifier)
{
    auto it = modifier_hold_timers_.find(modifier);
    if (it == modifier_hold_timers_.end()) {
        return;
    }
    core_.timers().cancel(it->second);
    modifier_hold_timers_.erase(it);
}

void TriggerModifiers::start_pending_modifier(const std::string& modifier)
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    if (modifier_hold_states_.count(modifier) != 0) {
        return;
    }
    modifier_hold_states_[modifier] = HoldState::pending;
    cancel_modifier_hold_timer_locked(modifier);
    const TimerQueue::TimerId id = core_.timers().schedule(
        modifier_hold_seconds, [this, modifier] { forward_pending_modifier(modifier); });
    if (id != 0) {
        modifier_hold_timers_[modifier] = id;
    }
}

void TriggerModifiers::forward_pending_modifier(const std::string& modifier)
{
    // Sends under the lock, so that a combination key arriving meanwhile sees either the
    // pending state or the forwarded one, never a press half done.
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    modifier_hold_timers_.erase(modifier);
    auto it = modifier_hold_states_.find(modifier);
    if (it == modifier_hold_states_.end() || it->second != HoldState::pending) {
        return;
    }
    if (!still_down(modifier)) {
        modifier_hold_states_.erase(it);
        return;
    }
    it->second = HoldState::forwarded;
    if (!send_modifier_keydown(modifier)) {
        auto again = modifier_hold_states_.find(modifier);
        if (again != modifier_hold_states_.end() && again->second == HoldState::forwarded) {
            modifier_hold_states_.erase(again);
        }
    }
}

MacroPtr TriggerModifiers::combo_macro_for_key_event(const std::string& key_name, bool pressed)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return nullptr;
    }
    const Callbacks& cb = callbacks_;
    if (!cb.combo_macro || !cb.trigger_pressed) {
        return nullptr;
    }
    if (!pressed) {
        for (const std::string modifier : {"ctrl", "alt"}) {
            MacroPtr macro = cb.combo_macro(modifier, key);
            if (macro && cb.trigger_pressed(macro_trigger_id(*macro))) {
                return macro;
            }
        }
        return nullptr;
    }
    std::vector<std::string> releases;
    MacroPtr found;
    std::string claimed_modifier;
    bool must_release = false;
    std::lock_guard<std::recursive_mutex> output(modifier_output_lock_);
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        for (const std::string modifier : {"ctrl", "alt"}) {
            auto state = modifier_hold_states_.find(modifier);
            if (state == modifier_hold_states_.end()) {
                continue;
            }
            if (!still_down(modifier)) {
                cancel_modifier_hold_timer_locked(modifier);
                modifier_hold_states_.erase(state);
                releases.push_back(modifier);
                continue;
            }
            const std::string reason = combo_trigger_block_reason(modifier, key);
            if (!reason.empty()) {
                core_.trace_state("combo_trigger_blocked modifier=" + modifier + " key=" + key +
                                  " reason=" + reason);
                break;
            }
            MacroPtr macro = cb.combo_macro(modifier, key);
            if (!macro) {
                continue;
            }
            found = macro;
            if (cb.trigger_pressed(macro_trigger_id(*macro))) {
                break;
            }
            cancel_modifier_hold_timer_locked(modifier);
            if (forwarded_state(state->second)) {
                state->second = HoldState::captured_forwarded;
                must_release = true;
            } else {
                state->second = HoldState::captured_suppressed;
            }
            combo_modifier_owners_.emplace(modifier, key);
            modifier_native_capture_active_.insert(modifier);
            claimed_modifier = modifier;
            break;
        }
    }
    for (const auto& modifier : releases) {
        send_modifier_keyup(modifier);
    }
    if (must_release && send_modifier_keyup(claimed_modifier)) {
        mark_modifier_release_barrier(claimed_modifier);
    }
    return found;
}

bool TriggerModifiers::active_combo_macro_uses_modifier(const std::string& modifier)
{
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        auto count = modifier_macro_capture_counts_.find(modifier);
        if ((count != modifier_macro_capture_counts_.end() && count->second > 0) ||
            modifier_native_capture_active_.count(modifier) != 0) {
            return true;
        }
    }
    const Callbacks& cb = callbacks_;
    return cb.pressed_combo_macros && !cb.pressed_combo_macros(modifier).empty();
}

std::vector<std::string>
TriggerModifiers::flush_pending_modifiers_for_passthrough(const std::string& key_name)
{
    const std::string key = model::normalize_key(key_name);
    const Callbacks& cb = callbacks_;
    std::vector<std::string> releases;
    std::vector<std::string> forwards;
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        for (const std::string modifier : {"ctrl", "alt"}) {
            auto state = modifier_hold_states_.find(modifier);
            if (state == modifier_hold_states_.end()) {
                continue;
            }
            if (held_back_state(state->second)) {
                if (!still_down(modifier)) {
                    cancel_modifier_hold_timer_locked(modifier);
                    modifier_hold_states_.erase(state);
                } else if (active_combo_macro_uses_modifier(modifier) ||
                           (cb.combo_macro && cb.combo_macro(modifier, key))) {
                    continue;
                } else {
                    cancel_modifier_hold_timer_locked(modifier);
                    state->second = HoldState::forwarded;
                    forwards.push_back(modifier);
                }
            } else if (forwarded_state(state->second)) {
                if (active_combo_macro_uses_modifier(modifier)) {
                    state->second = HoldState::captured_suppressed;
                    releases.push_back(modifier);
                } else if (!still_down(modifier)) {
                    modifier_hold_states_.erase(state);
                    releases.push_back(modifier);
                }
            }
        }
    }
    for (const auto& modifier : releases) {
        send_modifier_keyup(modifier);
    }
    std::vector<std::string> sent;
    for (const auto& modifier : forwards) {
        if (send_modifier_keydown(modifier)) {
            sent.push_back(modifier);
            continue;
        }
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        auto state = modifier_hold_states_.find(modifier);
        if (state != modifier_hold_states_.end() && state->second == HoldState::forwarded) {
            modifier_hold_states_.erase(state);
        }
    }
    return sent;
}

void TriggerModifiers::stop_combo_macros_without_physical_hold(const std::string& modifier)
{
    const Callbacks& cb = callbacks_;
    if (!cb.pressed_combo_macros || !cb.handle_key_up) {
        return;
    }
    for (const MacroPtr& macro : cb.pressed_combo_macros(modifier)) {
        bool held = true;
        for (const auto& key : macro_trigger_input_keys(*macro)) {
            held = held && still_down(key);
        }
        if (!held) {
            cb.handle_key_up(macro);
        }
    }
}

// --- dispatch side ----------------------------------------------------------------------------

std::string TriggerModifiers::combo_trigger_block_reason(const std::string& modifier,
                                                         const std::string& key)
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    auto owner = combo_modifier_owners_.find(modifier);
    if (owner != combo_modifier_owners_.end() && owner->second != key) {
        return "owner:" + owner->second;
    }
    auto preheld = combo_preheld_trigger_keys_.find(modifier);
    if (preheld != combo_preheld_trigger_keys_.end() && preheld->second.count(key) != 0) {
        return "preheld";
    }
    return {};
}

void TriggerModifiers::claim_combo_modifier_owner(const std::string& modifier,
                                                  const std::string& key)
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    combo_modifier_owners_.emplace(modifier, key);
}

bool TriggerModifiers::combo_owner_holds_macro(const model::MacroModel& macro)
{
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (modifier.empty()) {
        return false;
    }
    const std::string key = model::normalize_key(macro.trigger_key);
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        auto owner = combo_modifier_owners_.find(modifier);
        if (owner == combo_modifier_owners_.end() || owner->second != key) {
            return false;
        }
    }
    return still_down(modifier) && still_down(key);
}

void TriggerModifiers::suppress_macro_trigger_passthrough(const model::MacroModel& macro)
{
    std::lock_guard<std::recursive_mutex> output(modifier_output_lock_);
    {
        for (const auto& key : macro_trigger_input_keys(macro)) {
            output_.release_passthrough_key_if_sent(key);
        }
    }
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (modifier.empty()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    auto state = modifier_hold_states_.find(modifier);
    if (state != modifier_hold_states_.end() && forwarded_state(state->second)) {
        state->second = HoldState::captured_suppressed;
    }
}

std::optional<CaptureToken>
TriggerModifiers::reserve_trigger_modifier_capture(const model::MacroModel& macro)
{
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (modifier.empty()) {
        return std::nullopt;
    }
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    modifier_native_capture_active_.insert(modifier);
    ++modifier_macro_capture_counts_[modifier];
    return CaptureToken{modifier, modifier_capture_generation_};
}

void TriggerModifiers::cut_trigger_modifier_for_macro(const model::MacroModel& macro)
{
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (modifier.empty()) {
        return;
    }
    std::lock_guard<std::recursive_mutex> output(modifier_output_lock_);
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        if (modifier_output_neutralized_.count(modifier) != 0) {
            return;
        }
        const bool board_holds =
            passthrough_.with_lock([&](const input::KeyboardPassthroughState::Sets& s) {
                return s.keyboard_passthrough_down.count(modifier) != 0;
            });
        if (!board_holds) {
            modifier_output_neutralized_.insert(modifier);
            return;
        }
    }
    if (send_modifier_keyup(modifier)) {
        mark_modifier_release_barrier(modifier);
    }
}

void TriggerModifiers::rearm_trigger_modifier_after_combo_release(const model::MacroModel& macro)
{
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (modifier.empty()) {
        return;
    }
    const std::string key = model::normalize_key(macro.trigger_key);
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    auto owner = combo_modifier_owners_.find(modifier);
    if (owner != combo_modifier_owners_.end() && owner->second == key) {
        combo_modifier_owners_.erase(owner);
    }
}

// --- runner side ------------------------------------------------------------------------------

ModifierRestore
TriggerModifiers::neutralize_trigger_modifier(const model::MacroModel& macro,
                                              const std::optional<CaptureToken>& token)
{
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (modifier.empty()) {
        return {};
    }
    std::optional<CaptureToken> held = token;
    if (!held) {
        held = reserve_trigger_modifier_capture(macro);
    }
    bool current = false;
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        auto count = modifier_macro_capture_counts_.find(modifier);
        current = held && held->first == modifier && held->second == modifier_capture_generation_ &&
                  count != modifier_macro_capture_counts_.end() && count->second > 0;
    }
    // A capture voided by a reset is not cut: the reset already gave the modifier back.
    if (current) {
        cut_trigger_modifier_for_macro(macro);
    }
    return ModifierRestore{held};
}

void TriggerModifiers::restore_trigger_modifier(const ModifierRestore& restore)
{
    restore_capture_token(restore.token);
}

void TriggerModifiers::restore_capture_token(const std::optional<CaptureToken>& token)
{
    if (!token) {
        return;
    }
    const std::string modifier = token->first;
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        if (token->second != modifier_capture_generation_) {
            // Reserved before a reset: the reset already gave this capture back.
            return;
        }
        auto count = modifier_macro_capture_counts_.find(modifier);
        if (count == modifier_macro_capture_counts_.end()) {
            return;
        }
        if (--count->second > 0) {
            return;
        }
        modifier_macro_capture_counts_.erase(count);
        modifier_native_capture_active_.erase(modifier);
        if (!still_down(modifier)) {
            modifier_output_neutralized_.erase(modifier);
            modifier_hold_states_.erase(modifier);
            passthrough_.with_lock([&](input::KeyboardPassthroughState::Sets& s) {
                s.keyboard_passthrough_down.erase(modifier);
            });
            return;
        }
    }
    repress_captured_modifier(modifier);
}

void TriggerModifiers::repress_captured_modifier(const std::string& modifier)
{
    // The press and its bookkeeping are one step for everyone else: a combination key that
    // claims the modifier meanwhile must find it either not pressed or pressed and known to
    // be, or the target would see the macro's output with the modifier held.
    std::lock_guard<std::recursive_mutex> output(modifier_output_lock_);
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        if (modifier_native_capture_active_.count(modifier) != 0) {
            // A combination claimed it again before this press: it stays released.
            return;
        }
        // Pressed anew and forwarded by its hold-back meanwhile: the board holds it already. A
        // second press would change nothing there and give no echo, and the echo expected for
        // it would make the board's release, when the user lets go, pass for the user's own.
        const auto hold = modifier_hold_states_.find(modifier);
        if (hold != modifier_hold_states_.end() && hold->second == HoldState::forwarded &&
            passthrough_.with_lock([&](const input::KeyboardPassthroughState::Sets& s) {
                return s.keyboard_passthrough_down.count(modifier) != 0;
            })) {
            return;
        }
    }
    const bool pressed = send_modifier_keydown(modifier);
    bool undo = false;
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        if (pressed && still_down(modifier)) {
            modifier_hold_states_[modifier] = HoldState::forwarded;
        } else {
            modifier_hold_states_.erase(modifier);
            undo = pressed;
        }
    }
    if (undo) {
        // The user let go while the press went out: take it back at once.
        passthrough_.with_lock([&](input::KeyboardPassthroughState::Sets& s) {
            s.keyboard_passthrough_down.erase(modifier);
        });
        send_modifier_keyup(modifier, true, true);
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        modifier_output_neutralized_.erase(modifier);
    }
}

void TriggerModifiers::wait_trigger_modifier_release_barrier(const model::MacroModel& macro,
                                                             const StopSignal* stop,
                                                             Generation generation)
{
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (modifier.empty()) {
        return;
    }
    for (;;) {
        double barrier = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
            auto it = modifier_release_barriers_.find(modifier);
            if (it == modifier_release_barriers_.end()) {
                return;
            }
            barrier = it->second;
            if (core_.now() >= barrier) {
                modifier_release_barriers_.erase(it);
                return;
            }
        }
        if (core_.should_stop(stop, generation)) {
            return;
        }
        core_.sleep_for(std::min(0.004, barrier - core_.now()));
    }
}

void TriggerModifiers::neutralize_trigger_modifier_before_action(const model::MacroModel& macro,
                                                                 const model::ActionModel& action,
                                                                 const StopSignal* stop,
                                                                 Generation generation)
{
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (modifier.empty()) {
        return;
    }
    const bool key_action = action.action_type == model::ActionType::key_down ||
                            action.action_type == model::ActionType::key_up ||
                            action.action_type == model::ActionType::key_tap;
    if (key_action && model::normalize_key(action.key) == modifier) {
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        if (modifier_output_neutralized_.count(modifier) != 0) {
            return;
        }
    }
    if (!send_modifier_keyup(modifier)) {
        return;
    }
    core_.sleep_until_or_stop(core_.now() + MODIFIER_NEUTRALIZE_PAUSE_SECONDS, stop, generation);
}

// --- output primitives ------------------------------------------------------------------------

bool TriggerModifiers::send_modifier_keydown(const std::string& modifier)
{
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        modifier_output_neutralized_.erase(modifier);
    }
    // Where keys pass natively the target has seen the user's modifier all along: pressing it
    // again through the board would leave the board holding a key the user holds.
    if (keys_pass_natively_ || !output_.send_keyboard_passthrough_output(modifier, true)) {
        return false;
    }
    passthrough_.with_lock([&](input::KeyboardPassthroughState::Sets& s) {
        s.keyboard_passthrough_down.insert(modifier);
    });
    return true;
}

bool TriggerModifiers::send_modifier_keyup(const std::string& modifier,
                                           std::optional<bool> output_was_down, bool force_native)
{
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        if (modifier_output_neutralized_.count(modifier) != 0 && !force_native) {
            core_.trace_state("modifier_keyup_duplicate_suppressed modifier=" + modifier);
            return false;
        }
        modifier_output_neutralized_.insert(modifier);
    }
    const bool board_holds =
        output_was_down.value_or(false) ||
        passthrough_.with_lock([&](const input::KeyboardPassthroughState::Sets& s) {
            return s.keyboard_passthrough_down.count(modifier) != 0;
        });
    // A release of a modifier the board does not hold changes nothing at the target, but its
    // announced echo would wait for a key-up that never comes and could swallow the user's
    // own release of that modifier as board output. The target already sees it released.
    if (!board_holds && !force_native) {
        return false;
    }
    const bool sent = output_.send_keyboard_passthrough_output(modifier, false);
    if (!sent) {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        modifier_output_neutralized_.erase(modifier);
        return false;
    }
    passthrough_.with_lock([&](input::KeyboardPassthroughState::Sets& s) {
        s.keyboard_passthrough_down.erase(modifier);
    });
    return true;
}

void TriggerModifiers::mark_modifier_release_barrier(const std::string& modifier, double seconds)
{
    const double until = core_.now() + std::max(0.0, seconds);
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    double& barrier = modifier_release_barriers_[modifier];
    barrier = std::max(barrier, until);
}

// --- reset ------------------------------------------------------------------------------------

void TriggerModifiers::clear_modifier_hold_states(bool keep_running_captures)
{
    std::set<std::string> captured;
    std::set<std::string> forwarded;
    {
        std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
        std::set<std::string> kept;
        if (keep_running_captures) {
            for (const auto& [modifier, count] : modifier_macro_capture_counts_) {
                if (count > 0) {
                    kept.insert(modifier);
                }
            }
        }
        const auto reset = [&kept](auto& container) {
            std::erase_if(container, [&kept](const auto& entry) {
                if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::string>) {
                    return kept.count(entry) == 0;
                } else {
                    return kept.count(entry.first) == 0;
                }
            });
        };
        for (const auto& [modifier, id] : modifier_hold_timers_) {
            if (kept.count(modifier) == 0) {
                core_.timers().cancel(id);
            }
        }
        for (const auto& modifier : modifier_native_capture_active_) {
            if (kept.count(modifier) == 0) {
                captured.insert(modifier);
            }
        }
        for (const auto& [modifier, state] : modifier_hold_states_) {
            if (forwarded_state(state) && captured.count(modifier) == 0 &&
                kept.count(modifier) == 0) {
                forwarded.insert(modifier);
            }
        }
        reset(modifier_hold_states_);
        reset(modifier_hold_timers_);
        reset(modifier_input_latched_);
        reset(modifier_output_neutralized_);
        reset(modifier_native_capture_active_);
        reset(modifier_macro_capture_counts_);
        reset(combo_modifier_owners_);
        reset(combo_preheld_trigger_keys_);
        reset(modifier_release_barriers_);
        if (kept.empty()) {
            ++modifier_capture_generation_;
        }
    }
    for (const auto& modifier : forwarded) {
        send_modifier_keyup(modifier);
    }
    for (const auto& modifier : captured) {
        if (still_down(modifier)) {
            repress_captured_modifier(modifier);
        }
    }
}

int TriggerModifiers::modifier_macro_capture_count(const std::string& modifier) const
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    auto it = modifier_macro_capture_counts_.find(modifier);
    return it == modifier_macro_capture_counts_.end() ? 0 : it->second;
}

void TriggerModifiers::clear_modifier_physical_down()
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    modifier_physical_down_.clear();
}

std::set<std::string> TriggerModifiers::modifier_physical_down() const
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    return modifier_physical_down_;
}

} // namespace qs::engine
