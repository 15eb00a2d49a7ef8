#pragma once

#include "model/macro_model.h"
#include "model/macro_store.h"

#include <vector>

namespace qs::model {

// What the engine arms: for each mapping of the active profile, in mapping order, a copy of the
// mapped macro whose trigger key is the normalised mapping key. A macro mapped to two keys gives
// two copies; a mapping whose macro no longer exists gives none. The trigger key stored in the
// macro itself plays no part.
std::vector<MacroModel> active_profile_macros(const AppData& data);

} // namespace qs::model
