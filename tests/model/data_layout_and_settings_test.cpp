#include "model/app_settings.h"
#include "model/macro_store.h"
#include "model/runtime_data_layout.h"

#include "model/model_test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace qs::model {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

class DataLayoutTest : public ::testing::Test {
protected:
    DataLayoutTest()
    {
        paths_.app_root = dir_.path() / "app";
        paths_.resource_dir = dir_.path() / "res";
        paths_.working_dir = dir_.path() / "cwd";
        fs::create_directories(paths_.app_root);
        fs::create_directories(paths_.working_dir);
    }

    // Writes a file and dates it `hours_ago` hours back.
    void place(const fs::path& path, const std::string& content, int hours_ago)
    {
        write_bytes(path, content);
        fs::last_write_time(path, now_ - std::chrono::hours(hours_ago));
    }

    TempDir dir_;
    AppPaths paths_;
    fs::file_time_type now_ = fs::file_time_type::clock::now();
};

TEST_F(DataLayoutTest, FirstStartCreatesFoldersAndTakesTheNewestValidFile)
{
    place(paths_.app_root / "macros.json", R"({"from": "root"})", 5);
    place(paths_.working_dir / "macros.json", R"({"from": "cwd"})", 2);
    place(paths_.resource_dir / "defaults" / "macros.json", R"({"from": "defaults"})", 1000);
    // The newest backup candidate is damaged, so the older valid one must win.
    place(paths_.app_root / "macros.backup.json", R"({"from": "root backup"})", 10);
    place(paths_.working_dir / "macros.backup.json", R"({"from": "cwd backup", )", 1);

    std::string error;
    ASSERT_TRUE(ensure_runtime_data_layout(paths_, &error)) << error;
    EXPECT_TRUE(fs::is_directory(paths_.app_data_dir()));
    EXPECT_TRUE(fs::is_directory(paths_.app_log_dir()));
    EXPECT_EQ(read_bytes(paths_.data_file()), R"({"from": "cwd"})");
    EXPECT_EQ(fs::last_write_time(paths_.data_file()),
              fs::last_write_time(paths_.working_dir / "macros.json"));
    EXPECT_EQ(read_bytes(paths_.data_backup_file()), R"({"from": "root backup"})");
    // The originals stay where they were.
    EXPECT_TRUE(fs::exists(paths_.app_root / "macros.json"));
    EXPECT_TRUE(fs::exists(paths_.working_dir / "macros.json"));
}

TEST_F(DataLayoutTest, ShippedDefaultsAreUsedWhenNothingNewerExists)
{
    place(paths_.resource_dir / "defaults" / "macros.json",
          R"({"version": 2, "active_profile_id": "default", "profiles": [], "macros": []})", 1);
    ASSERT_TRUE(ensure_runtime_data_layout(paths_));
    EXPECT_NE(read_bytes(paths_.data_file()).find("\"version\": 2"), std::string::npos);
    EXPECT_FALSE(fs::exists(paths_.data_backup_file()));
}

// The shipped defaults as the build copies them beside the program.
std::string shipped_defaults()
{
    return read_bytes(qs::support::source_file("../resources/defaults/macros.json"));
}

TEST_F(DataLayoutTest, ShippedDefaultsGiveACleanFirstStartThatIsNoPcConfiguration)
{
    const std::string defaults = shipped_defaults();
    ASSERT_FALSE(defaults.empty());
    place(paths_.resource_dir / "defaults" / "macros.json", defaults, 1);
    ASSERT_TRUE(ensure_runtime_data_layout(paths_));
    EXPECT_EQ(read_bytes(paths_.data_file()), defaults);

    MacroStore store(paths_);
    EXPECT_FALSE(store.has_pc_app_data());
    AppData data = store.load_app_data();
    EXPECT_TRUE(data.warnings.empty()) << data.warnings.front();
    EXPECT_TRUE(data.macros.empty());
    EXPECT_EQ(data.profiles, default_profiles());
    EXPECT_FALSE(data.pc_config_available);
    // Saving the untouched library writes the same bytes: still nothing of the user's.
    ASSERT_TRUE(store.save_app_data(data.macros, data.profiles, data.active_profile_id));
    EXPECT_EQ(read_bytes(paths_.data_file()), defaults);
    EXPECT_FALSE(store.has_pc_app_data());
    // The first macro makes it the user's configuration.
    data.macros.push_back(MacroModel{});
    ASSERT_TRUE(store.save_app_data(data.macros, data.profiles, data.active_profile_id));
    EXPECT_TRUE(store.has_pc_app_data());
    EXPECT_TRUE(store.load_app_data().pc_config_available);
}

