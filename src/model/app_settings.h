#pragma once

#include "model/app_paths.h"

#include <nlohmann/json.hpp>

#include <string>

namespace qs::model {

// Application settings, stored in "data/settings.json".
struct AppSettings {
    bool windows_startup_enabled = true;
    bool debug_logging_enabled = true;

    bool operator==(const AppSettings&) const = default;
};

inline constexpr AppSettings DEFAULT_APP_SETTINGS{};

// Each known key present in a stored object takes the truth value of what is stored there;
// anything else (missing keys, a non-object, unparsable JSON) keeps the defaults.
AppSettings app_settings_from_json(const nlohmann::ordered_json& data);
nlohmann::ordered_json app_settings_to_json(const AppSettings& settings);

// Never fails: any read or parse problem gives the defaults.
AppSettings load_app_settings(const AppPaths& paths);
// Writes exactly the known keys, atomically; false with the reason when the write fails.
bool save_app_settings(const AppPaths& paths, const AppSettings& settings,
                       std::string* error = nullptr);

} // namespace qs::model
