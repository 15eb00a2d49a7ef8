#pragma once

#include "model/app_paths.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qs::model {

// Where the update check looks unless data/advanced.json or QUILLSTREAM_UPDATE_URL says
// otherwise.
inline constexpr const char* DEFAULT_UPDATE_MANIFEST_URL =
    "https://updates.quillstream.app/quillstream/version.json";

// Typed options kept in "data/advanced.json", beside the settings: values an organisation or a
// test sets once and users never see. The file is optional and only read; unknown keys are
// ignored, and a value of the wrong type keeps the default with a warning. Switches take the
// JSON booleans true and false only: the file has no older copies written with other values to
// honour, and reading "false", "off" or 0 as a truth value would switch a safeguard the wrong
// way without a word. An update address that is not HTTPS is kept (the update check refuses
// it) but warned about here, where the file is read.
struct AdvancedOptions {
    // HTTPS address of the update manifest.
    std::string update_manifest_url = DEFAULT_UPDATE_MANIFEST_URL;
    // Re-installs a low-level hook that Windows removed without notice.
    bool hook_health_watchdog = true;
    // Sleeps macro delays with the system's finest timer instead of its default 15.6 ms tick.
    bool precise_waits = true;
    // About once a second, while no macro runs, releases keys the board holds for nobody.
    bool stuck_key_sync = true;

    bool operator==(const AdvancedOptions&) const = default;
};

AdvancedOptions advanced_options_from_json(const nlohmann::ordered_json& data,
                                           std::vector<std::string>* warnings = nullptr);

// Never fails: a missing file gives the defaults silently, an unreadable one the defaults with a
// warning.
AdvancedOptions load_advanced_options(const AppPaths& paths,
                                      std::vector<std::string>* warnings = nullptr);

} // namespace qs::model