TEST_F(DataLayoutTest, TheUsersOwnFilesWinOverTheShippedDefaults)
{
    const std::string backup = R"({"version": 2, "macros": [{"name": "mine", "id": "m"}]})";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string expected_name; // the macro the first load shows
    };
    const std::vector<Case> cases{
        {"a deleted macro file beside the user's backup",
         [&] { place(paths_.data_backup_file(), backup, 48); }, "mine"},
        {"an old file in the application root, older than the defaults",
         [&] { place(paths_.app_root / "macros.json", backup, 5000); }, "mine"},
        {"an old backup in the working folder",
         [&] { place(paths_.working_dir / "macros.backup.json", backup, 5000); }, "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(paths_.app_data_dir());
        fs::remove(paths_.app_root / "macros.json");
        fs::remove(paths_.working_dir / "macros.backup.json");
        place(paths_.resource_dir / "defaults" / "macros.json", shipped_defaults(), 0);
        c.arrange();
        ASSERT_TRUE(ensure_runtime_data_layout(paths_));
        MacroStore store(paths_);
        EXPECT_TRUE(store.has_pc_app_data());
        const AppData data = store.load_app_data();
        ASSERT_EQ(data.macros.size(), 1u);
        EXPECT_EQ(data.macros[0].name, c.expected_name);
        EXPECT_TRUE(data.pc_config_available);
    }
}

TEST_F(DataLayoutTest, ExistingDataIsNeverReplaced)
{
    place(paths_.data_file(), "user data (even if damaged)", 100);
    place(paths_.app_root / "macros.json", R"({"from": "root"})", 0);
    ASSERT_TRUE(ensure_runtime_data_layout(paths_));
    EXPECT_EQ(read_bytes(paths_.data_file()), "user data (even if damaged)");
}

TEST_F(DataLayoutTest, WorkingFolderThatIsTheDataFolderIsNotItsOwnSource)
{
    // Started from inside "data" with an empty macro file there: nothing to migrate, no error.
    paths_.working_dir = paths_.app_data_dir();
    place(paths_.app_root / "macros.backup.json", "[]", 3);
    ASSERT_TRUE(ensure_runtime_data_layout(paths_));
    EXPECT_FALSE(fs::exists(paths_.data_file()));
    EXPECT_EQ(read_bytes(paths_.data_backup_file()), "[]");
}

TEST_F(DataLayoutTest, UncreatableDataFolderIsReported)
{
    write_bytes(paths_.app_root / "data", "a file where the folder should be");
    std::string error;
    EXPECT_FALSE(ensure_runtime_data_layout(paths_, &error));
    EXPECT_NE(error.find("logs"), std::string::npos) << error;
}

TEST_F(DataLayoutTest, SettingsTruthinessAndDefaults)
{
    struct Row {
        const char* stored; // nullptr: no settings file
        AppSettings expected;
    };
    const std::vector<Row> rows = {
        {nullptr, {true, true}},
        {"[]", {true, true}},
        {"not json", {true, true}},
        {"{}", {true, true}},
        {R"({"debug_logging_enabled": 0})", {true, false}},
        {R"({"windows_startup_enabled": false, "debug_logging_enabled": "false"})", {false, true}},
        {R"({"windows_startup_enabled": null, "debug_logging_enabled": []})", {false, false}},
        {R"({"windows_startup_enabled": 0.0, "debug_logging_enabled": {"a": 1}})", {false, true}},
        {R"({"windows_startup_enabled": "", "other": false})", {false, true}},
    };
    for (const auto& row : rows) {
        std::error_code ec;
        fs::remove(paths_.app_settings_file(), ec);
        if (row.stored != nullptr) {
            write_bytes(paths_.app_settings_file(), row.stored);
        }
        EXPECT_EQ(load_app_settings(paths_), row.expected) << (row.stored ? row.stored : "-");
    }
}

TEST_F(DataLayoutTest, SettingsSaveWritesExactlyTheKnownKeys)
{
    std::string error;
    ASSERT_TRUE(save_app_settings(paths_, AppSettings{true, false}, &error)) << error;
    EXPECT_EQ(read_bytes(paths_.app_settings_file()),
              "{\n  \"windows_startup_enabled\": true,\n  \"debug_logging_enabled\": false\n}");
    EXPECT_EQ(load_app_settings(paths_), (AppSettings{true, false}));

    fs::create_directories(paths_.app_settings_file().string() + ".tmp");
    EXPECT_FALSE(save_app_settings(paths_, AppSettings{false, false}, &error));
    EXPECT_EQ(load_app_settings(paths_), (AppSettings{true, false}));
}

} // namespace
} // namespace qs::model
