#pragma once

namespace qs::model {

// The version this build is, as the update check compares it and the settings show it.
inline constexpr const char* APP_VERSION = "1.0.2";

} // namespace qs::model
