#pragma once

#include "model/app_paths.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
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

// The settings as read at start, and what became of a settings file that could not be read.
struct AppSettingsLoad {
    AppSettings settings;
    // The file is there but is not a settings object (damaged, cut short, not JSON): the
    // defaults stand in for values the user chose, so nothing that acts on them outside the
    // program (the autostart task) should follow them until the user saves the settings.
    bool unreadable = false;
    std::string problem;                       // why, one English line
    std::optional<std::filesystem::path> kept; // the copy kept of the damaged file
    std::string keep_error;                    // why no copy could be kept, when it could not
};

// Never fails: any read or parse problem gives the defaults, and an existing file that does not
// give a settings object is copied aside as "settings.unreadable.json" (it stays in place too,
// until the next save of the settings replaces it).
AppSettingsLoad load_app_settings_checked(const AppPaths& paths);
// The settings alone, without keeping anything aside.
AppSettings load_app_settings(const AppPaths& paths);
// Writes exactly the known keys, atomically; false with the reason when the write fails.
bool save_app_settings(const AppPaths& paths, const AppSettings& settings,
                       std::string* error = nullptr);

} // namespace qs::model
