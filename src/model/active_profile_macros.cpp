#include "model/active_profile_macros.h"

#include "model/key_names.h"

#include <algorithm>

namespace qs::model {

std::vector<MacroModel> active_profile_macros(const AppData& data)
{
    std::vector<MacroModel> armed;
    const auto active =
        std::find_if(data.profiles.begin(), data.profiles.end(),
                     [&](const ProfileModel& p) { return p.id == data.active_profile_id; });
    if (active == data.profiles.end()) {
        return armed;
    }
    for (const auto& mapping : active->mappings) {
        const std::string& macro_id =
            mapping.second; // named: clang 14 lambdas cannot capture a binding
        const auto macro = std::find_if(data.macros.begin(), data.macros.end(),
                                        [&](const MacroModel& m) { return m.id == macro_id; });
        if (macro != data.macros.end()) {
            MacroModel copy = *macro;
            copy.trigger_key = normalize_key(mapping.first);
            armed.push_back(std::move(copy));
        }
    }
    return armed;
}

} // namespace qs::model
