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

// The three safeguards are on unless switched off, and only a JSON boolean switches one: text,
// numbers and null keep the default and say so, as "false" once read as on without a word.
TEST(AdvancedOptions, SwitchesTakeJsonBooleansOnly)
{
    struct Case {
        const char* value; // the value written for every switch
        bool expected;     // every switch's value afterwards
        bool warns;
    };
    const Case cases[] = {
        {"true", true, false},    {"false", false, false}, {"\"false\"", true, true},
        {"\"off\"", true, true},  {"\"0\"", true, true},   {"\"\"", true, true},
        {"\"true\"", true, true}, {"0", true, true},       {"1", true, true},
        {"0.0", true, true},      {"-1", true, true},      {"null", true, true},
        {"[]", true, true},       {"{}", true, true},
    };
    const char* const keys[] = {"hook_health_watchdog", "precise_waits", "stuck_key_sync"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string text = "{";
        for (const char* key : keys) {
            text += std::string(text.size() > 1 ? ", " : "") + "\"" + key + "\": " + c.value;
        }
        text += "}";
        qs::support::TempDir root("qs-advanced");
        qs::model::AppPaths paths;
        paths.app_root = root.path();
        qs::support::write_bytes(paths.advanced_options_file(), text);
        std::vector<std::string> warnings;
        const auto options = qs::model::load_advanced_options(paths, &warnings);
        EXPECT_EQ(options.hook_health_watchdog, c.expected);
        EXPECT_EQ(options.precise_waits, c.expected);
        EXPECT_EQ(options.stuck_key_sync, c.expected);
        // One warning per switch, naming it.
        ASSERT_EQ(warnings.size(), c.warns ? 3u : 0u);
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_NE(warnings[i].find(keys[i]), std::string::npos) << warnings[i];
            EXPECT_NE(warnings[i].find("not true or false"), std::string::npos) << warnings[i];
        }
    }
    // A switch that stays at its default still reads as the default when others are set.
    const auto one = qs::model::advanced_options_from_json(
        nlohmann::ordered_json::parse(R"({"precise_waits": false, "stuck_key_sync": "no"})"));
    EXPECT_TRUE(one.hook_health_watchdog);
    EXPECT_FALSE(one.precise_waits);
    EXPECT_TRUE(one.stuck_key_sync);
}

// The update check refuses an address that is not HTTPS; the load says so already, and keeps
// the address (so the refusal names what the file holds).
TEST(AdvancedOptions, AddressThatIsNotHttpsIsWarnedAboutAtLoad)
{
    struct Case {
        const char* url;
        bool warns;
    };
    const Case cases[] = {
        {"https://nas.local/version.json", false}, {"HTTPS://nas.local/version.json", false},
        {"http://nas.local/version.json", true},   {"ftp://nas.local/version.json", true},
        {"nas.local/version.json", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<std::string> warnings;
        const auto options = qs::model::advanced_options_from_json(
            nlohmann::ordered_json{{"update_manifest_url", c.url}}, &warnings);
        EXPECT_EQ(options.update_manifest_url, c.url);
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_NE(warnings[0].find("https://"), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find("refuse"), std::string::npos) << warnings[0];
        }
    }
}

} // namespace
