#include "input/keyboard_passthrough_state.h"

#include "model/key_names.h"

namespace qs::input {

KeyboardPassthroughState::Sets KeyboardPassthroughState::snapshot() const
{
    return with_lock([](const Sets& sets) { return sets; });
}

bool KeyboardPassthroughState::keyboard_physical_key_down(std::string_view key_name) const
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    return with_lock([&](const Sets& sets) { return sets.keyboard_physical_down.count(key) != 0; });
}

} // namespace qs::input
