#include "model/advanced_options.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(AdvancedOptions, OptionalFileWithTypedValues)
{
    struct Case {
        const char* text; // nullptr: no file
        std::string url;
        bool warns;
    };
    const std::string fallback = qs::model::DEFAULT_UPDATE_MANIFEST_URL;
    const Case cases[] = {
        {nullptr, fallback, false},
        {R"({"update_manifest_url": "https://nas.local/quillstream/version.json"})",
         "https://nas.local/quillstream/version.json", false},
        {"\xEF\xBB\xBF{\"other\": 1}", fallback, false},
        {R"({"update_manifest_url": 5})", fallback, true},
        {R"({"update_manifest_url": ""})", fallback, true},
        {"[1, 2]", fallback, true},
        {"{not json", fallback, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        qs::support::TempDir root("qs-advanced");
        qs::model::AppPaths paths;
        paths.app_root = root.path();
        if (c.text != nullptr) {
            qs::support::write_bytes(paths.advanced_options_file(), c.text);
        }
        std::vector<std::string> warnings;
        const auto options = qs::model::load_advanced_options(paths, &warnings);
        EXPECT_EQ(options.update_manifest_url, c.url);
        EXPECT_EQ(!warnings.empty(), c.warns);
        for (const auto& w : warnings) {
            EXPECT_EQ(w.rfind("advanced.json: ", 0), 0u) << w;
        }
    }
    EXPECT_TRUE(std::string(qs::model::DEFAULT_UPDATE_MANIFEST_URL).starts_with("https://"));
    EXPECT_TRUE(
        std::string(qs::model::DEFAULT_UPDATE_MANIFEST_URL).ends_with("/quillstream/version.json"));
}

// The three safeguards are on unless switched off, read with the data files' truth value.
TEST(AdvancedOptions, SafeguardSwitches)
{
    struct Case {
        const char* text;
        bool watchdog, precise, sync;
    };
    const Case cases[] = {
        {"{}", true, true, true},
        {R"({"hook_health_watchdog": false})", false, true, true},
        {R"({"precise_waits": 0, "stuck_key_sync": ""})", true, false, false},
        {R"({"stuck_key_sync": null, "hook_health_watchdog": "no"})", true, true, false},
        {R"({"precise_waits": 1, "update_manifest_url": "https://x/version.json"})", true, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto options =
            qs::model::advanced_options_from_json(nlohmann::ordered_json::parse(c.text));
        EXPECT_EQ(options.hook_health_watchdog, c.watchdog);
        EXPECT_EQ(options.precise_waits, c.precise);
        EXPECT_EQ(options.stuck_key_sync, c.sync);
    }
}

} // namespace
