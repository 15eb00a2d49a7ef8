#include "input/trigger_key_index.h"

#include "model/key_names.h"

namespace qs::input {

void TriggerKeyIndex::rebuild(
    const std::set<std::string>& plain_keys,
    const std::map<std::string, std::set<std::string>>& combo_trigger_keys)
{
    auto tables = std::make_shared<Tables>();
    for (const std::string& key : plain_keys) {
        std::string name = model::normalize_key(key);
        if (!name.empty()) {
            tables->plain_keys.insert(std::move(name));
        }
    }
    for (const auto& [modifier, keys] : combo_trigger_keys) {
        const std::string mod = model::normalize_trigger_modifier(modifier);
        if (mod.empty()) {
            continue;
        }
        bool used = false;
        for (const std::string& key : keys) {
            std::string name = model::normalize_key(key);
            if (!name.empty()) {
                tables->combo_keys.insert(std::move(name));
                used = true;
            }
        }
        if (used) {
            tables->combo_modifiers.insert(mod);
        }
    }
    std::shared_ptr<const Tables> fresh = std::move(tables);
    std::lock_guard<std::mutex> guard(tables_lock_);
    tables_.swap(fresh);
    // The old table is freed after the lock is released (fresh outlives guard); a reader still
    // using it holds a reference of its own.
}

std::shared_ptr<const TriggerKeyIndex::Tables> TriggerKeyIndex::current() const
{
    std::lock_guard<std::mutex> guard(tables_lock_);
    return tables_;
}

bool TriggerKeyIndex::keyboard_key_is_configured_trigger(std::string_view key_name) const
{
    const std::string name = model::normalize_key(key_name);
    if (name.empty()) {
        return false;
    }
    const std::shared_ptr<const Tables> tables = current();
    if (tables->plain_keys.count(name) != 0 || tables->combo_keys.count(name) != 0) {
        return true;
    }
    return (name == "ctrl" || name == "alt") && tables->combo_modifiers.count(name) != 0;
}

} // namespace qs::input
