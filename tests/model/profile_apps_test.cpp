#include "model/macro_store.h"

#include "model/model_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qs::model {
namespace {

using nlohmann::ordered_json;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

class ProfileAppsStoreTest : public ::testing::Test {
protected:
    ProfileAppsStoreTest() : store_(AppPaths{dir_.path() / "app", dir_.path() / "res", dir_.path()})
    {}

    bool warned(const AppData& data, const std::string& part) const
    {
        return std::any_of(data.warnings.begin(), data.warnings.end(),
                           [&](const std::string& w) { return w.find(part) != std::string::npos; });
    }

    TempDir dir_;
    MacroStore store_;
};

const char* const WITH_APPS = R"({
  "version": 2,
  "active_profile_id": "default",
  "profiles": [
    {
      "id": "default",
      "name": "기본",
      "mappings": {}
    },
    {
      "id": "game",
      "name": "게임",
      "mappings": {
        "f2": "m-1"
      },
      "apps": [
        "Game.exe",
        "게임런처.exe"
      ]
    }
  ],
  "macros": [
    {
      "name": "인사",
      "trigger_key": "",
      "macro_type": "once",
      "standard_delay_enabled": false,
      "standard_delay_ms": 50,
      "trigger_modifier": "",
      "mouse_jiggle_enabled": false,
      "mouse_jiggle_interval_ms": 5,
      "description": "",
      "id": "m-1",
      "on_press": [
        {
          "action_type": "key_tap",
          "key": "a",
          "ms": 0,
          "x": 0,
          "y": 0,
          "button": "left",
          "wheel": 0
        }
      ],
      "while_held": [],
      "on_release": []
    }
  ]
})";

TEST_F(ProfileAppsStoreTest, FileWithProgramNamesRoundTripsByteForByte)
{
    write_bytes(store_.paths().data_file(), WITH_APPS);
    AppData data = store_.load_app_data();
    EXPECT_TRUE(data.warnings.empty()) << data.warnings.front();
    ASSERT_EQ(data.profiles.size(), 2u);
    EXPECT_TRUE(data.profiles[0].apps.empty());
    EXPECT_EQ(data.profiles[1].apps, (std::vector<std::string>{"Game.exe", "게임런처.exe"}));
    EXPECT_TRUE(data.preserved_files.empty());

    ASSERT_TRUE(store_.save_app_data(data.macros, data.profiles, data.active_profile_id));
    EXPECT_EQ(read_bytes(store_.paths().data_file()), WITH_APPS);
}

TEST_F(ProfileAppsStoreTest, FileWithoutProgramNamesIsWrittenWithoutTheField)
{
    std::string without = WITH_APPS;
    const auto from = without.find(",\n      \"apps\"");
    const auto to = without.find("]", from);
    without.erase(from, to - from + 1);
    ASSERT_EQ(without.find("apps"), std::string::npos);
    write_bytes(store_.paths().data_file(), without);

    AppData data = store_.load_app_data();
    EXPECT_TRUE(data.warnings.empty());
    ASSERT_EQ(data.profiles.size(), 2u);
    EXPECT_TRUE(data.profiles[1].apps.empty());
    ASSERT_TRUE(store_.save_app_data(data.macros, data.profiles, data.active_profile_id));
    EXPECT_EQ(read_bytes(store_.paths().data_file()), without);

    // Linking a program adds the field to that profile alone, and it reads back.
    ASSERT_TRUE(data.profiles[1].add_app("  Tool.EXE "));
    ASSERT_TRUE(store_.save_app_data(data.macros, data.profiles, data.active_profile_id));
    const AppData again = store_.load_app_data();
    EXPECT_TRUE(again.profiles[0].apps.empty());
    EXPECT_EQ(again.profiles[1].apps, (std::vector<std::string>{"Tool.EXE"}));
    EXPECT_EQ(again.profiles, data.profiles);
}

TEST_F(ProfileAppsStoreTest, ProgramNamedTwiceStaysWithTheFirstProfileAndTheFileIsKept)
{
    const std::string original = R"({"version": 2, "active_profile_id": "a", "profiles": [
      {"id": "a", "name": "하나", "mappings": {}, "apps": ["game.exe", "GAME.EXE", 7, ""]},
      {"id": "b", "name": "둘", "mappings": {}, "apps": ["Game.Exe", "other.exe"]},
      {"id": "c", "name": "셋", "mappings": {}, "apps": "game.exe"}
    ], "macros": []})";
    write_bytes(store_.paths().data_file(), original);

    const AppData data = store_.load_app_data();
    ASSERT_EQ(data.profiles.size(), 3u);
    EXPECT_EQ(data.profiles[0].apps, (std::vector<std::string>{"game.exe"}));
    EXPECT_EQ(data.profiles[1].apps, (std::vector<std::string>{"other.exe"}));
    EXPECT_TRUE(data.profiles[2].apps.empty());
    EXPECT_TRUE(warned(data, "\"GAME.EXE\" (empty or named twice) dropped"))
        << ::testing::PrintToString(data.warnings);
    EXPECT_TRUE(warned(data, "program name 7 dropped"));
    EXPECT_TRUE(warned(data, "program \"Game.Exe\" is linked to \"하나\" already; dropped"));
    EXPECT_TRUE(warned(data, "\"apps\" is"));
    // Something was not taken over: the user's file is kept before a save can shorten it.
    ASSERT_EQ(data.preserved_files.size(), 1u);
    EXPECT_EQ(read_bytes(data.preserved_files[0]), original);
}

TEST(ProfileApps, NamesCompareWithoutCaseAndBelongToTheirProfile)
{
    ProfileModel game{"g", "게임", {}, {}};
    EXPECT_TRUE(game.add_app("Game.exe"));
    EXPECT_FALSE(game.add_app("GAME.EXE"));
    EXPECT_FALSE(game.add_app("   "));
    EXPECT_TRUE(game.has_app(" game.EXE"));
    EXPECT_FALSE(game.has_app("game"));
    EXPECT_FALSE(game.has_app(""));
    const std::vector<ProfileModel> profiles = {ProfileModel{"d", "기본", {}, {}}, game};
    EXPECT_EQ(profile_for_app(profiles, "gAmE.exe"), &profiles[1]);
    EXPECT_EQ(profile_for_app(profiles, "other.exe"), nullptr);
    EXPECT_TRUE(game.remove_app("game.exe"));
    EXPECT_TRUE(game.apps.empty());
    EXPECT_FALSE(game.remove_app("game.exe"));
}

} // namespace
} // namespace qs::model
