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

} // namespace
