// What the store writes, it reads back: a save that the next start's load would refuse (too
// deep, too large) is refused before anything is written, and everything else comes back as it
// was saved.

#include "model/app_settings.h"
#include "model/json_reader.h"
#include "model/macro_store.h"

#include "model/model_test_support.h"

#include <gtest/gtest.h>

namespace qs::model {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// A coordinate note `levels` objects deep: {"k": {"k": ... 1}}.
ordered_json nested_note(int levels)
{
    ordered_json note = 1;
    for (int i = 0; i < levels; ++i) {
        note = ordered_json{{"k", std::move(note)}};
    }
    return note;
}

ActionModel abs_move(ordered_json note)
{
    ActionModel action;
    action.action_type = ActionType::mouse_move_abs;
    action.x = 10;
    action.y = 20;
    action.coord_meta = std::move(note);
    return action;
}

MacroModel macro_with(std::vector<ActionModel> steps, std::string description = "")
{
    MacroModel macro;
    macro.id = "m1";
    macro.name = "매크로";
    macro.description = std::move(description);
    macro.on_press = std::move(steps);
    return macro;
}

std::size_t file_size_of(MacroModel macro)
{
    std::vector<MacroModel> macros{std::move(macro)};
    return MacroStore::to_file_text(
               MacroStore::app_data_to_raw(macros, MacroStore::default_profiles(), "default"))
        .size();
}

TEST(WrittenReadsBack, SavesTheLoadWouldRefuseAreRefusedFirst)
{
    // The description that makes the file exactly as large as the load takes.
    const std::size_t at_limit =
        JSON_FILE_SIZE_LIMIT - file_size_of(macro_with({abs_move(ordered_json::object())}));
    const struct {
        const char* what;
        MacroModel macro;
        const char* refusal; // nullptr: saved and read back
    } cases[] = {
        {"normal", macro_with({abs_move(ordered_json{{"mode", "screen"}, {"dpi", 120}})}), nullptr},
        {"note as deep as the file holds",
         macro_with({abs_move(nested_note(ACTION_NESTING_LIMIT - 1))}), nullptr},
        {"note one level deeper (the deep paste)",
         macro_with({abs_move(nested_note(ACTION_NESTING_LIMIT))}), "nests more than 64"},
        {"note sixty levels deep", macro_with({abs_move(nested_note(60))}), "nests more than 64"},
        {"exactly the size limit",
         macro_with({abs_move(ordered_json::object())}, std::string(at_limit, 'x')), nullptr},
        {"one byte over the size limit",
         macro_with({abs_move(ordered_json::object())}, std::string(at_limit + 1, 'x')),
         "more than the 32 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("qs-reads-back");
        const MacroStore store(AppPaths{dir.path() / "app", dir.path() / "res", dir.path()});
        const std::string before = R"({"version": 2, "macros": [{"name": "before", "id": "b"}]})";
        write_bytes(store.paths().data_file(), before);

        std::vector<MacroModel> macros{c.macro};
        const auto raw =
            MacroStore::app_data_to_raw(macros, MacroStore::default_profiles(), "default");
        const std::string problem = MacroStore::storable_problem(raw);
        std::string error;
        const bool saved =
            store.save_app_data(macros, MacroStore::default_profiles(), "default", &error);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(saved);
            EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_NE(error.find("could not be read back"), std::string::npos) << error;
            EXPECT_EQ(read_bytes(store.paths().data_file()), before) << "the old file is kept";
            EXPECT_FALSE(fs::exists(store.paths().data_file().string() + ".tmp"));
            continue;
        }
        EXPECT_TRUE(problem.empty()) << problem;
        ASSERT_TRUE(saved) << error;
        const AppData loaded = store.load_app_data();
        EXPECT_TRUE(loaded.warnings.empty()) << loaded.warnings.front();
        ASSERT_EQ(loaded.macros.size(), 1u);
        EXPECT_EQ(loaded.macros[0], c.macro);
    }
}

// The paste counts what its steps will take in the file without writing the file.
TEST(WrittenReadsBack, StepBytesAreWhatTheStepsAddToTheFile)
{
    std::vector<ActionModel> steps;
    ActionModel tap;
    tap.action_type = ActionType::key_tap;
    tap.key = "한";
    steps.push_back(tap);
    steps.push_back(abs_move(ordered_json{{"window", {{"title", "메모장"}}}, {"rel", {0.5, 1}}}));
    steps.push_back(abs_move(nested_note(5)));
    ActionModel delay;
    delay.action_type = ActionType::delay;
    delay.ms = 40;
    steps.push_back(delay);

    const ActionModel first = abs_move(ordered_json::object());
    const std::size_t base = file_size_of(macro_with({first}));
    for (std::size_t n = 0; n <= steps.size(); ++n) {
        std::vector<ActionModel> track{first};
        const std::vector<ActionModel> added(steps.begin(), steps.begin() + n);
        track.insert(track.end(), added.begin(), added.end());
        EXPECT_EQ(file_size_of(macro_with(track)), base + MacroStore::stored_track_bytes(added))
            << n << " steps added";
    }
    // The whole macro, measured step by step, is the file it makes: any tracks filled or empty.
    for (int mask = 0; mask < 8; ++mask) {
        MacroModel macro = macro_with({});
        macro.description = "설명";
        if (mask & 1) {
            macro.on_press = steps;
        }
        if (mask & 2) {
            macro.while_held = {steps[1]};
        }
        if (mask & 4) {
            macro.on_release = {steps[0], steps[3]};
        }
        EXPECT_EQ(MacroStore::stored_macro_bytes(macro), file_size_of(macro)) << "tracks " << mask;
    }
}

// A settings file that is there but gives no settings object is copied aside once per content;
// a missing file is a first start, not a damaged one.
TEST(WrittenReadsBack, UnreadableSettingsAreKeptAside)
{
    TempDir dir("qs-settings-kept");
    AppPaths paths;
    paths.app_root = dir.path();
    const auto kept_count = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(paths.app_data_dir())) {
            n += e.path().filename().string().starts_with("settings.unreadable") ? 1 : 0;
        }
        return n;
    };
    fs::create_directories(paths.app_data_dir());

    auto loaded = load_app_settings_checked(paths);
    EXPECT_FALSE(loaded.unreadable);
    EXPECT_EQ(loaded.settings, DEFAULT_APP_SETTINGS);

    const std::string cut = "{\"windows_startup_enabled\": false, \"debug_lo";
    write_bytes(paths.app_settings_file(), cut);
    for (int start = 0; start < 2; ++start) {
        loaded = load_app_settings_checked(paths);
        EXPECT_TRUE(loaded.unreadable);
        EXPECT_EQ(loaded.settings, DEFAULT_APP_SETTINGS);
        EXPECT_NE(loaded.problem.find("not valid JSON"), std::string::npos) << loaded.problem;
        ASSERT_TRUE(loaded.kept.has_value()) << loaded.keep_error;
        EXPECT_EQ(loaded.kept->filename(), "settings.unreadable.json");
        EXPECT_EQ(read_bytes(*loaded.kept), cut);
        EXPECT_EQ(read_bytes(paths.app_settings_file()), cut) << "left in place";
        EXPECT_EQ(kept_count(), 1) << "a second start with the same file keeps no second copy";
    }
    write_bytes(paths.app_settings_file(), "[false]");
    loaded = load_app_settings_checked(paths);
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_NE(loaded.problem.find("not a settings object"), std::string::npos) << loaded.problem;
    ASSERT_TRUE(loaded.kept.has_value());
    EXPECT_EQ(loaded.kept->filename(), "settings.unreadable.2.json");

    write_bytes(paths.app_settings_file(), R"({"windows_startup_enabled": false})");
    loaded = load_app_settings_checked(paths);
    EXPECT_FALSE(loaded.unreadable);
    EXPECT_FALSE(loaded.settings.windows_startup_enabled);
}

} // namespace
} // namespace qs::model
