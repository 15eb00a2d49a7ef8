#include "model/advanced_options.h"

#include "model/atomic_file.h"
#include "model/json_fields.h"
#include "model/json_reader.h"

#include <system_error>

namespace qs::model {

namespace {

void warn(std::vector<std::string>* warnings, std::string text)
{
    if (warnings != nullptr) {
        warnings->push_back(std::move(text));
    }
}

bool starts_with_https(const std::string& url)
{
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

AdvancedOptions advanced_options_from_json(const nlohmann::ordered_json& data,
                                           std::vector<std::string>* warnings)
{
    AdvancedOptions options;
    if (!data.is_object()) {
        warn(warnings, "advanced.json: not a JSON object, defaults used");
        return options;
    }
    if (const auto it = data.find("update_manifest_url"); it != data.end()) {
        if (it->is_string() && !it->get<std::string>().empty()) {
            options.update_manifest_url = it->get<std::string>();
            if (!starts_with_https(options.update_manifest_url)) {
                warn(warnings, "advanced.json: \"update_manifest_url\" is not an https:// "
                               "address; the update check will refuse it");
            }
        } else {
            warn(warnings, "advanced.json: \"update_manifest_url\" must be a non-empty text, "
                           "the default is used");
        }
    }
    const std::pair<const char*, bool AdvancedOptions::*> switches[] = {
        {"hook_health_watchdog", &AdvancedOptions::hook_health_watchdog},
        {"precise_waits", &AdvancedOptions::precise_waits},
        {"stuck_key_sync", &AdvancedOptions::stuck_key_sync},
    };
    for (const auto& [key, field] : switches) {
        if (const auto it = data.find(key); it != data.end()) {
            if (it->is_boolean()) {
                options.*field = it->get<bool>();
            } else {
                warn(warnings, "advanced.json: \"" + std::string(key) + "\" is " +
                                   describe_json_value(*it) + ", not true or false; the default (" +
                                   (options.*field ? "true" : "false") + ") is used");
            }
        }
    }
    return options;
}

AdvancedOptions load_advanced_options(const AppPaths& paths, std::vector<std::string>* warnings)
{
    const auto file = paths.advanced_options_file();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return {};
    }
    std::string error;
    const auto text = AtomicFile::read(file, &error);
    if (!text) {
        warn(warnings, "advanced.json: cannot be read (" + error + "), defaults used");
        return {};
    }
    std::string_view body = *text;
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }
    const auto parsed = parse_json_bounded(body, &error);
    if (!parsed) {
        warn(warnings, "advanced.json: " + error + ", defaults used");
        return {};
    }
    return advanced_options_from_json(*parsed, warnings);
}

} // namespace qs::model
