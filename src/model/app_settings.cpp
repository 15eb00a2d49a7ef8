#include "model/app_settings.h"

#include "model/atomic_file.h"
#include "model/json_fields.h"
#include "model/json_truth.h"
#include "model/kept_copy.h"
#include "model/macro_store.h"

#include <system_error>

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

AppSettingsLoad load_app_settings_checked(const AppPaths& paths)
{
    AppSettingsLoad result;
    const auto file = paths.app_settings_file();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return result; // a first start: the defaults are what the user has
    }
    std::string why;
    const auto raw = MacroStore::read_app_data_file(file, &why);
    if (raw && raw->is_object()) {
        result.settings = app_settings_from_json(*raw);
        return result;
    }
    result.unreadable = true;
    result.problem = raw ? "'" + path_to_utf8(file) + "' holds " + describe_json_value(*raw) +
                               ", not a settings object"
                         : why;
    if (const auto size = std::filesystem::file_size(file, ec); !ec && size == 0) {
        return result; // nothing in it worth keeping
    }
    if (auto kept = keep_copy_aside(file, paths.app_data_dir(), "settings.unreadable",
                                    &result.keep_error)) {
        result.kept = kept->path;
    }
    return result;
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
