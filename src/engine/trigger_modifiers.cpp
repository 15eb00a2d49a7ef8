#include "engine/trigger_modifiers.h"

#include "model/key_names.h"

namespace qs::engine {

bool TriggerModifiers::trigger_modifier_down_for_event(const std::string& modifier) const
{
    if (modifier != "ctrl" && modifier != "alt") {
        return false;
    }
    return passthrough_.keyboard_physical_key_down(modifier);
}

std::string TriggerModifiers::combo_trigger_block_reason(const std::string& modifier,
                                                         const std::string& key)
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    auto owner = combo_modifier_owners_.find(modifier);
    if (owner != combo_modifier_owners_.end() && owner->second != key) {
        return "owner:" + owner->second;
    }
    return {};
}

void TriggerModifiers::claim_combo_modifier_owner(const std::string& modifier,
                                                  const std::string& key)
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    combo_modifier_owners_.emplace(modifier, key);
}

bool TriggerModifiers::combo_owner_holds_macro(const model::MacroModel&)
{
    return false;
}

void TriggerModifiers::suppress_macro_trigger_passthrough(const model::MacroModel&) {}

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

void TriggerModifiers::cut_trigger_modifier_for_macro(const model::MacroModel&) {}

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
    return ModifierRestore{held, modifier};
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
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    if (token->second != modifier_capture_generation_) {
        // Reserved before a reset: the reset already forgot this capture.
        return;
    }
    auto count = modifier_macro_capture_counts_.find(token->first);
    if (count == modifier_macro_capture_counts_.end()) {
        return;
    }
    if (--count->second > 0) {
        return;
    }
    modifier_macro_capture_counts_.erase(count);
    modifier_native_capture_active_.erase(token->first);
}

void TriggerModifiers::wait_trigger_modifier_release_barrier(const model::MacroModel&,
                                                             const StopSignal*, Generation)
{}

void TriggerModifiers::neutralize_trigger_modifier_before_action(const model::MacroModel&,
                                                                 const model::ActionModel&,
                                                                 const StopSignal*, Generation)
{}

void TriggerModifiers::clear_modifier_hold_states()
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    modifier_native_capture_active_.clear();
    modifier_macro_capture_counts_.clear();
    combo_modifier_owners_.clear();
    ++modifier_capture_generation_;
}

std::uint64_t TriggerModifiers::modifier_capture_generation() const
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    return modifier_capture_generation_;
}

int TriggerModifiers::modifier_macro_capture_count(const std::string& modifier) const
{
    std::lock_guard<std::recursive_mutex> guard(modifier_hold_lock_);
    auto it = modifier_macro_capture_counts_.find(modifier);
    return it == modifier_macro_capture_counts_.end() ? 0 : it->second;
}

} // namespace qs::engine
