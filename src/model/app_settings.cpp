#include "model/app_settings.h"

#include "model/json_truth.h"
#include "model/macro_store.h"

namespace qs::model {

AppSettings app_settings_from_json(const nlohmann::ordered_json& data)
{
    AppSettings settings = DEFAULT_APP_SETTINGS;
    if (!data.is_object()) {
        return settings;
    }
    if (const auto it = data.find("windows_startup_enabled"); it != data.end()) {
        settings.windows_startup_enabled = json_truth(*it);
    }
    if (const auto it = data.find("debug_logging_enabled"); it != data.end()) {
        settings.debug_logging_enabled = json_truth(*it);
    }
    return settings;
}

nlohmann::ordered_json app_settings_to_json(const AppSettings& settings)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["windows_startup_enabled"] = settings.windows_startup_enabled;
    out["debug_logging_enabled"] = settings.debug_logging_enabled;
    return out;
}

AppSettings load_app_settings(const AppPaths& paths)
{
    const auto raw = MacroStore::read_app_data_file(paths.app_settings_file());
    return raw ? app_settings_from_json(*raw) : DEFAULT_APP_SETTINGS;
}

bool save_app_settings(const AppPaths& paths, const AppSettings& settings, std::string* error)
{
    // The atomic write creates the data folder when it is missing.
    return MacroStore::write_json_atomic(paths.app_settings_file(), app_settings_to_json(settings),
                                         error);
}

} // namespace qs::model
