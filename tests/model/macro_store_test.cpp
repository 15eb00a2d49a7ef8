#include "model/atomic_file.h"
#include "model/macro_store.h"

#include "model/model_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qs::model {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::fixture_path;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

const char* const GOOD_FILE = R"({
  "version": 2,
  "active_profile_id": "default",
  "profiles": [
    {
      "id": "default",
      "name": "기본",
      "mappings": {
        "a": "m-1"
      }
    }
  ],
  "macros": [
    {
      "name": "백업 매크로",
      "id": "m-1",
      "on_press": [
        {
          "action_type": "key_tap",
          "key": "a"
        }
      ]
    }
  ]
})";

class MacroStoreTest : public ::testing::Test {
protected:
    MacroStoreTest() : store_(AppPaths{dir_.path() / "app", dir_.path() / "res", dir_.path()}) {}

    const AppPaths& paths() const { return store_.paths(); }
    std::vector<fs::path> files_in_data_dir() const
    {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(paths().app_data_dir())) {
            names.push_back(entry.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    MacroStore store_;
};

TEST_F(MacroStoreTest, FileWrittenByTheOldProgramRoundTripsByteForByte)
{
    const std::string original = read_bytes(fixture_path("macros_roundtrip.json"));
    ASSERT_FALSE(original.empty());
    write_bytes(paths().data_file(), original);

    AppData data = store_.load_app_data();
    EXPECT_TRUE(data.warnings.empty()) << data.warnings.front();
    ASSERT_EQ(data.macros.size(), 2u);
    EXPECT_EQ(data.macros[0].name, "스킬 콤보");
    EXPECT_EQ(data.profiles.size(), 3u);

    std::string error;
    ASSERT_TRUE(store_.save_app_data(data.macros, data.profiles, data.active_profile_id, &error))
        << error;
    const std::string written = read_bytes(paths().data_file());
    EXPECT_EQ(written, original);
    // Encoding details the old files rely on.
    EXPECT_NE(written.find("\"게임 🎮\""), std::string::npos);
    EXPECT_NE(written.find("\\u001f"), std::string::npos);
    EXPECT_FALSE(written.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(written.back(), '}');
    EXPECT_FALSE(fs::exists(AtomicFile::temp_path_for(paths().data_file())));
}

TEST_F(MacroStoreTest, ByteOrderMarkIsAcceptedAndNotWrittenBack)
{
    write_bytes(paths().data_file(), "\xEF\xBB\xBF" + std::string(GOOD_FILE));
    AppData data = store_.load_app_data();
    ASSERT_EQ(data.macros.size(), 1u);
    ASSERT_TRUE(store_.save_app_data(data.macros, data.profiles, data.active_profile_id));
    EXPECT_EQ(read_bytes(paths().data_file()).substr(0, 1), "{");
}

TEST_F(MacroStoreTest, CorruptMacroFileIsReplacedByAValidBackupAndKept)
{
    const std::string corrupt = R"({"version": 2, "macros": [ {"name": "반쯤)";
    write_bytes(paths().data_file(), corrupt);
    write_bytes(paths().data_backup_file(), GOOD_FILE);

    const AppData data = store_.load_app_data();
    ASSERT_EQ(data.macros.size(), 1u);
    EXPECT_EQ(data.macros[0].name, "백업 매크로");
    EXPECT_EQ(read_bytes(paths().data_file()), GOOD_FILE);
    EXPECT_EQ(fs::last_write_time(paths().data_file()),
              fs::last_write_time(paths().data_backup_file()));
    // The damaged file is not thrown away: it may hold newer work than the backup.
    ASSERT_EQ(data.preserved_files.size(), 1u);
    EXPECT_EQ(read_bytes(data.preserved_files[0]), corrupt);
    EXPECT_FALSE(data.warnings.empty());
}

TEST_F(MacroStoreTest, CorruptMacroFileWithoutBackupGivesEmptyStoreAndIsKeptOnce)
{
    const std::string corrupt = "not json at all";
    write_bytes(paths().data_file(), corrupt);

    for (int start = 0; start < 2; ++start) {
        const AppData data = store_.load_app_data();
        EXPECT_TRUE(data.macros.empty());
        ASSERT_EQ(data.profiles.size(), 1u);
        EXPECT_EQ(data.profiles[0].id, "default");
        EXPECT_EQ(data.profiles[0].name, "기본");
        EXPECT_EQ(data.active_profile_id, "default");
        EXPECT_EQ(read_bytes(paths().data_file()), corrupt);
        ASSERT_EQ(data.preserved_files.size(), 1u);
        EXPECT_EQ(read_bytes(data.preserved_files[0]), corrupt);
    }
    // Starting twice with the same damaged file keeps one copy, not two.
    EXPECT_EQ(files_in_data_dir(),
              (std::vector<fs::path>{"macros.json", "macros.unreadable.json"}));
}

TEST_F(MacroStoreTest, DamagedFileThatCannotBeKeptIsNeitherReplacedNorSilentlyRisked)
{
    const std::string corrupt = "{\"macros\": [";
    write_bytes(paths().data_file(), corrupt);
    write_bytes(paths().data_backup_file(), GOOD_FILE);
    // Block the kept copy: a folder on its temporary name.
    fs::create_directories(paths().app_data_dir() / "macros.unreadable.json.tmp");

    const AppData data = store_.load_app_data();
    ASSERT_EQ(data.macros.size(), 1u); // the backup's content is still used
    EXPECT_EQ(read_bytes(paths().data_file()), corrupt);
    EXPECT_TRUE(data.preserved_files.empty());
    EXPECT_TRUE(data.save_would_lose_data);

    fs::remove(paths().app_data_dir() / "macros.unreadable.json.tmp");
    const AppData retry = store_.load_app_data();
    EXPECT_FALSE(retry.save_would_lose_data);
    EXPECT_EQ(read_bytes(paths().data_file()), GOOD_FILE);
}

TEST_F(MacroStoreTest, MissingFilesGiveTheEmptyStore)
{
    const AppData data = store_.load_app_data();
    EXPECT_TRUE(data.macros.empty());
    EXPECT_EQ(data.profiles, default_profiles());
    EXPECT_EQ(data.active_profile_id, "default");
    EXPECT_TRUE(data.warnings.empty());
    EXPECT_FALSE(store_.has_pc_app_data());
}

TEST_F(MacroStoreTest, LegacyArrayLoadsUnboundMacrosUnderTheBuiltInProfile)
{
    write_bytes(paths().data_file(), R"([
      {"name": "one", "trigger_key": "f1", "id": "keep-me"},
      {"name": "two", "trigger_key": "Left Ctrl"}
    ])");
    const AppData data = store_.load_app_data();
    ASSERT_EQ(data.macros.size(), 2u);
    for (const auto& macro : data.macros) {
        EXPECT_EQ(macro.trigger_key, "") << macro.name;
        EXPECT_FALSE(macro.id.empty());
    }
    EXPECT_EQ(data.macros[0].id, "keep-me");
    EXPECT_EQ(data.profiles, default_profiles());
    EXPECT_EQ(data.active_profile_id, "default");
    EXPECT_TRUE(store_.has_pc_app_data());
}

TEST_F(MacroStoreTest, RawObjectRules)
{
    const auto data = MacroStore::raw_to_app_data(ordered_json::parse(R"({
      "version": 1,
      "active_profile_id": "deleted",
      "profiles": [
        {"id": "p1", "name": "첫째", "mappings": {"Left Ctrl": "m1", "ctrl": "m2", "x": "gone"}},
        {"id": "p2", "mappings": null}
      ],
      "macros": [{"name": "no id"}]
    })"));
    ASSERT_EQ(data.profiles.size(), 2u);
    EXPECT_EQ(data.profiles[0].mappings,
              (std::vector<std::pair<std::string, std::string>>{{"ctrl", "m2"}, {"x", "gone"}}));
    EXPECT_EQ(data.profiles[1].name, "프로필");
    EXPECT_TRUE(data.profiles[1].mappings.empty());
    EXPECT_EQ(data.active_profile_id, "p1");
    ASSERT_EQ(data.macros.size(), 1u);
    EXPECT_EQ(data.macros[0].id.size(), 36u);
    EXPECT_TRUE(data.warnings.empty());

    for (const char* odd : {"42", "\"text\"", "null", "{}"}) {
        const auto empty = MacroStore::raw_to_app_data(ordered_json::parse(odd));
        EXPECT_TRUE(empty.macros.empty()) << odd;
        EXPECT_EQ(empty.profiles, default_profiles()) << odd;
        EXPECT_EQ(empty.active_profile_id, "default") << odd;
    }
    EXPECT_EQ(MacroStore::raw_to_app_data(std::nullopt).profiles, default_profiles());
}

TEST_F(MacroStoreTest, WritingFixesIdsProfilesAndActiveProfile)
{
    std::vector<MacroModel> macros(1);
    macros[0].name = "새것";
    const auto raw = MacroStore::app_data_to_raw(macros, {}, "whatever");
    EXPECT_EQ(macros[0].id.size(), 36u); // the caller's record now carries the id
    EXPECT_EQ(raw["version"], 2);
    EXPECT_EQ(raw["active_profile_id"], "default");
    EXPECT_EQ(raw["profiles"].dump(), R"([{"id":"default","name":"기본","mappings":{}}])");
    EXPECT_EQ(raw["macros"][0]["id"], macros[0].id);

    const std::vector<ProfileModel> profiles = {{"p1", "a", {}}, {"p2", "b", {}}};
    EXPECT_EQ(MacroStore::app_data_to_raw(macros, profiles, "deleted")["active_profile_id"], "p1");
    EXPECT_EQ(MacroStore::app_data_to_raw(macros, profiles, "p2")["active_profile_id"], "p2");
}

TEST_F(MacroStoreTest, UnreadableEntriesAreLeftOutReportedAndTheFileIsKept)
{
    const std::string original = R"({
  "version": 2,
  "active_profile_id": "default",
  "profiles": [{"id": "default", "name": "기본", "mappings": {"a": "good", "b": "bad"}}, 17],
  "macros": [
    {"name": "good", "id": "good", "on_press": [{"action_type": "key_tap", "key": "a"}]},
    {"name": "bad", "id": "bad", "on_press": [{"action_type": "delay", "ms": "100 ms"}]},
    "stray text",
    {"name": "odd", "id": "odd", "on_press": [{"action_type": "key_tap", "key": "c", "note": 1}]},
    {"name": "extra", "id": "extra", "colour": "red"}
  ]
})";
    write_bytes(paths().data_file(), original);

    const AppData data = store_.load_app_data();
    std::vector<std::string> names;
    for (const auto& m : data.macros) {
        names.push_back(m.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"good", "extra"}));
    EXPECT_EQ(data.profiles.size(), 1u);
    // The mapping to the left-out macro stays, so re-adding the macro restores the binding.
    EXPECT_NE(data.profiles[0].mapped_macro_id("b"), nullptr);

    const auto mentions = [&](const std::string& part) {
        return std::any_of(data.warnings.begin(), data.warnings.end(),
                           [&](const std::string& w) { return w.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(mentions("macro 2 \"bad\" left out")) << ::testing::PrintToString(data.warnings);
    EXPECT_TRUE(mentions("macro 3 left out"));
    EXPECT_TRUE(mentions("macro 4 \"odd\" left out"));
    EXPECT_TRUE(mentions("\"colour\" ignored"));
    EXPECT_TRUE(mentions("profile 2 left out"));

    // The user's file is untouched and a full copy survives the next save.
    EXPECT_EQ(read_bytes(paths().data_file()), original);
    ASSERT_EQ(data.preserved_files.size(), 1u);
    EXPECT_EQ(read_bytes(data.preserved_files[0]), original);
    EXPECT_FALSE(data.save_would_lose_data);

    auto macros = data.macros;
    ASSERT_TRUE(store_.save_app_data(macros, data.profiles, data.active_profile_id));
    EXPECT_EQ(read_bytes(data.preserved_files[0]), original);
    const AppData again = store_.load_app_data();
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_EQ(again.macros, data.macros);
}

TEST_F(MacroStoreTest, FailedWriteLeavesTheOldFileIntact)
{
    write_bytes(paths().data_file(), GOOD_FILE);
    // A folder sitting on the temporary name makes the temporary file impossible to create.
    fs::create_directories(AtomicFile::temp_path_for(paths().data_file()));

    std::vector<MacroModel> macros(1);
    std::string error;
    EXPECT_FALSE(store_.save_app_data(macros, {}, "default", &error));
    EXPECT_NE(error.find("macros.json.tmp"), std::string::npos) << error;
    EXPECT_EQ(read_bytes(paths().data_file()), GOOD_FILE);
    EXPECT_TRUE(fs::is_directory(AtomicFile::temp_path_for(paths().data_file())));
}

TEST_F(MacroStoreTest, FailedRenameLeavesNoTempAndReportsIt)
{
    // A folder on the target name itself: the temp file is written, the rename cannot replace.
    const fs::path target = dir_.path() / "occupied.json";
    fs::create_directories(target / "inner");
    std::string error;
    EXPECT_FALSE(MacroStore::write_json_atomic(target, ordered_json::object(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(target / "inner"));
    EXPECT_FALSE(fs::exists(AtomicFile::temp_path_for(target)));
}

TEST_F(MacroStoreTest, TextThatIsNotUtf8IsRefusedNotWrittenGarbled)
{
    write_bytes(paths().data_file(), GOOD_FILE);
    std::vector<MacroModel> macros(1);
    macros[0].name = std::string("bad \xFF byte");
    std::string error;
    EXPECT_FALSE(store_.save_app_data(macros, {}, "default", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_bytes(paths().data_file()), GOOD_FILE);
}

TEST_F(MacroStoreTest, ConcurrentWritersOfOneFileNeverCollide)
{
    const fs::path target = paths().data_file();
    std::atomic<int> failures{0};
    const auto writer = [&](int id) {
        for (int i = 0; i < 40; ++i) {
            ordered_json data = {{"writer", id}, {"round", i}, {"pad", std::string(4096, 'x')}};
            if (!MacroStore::write_json_atomic(target, data)) {
                ++failures;
            }
        }
    };
    std::thread a(writer, 1);
    std::thread b(writer, 2);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    const auto last = MacroStore::read_app_data_file(target);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ((*last)["round"], 39);
}

TEST_F(MacroStoreTest, BackupCopiesContentAndTime)
{
    // Nothing to copy is not a failure, and makes no backup.
    EXPECT_TRUE(store_.backup_existing_data_file());
    write_bytes(paths().data_file(), "");
    EXPECT_TRUE(store_.backup_existing_data_file());
    EXPECT_TRUE(store_.backup_candidate_paths().empty());

    write_bytes(paths().data_file(), GOOD_FILE);
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(paths().data_file(), stamp);
    std::string error;
    ASSERT_TRUE(store_.backup_existing_data_file(&error)) << error;
    EXPECT_EQ(read_bytes(paths().data_backup_file()), GOOD_FILE);
    EXPECT_EQ(fs::last_write_time(paths().data_backup_file()), stamp);
    EXPECT_EQ(store_.backup_candidate_paths(), std::vector<fs::path>{paths().data_backup_file()});
    ASSERT_TRUE(store_.load_backup_raw_data().has_value());
    EXPECT_EQ((*store_.load_backup_raw_data())["macros"][0]["id"], "m-1");
}

TEST_F(MacroStoreTest, FailedBackupKeepsThePreviousBackup)
{
    write_bytes(paths().data_file(), GOOD_FILE);
    write_bytes(paths().data_backup_file(), "previous");
    fs::create_directories(AtomicFile::temp_path_for(paths().data_backup_file()));
    std::string error;
    EXPECT_FALSE(store_.backup_existing_data_file(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(read_bytes(paths().data_backup_file()), "previous");
}

TEST_F(MacroStoreTest, HasPcAppDataNeedsAParsableObjectOrList)
{
    struct Row {
        const char* data_file;   // nullptr: no file
        const char* backup_file; // nullptr: no file
        bool expected;
    };
    const std::vector<Row> rows = {
        {nullptr, nullptr, false}, {"{}", nullptr, true},       {"[]", nullptr, true},
        {"42", nullptr, false},    {"{broken", nullptr, false}, {"{broken", "[1]", true},
        {nullptr, "{}", true},     {"\"text\"", "null", false},
    };
    for (const auto& row : rows) {
        std::error_code ec;
        fs::remove(paths().data_file(), ec);
        fs::remove(paths().data_backup_file(), ec);
        if (row.data_file != nullptr) {
            write_bytes(paths().data_file(), row.data_file);
        }
        if (row.backup_file != nullptr) {
            write_bytes(paths().data_backup_file(), row.backup_file);
        }
        EXPECT_EQ(store_.has_pc_app_data(), row.expected)
            << (row.data_file ? row.data_file : "-") << " / "
            << (row.backup_file ? row.backup_file : "-");
    }
}

} // namespace
} // namespace qs::model
