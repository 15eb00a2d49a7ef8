#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace qs::input {

// Which keys the active profile uses as keyboard triggers, as the hook path needs to know it.
// The engine rebuilds it from its trigger tables whenever they change; the hook threads read it.
// A rebuild swaps in a fresh immutable table, so a reader never waits on a rebuild in progress.
class TriggerKeyIndex {
public:
    // plain_keys: keys of the triggers without modifier. combo_trigger_keys: "ctrl" and "alt"
    // to the keys that have a combination trigger with that modifier. Names are normalised
    // here, so the caller may hand over stored spellings.
    void rebuild(const std::set<std::string>& plain_keys,
                 const std::map<std::string, std::set<std::string>>& combo_trigger_keys);

    // True when the normalised name is a plain trigger key, the key of any Ctrl or Alt
    // combination trigger, or "ctrl"/"alt" while a combination trigger uses that modifier.
    bool keyboard_key_is_configured_trigger(std::string_view key_name) const;

private:
    struct Tables {
        std::set<std::string, std::less<>> plain_keys;
        std::set<std::string, std::less<>> combo_keys;
        std::set<std::string, std::less<>> combo_modifiers;
    };

    std::shared_ptr<const Tables> current() const;

    mutable std::mutex tables_lock_;
    std::shared_ptr<const Tables> tables_ = std::make_shared<const Tables>();
};

} // namespace qs::input
