/*
 * Feeds the model layer damaged, oversized and deeply nested JSON and checks that it answers with
 * defaults, a backup or a short warning. The fixture keeps a store inside a temporary directory; a
 * test places a file there, loads it, and then looks at the returned macros, the warnings, the
 * preserved copies and the file on disk. Sizes are noted before the load, because the load may
 * change what lies at that path. Further tests call the bounded reader, the value descriptions and
 * the field conversion directly, without files.
 */
#include "model/app_settings.h"
#include "model/json_fields.h"
#include "model/json_reader.h"
#include "model/macro_store.h"
#include "model/runtime_data_layout.h"

#include "model/model_test_support.h"

#include <gtest/gtest.h>

#include <functional>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace qs::model {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::fixture_path;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Holds a single macro whose name the fallback test looks for, which shows that the backup was
// read. The migration test compares the same text byte for byte.
const char* const BACKUP = R"({"version": 2, "macros": [{"name": "from the backup", "id": "b"}]})";

// Writes all openings first and then as many closings, so nested(3) gives "[[[]]]", which is three
// levels deep.
std::string nested(int depth, const std::string& open = "[", const std::string& close = "]")
{
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// A macro file, at the first start, of a kind that must neither crash the program nor be lost.
struct HostileFile {
    const char* what;
    std::string content; // empty: a sparse file above the size limit
};

// The list is built anew on every call, with the fixtures read from disk. One level past the limit
// is the smallest depth that must be refused. Empty content is a marker for place(), so a file of
// zero bytes cannot be described here.
std::vector<HostileFile> hostile_files()
{
    return {
        {"nested arrays (the crash fixture)",
         read_bytes(fixture_path("hostile/nested_arrays.json"))},
        {"nested objects", nested(5000, "{\"k\":", "}")},
        {"coordinate note nested deep", read_bytes(fixture_path("hostile/nested_coord_meta.json"))},
        {"wrong field nested deep", read_bytes(fixture_path("hostile/nested_wrong_field.json"))},
        {"one level past the limit", nested(JSON_NESTING_LIMIT + 1)},
        {"bigger than the size limit", ""},
    };
}

class HostileFileTest : public ::testing::Test {
protected:
    HostileFileTest() : store_(AppPaths{dir_.path() / "app", dir_.path() / "res", dir_.path()}) {}

    void place(const HostileFile& file)
    {
        if (file.content.empty()) {
            // resize_file needs an existing file, hence the one byte written first. Growing it
            // gives the smallest size above the limit without building that much text in memory.
            write_bytes(store_.paths().data_file(), "[");
            fs::resize_file(store_.paths().data_file(), JSON_FILE_SIZE_LIMIT + 1);
        } else {
            write_bytes(store_.paths().data_file(), file.content);
        }
    }

    // Must stay declared before store_: members are initialised in declaration order, and the
    // constructor builds the store's paths from dir_.path().
    TempDir dir_;
    MacroStore store_;
};

// Two outcomes are accepted. A file small enough to copy is preserved at its full size; the
// oversized one stays where it is and a flag warns the caller. In both cases the macros come from
// the backup.
TEST_F(HostileFileTest, UnreadableFilesFallBackToTheBackupAndAreKept)
{
    for (const auto& file : hostile_files()) {
        SCOPED_TRACE(file.what);
        fs::remove_all(store_.paths().app_data_dir());
        place(file);
        const auto size_before = fs::file_size(store_.paths().data_file());
        write_bytes(store_.paths().data_backup_file(), BACKUP);

        const AppData data = store_.load_app_data();
        // A failed ASSERT leaves the whole test body, so the indexing below is reached with an
        // element present, but the remaining cases do not run.
        ASSERT_EQ(data.macros.size(), 1u);
        EXPECT_EQ(data.macros[0].name, "from the backup");
        ASSERT_FALSE(data.warnings.empty());
        EXPECT_NE(data.warnings[0].find("macro file unreadable"), std::string::npos);
        // Messages stay short whatever the file holds.
        for (const auto& warning : data.warnings) {
            EXPECT_LT(warning.size(), 400u) << warning.substr(0, 400);
        }
        if (file.content.empty()) {
            // Too large to copy: it stays in place, the backup does not replace it, and the
            // caller is told a save would overwrite it.
            EXPECT_TRUE(data.preserved_files.empty());
            EXPECT_EQ(fs::file_size(store_.paths().data_file()), size_before);
            EXPECT_TRUE(data.save_would_lose_data);
            continue;
        }
        ASSERT_EQ(data.preserved_files.size(), 1u);
        EXPECT_EQ(fs::file_size(data.preserved_files[0]), size_before);
        EXPECT_FALSE(data.save_would_lose_data);
    }
}

#ifndef _WIN32
// Runs `body` on a thread with a 1 MiB stack, the size of a Windows program's main thread.
void on_small_stack(const std::function<void()>& body)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1u << 20);
    pthread_t thread;
    // The copy lives on the heap because pthread_create hands over just one void pointer; the new
    // thread runs the function and then deletes it.
    auto* call = new std::function<void()>(body);
    const int started = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* f = static_cast<std::function<void()>*>(arg);
            (*f)();
            delete f;
            return nullptr;
        },
        call);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(started, 0);
    // Joining before the return is required: the body captures the caller's locals by reference,
    // and the caller reads the results straight afterwards.
    pthread_join(thread, nullptr);
}

// The start-up load of every hostile file, on the stack the program has on Windows. The nested
// fixtures overflowed it (in the copy of the coordinate note and in the message about a wrong
// field) before the nesting was bounded.
TEST_F(HostileFileTest, LoadingFitsInAWindowsMainThreadStack)
{
    for (const auto& file : hostile_files()) {
        SCOPED_TRACE(file.what);
        fs::remove_all(store_.paths().app_data_dir());
        place(file);
        AppData data;
        // Starts as true so that the check below fails if the body did not run, for example
        // because no thread was created.
        bool has_pc_data = true;
        // Both calls work on the store that holds the hostile file. Too deep a recursion would end
        // the whole process here rather than fail one expectation.
        on_small_stack([&] {
            data = store_.load_app_data();
            has_pc_data = store_.has_pc_app_data();
        });
        EXPECT_TRUE(data.macros.empty());
        EXPECT_FALSE(has_pc_data);
        ASSERT_FALSE(data.warnings.empty());
        EXPECT_NE(data.warnings[0].find("macro file unreadable"), std::string::npos);
    }
}
#endif

// With no backup the load gives empty data with the profile id "default". The file must keep its
// size, so that those defaults do not replace it.
TEST_F(HostileFileTest, UnreadableFilesWithoutBackupStayUntouched)
{
    for (const auto& file : hostile_files()) {
        SCOPED_TRACE(file.what);
        fs::remove_all(store_.paths().app_data_dir());
        place(file);
        const auto size_before = fs::file_size(store_.paths().data_file());

        const AppData data = store_.load_app_data();
        EXPECT_TRUE(data.macros.empty());
        EXPECT_EQ(data.active_profile_id, "default");
        EXPECT_EQ(fs::file_size(store_.paths().data_file()), size_before);
        EXPECT_FALSE(store_.has_pc_app_data());
    }
}

TEST_F(HostileFileTest, SettingsAndMigrationTreatDeepFilesAsUnreadable)
{
    const std::string deep = nested(7000);
    write_bytes(store_.paths().app_settings_file(), deep);
    const AppSettings settings = load_app_settings(store_.paths());
    EXPECT_TRUE(settings.windows_startup_enabled);
    EXPECT_TRUE(settings.debug_logging_enabled);

    // A deep legacy file in the application root is passed over for a readable older one.
    AppPaths paths = store_.paths();
    paths.working_dir = dir_.path() / "cwd";
    write_bytes(paths.working_dir / "macros.json", BACKUP);
    // Puts the readable file five hours back, so the deep file is the newer one. A choice by date
    // alone would pick the deep file and fail the final comparison.
    fs::last_write_time(paths.working_dir / "macros.json",
                        fs::file_time_type::clock::now() - std::chrono::hours(5));
    write_bytes(paths.app_root / "macros.json", deep);
    ASSERT_TRUE(ensure_runtime_data_layout(paths));
    EXPECT_EQ(read_bytes(paths.data_file()), BACKUP);
}

TEST(JsonReaderTest, NestingIsCountedOutsideStringsOnly)
{
    struct Case {
        std::string text;
        int depth;
    };
    // The third case opens an object, an array, an object and an array, which gives 4. In the
    // fourth, brackets inside strings do not count and the escaped quote does not end its string,
    // so the outer array and the object give 2. In the fifth, the escaped backslash is complete
    // before the closing quote; taking that quote as escaped would hide the two arrays behind it
    // and miss the depth of 3.
    const std::vector<Case> cases{
        {"1", 0},
        {"[]", 1},
        {R"({"a": [1, {"b": []}]})", 4},
        {R"(["[[[[", "\"[[[", {"k": "}}}]]"}])", 2},
        {R"(["\\", [[]]])", 3},
        {nested(JSON_NESTING_LIMIT), JSON_NESTING_LIMIT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_nesting_depth(c.text), c.depth) << c.text.substr(0, 60);
    }
    // The limit is inclusive: a value exactly that deep parses and does not count as deeper, while
    // the same value measured against a limit one lower does.
    const auto at_limit = parse_json_bounded(nested(JSON_NESTING_LIMIT));
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_FALSE(json_nested_deeper_than(*at_limit));
    EXPECT_TRUE(json_nested_deeper_than(*at_limit, JSON_NESTING_LIMIT - 1));
    std::string error;
    EXPECT_FALSE(parse_json_bounded(nested(JSON_NESTING_LIMIT + 1), &error).has_value());
    EXPECT_NE(error.find("nested more than"), std::string::npos) << error;
    // Brackets in strings never make a shallow file unreadable.
    EXPECT_TRUE(parse_json_bounded("\"" + std::string(10000, '[') + "\"").has_value());
    EXPECT_FALSE(parse_json_bounded("[1,", &error).has_value());
    EXPECT_FALSE(error.empty());
}

TEST(JsonReaderTest, DescriptionsOfValuesAreShortAndNeverWalkTheValue)
{
    // Built without the parser: a value far deeper than any stack could walk by recursion.
    ordered_json deep = ordered_json::array();
    // Follows the newest array. Each array receives one element, so no later push_back moves the
    // storage this points into. The loop adds 200000 levels to the outer one.
    ordered_json* inner = &deep;
    for (int i = 0; i < 200000; ++i) {
        inner->push_back(ordered_json::array());
        inner = &inner->back();
    }
    // These checks must come before the std::move below, which hands the content over. Moving also
    // spares the stack, since copying such a value would recurse through its levels.
    EXPECT_EQ(describe_json_value(deep), "[...]");
    EXPECT_TRUE(json_nested_deeper_than(deep));
    // Content that arrives parsed (not through the bounded reader) is refused, not walked.
    const AppData from_deep =
        MacroStore::raw_to_app_data(std::optional<ordered_json>(std::move(deep)));
    EXPECT_TRUE(from_deep.macros.empty());
    ASSERT_EQ(from_deep.warnings.size(), 1u);
    EXPECT_NE(from_deep.warnings[0].find("nested more than 64"), std::string::npos);
    EXPECT_EQ(describe_json_value(ordered_json::object()), "{}");
    EXPECT_EQ(describe_json_value(ordered_json{{"a", 1}}), "{...}");
    EXPECT_EQ(describe_json_value(ordered_json("100")), "\"100\"");
    EXPECT_EQ(describe_json_value(ordered_json(12.5)), "12.5");
    // A mebibyte of text is cut to the opening quote, 39 characters and three dots, 43 bytes in
    // all, with no closing quote.
    const std::string long_text = describe_json_value(ordered_json(std::string(1 << 20, 'x')));
    EXPECT_EQ(long_text, "\"" + std::string(39, 'x') + "...");
    // Cut on a character boundary: the description of Hangul text stays valid UTF-8.
    std::string hangul;
    for (int i = 0; i < 30; ++i) {
        hangul += "한";
    }
    const std::string cut = describe_json_value(ordered_json(hangul));
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    // The opening quote and the dots take 4 bytes and a Hangul syllable takes 3, so a remainder
    // would mean a split character.
    EXPECT_EQ((cut.size() - 4) % 3, 0u) << cut;
}

// Wrong types that do not change what a macro plays keep the macro; wrong types that would
// change it leave it out. One macro per case, read through the store's own entry point.
TEST(LenientFieldsTest, MacrosAreKeptUnlessPlaybackIsAffected)
{
    struct Case {
        const char* field_json; // merged into a macro object
        bool kept;
        std::function<void(const MacroModel&)> check;
    };
    // Numbers given as text are accepted as plain decimals: " 75.0 " loses its blanks and becomes
    // 75. "1e3" is refused in spite of its value, and 99999999999 is beyond a 32-bit integer. A
    // description of another type becomes text, a list compact JSON. A numeric key in one step
    // leaves out the whole macro, not just that step.
    const std::vector<Case> cases{
        {R"("standard_delay_enabled": 1)", true,
         [](const MacroModel& m) { EXPECT_TRUE(m.standard_delay_enabled); }},
        {R"("standard_delay_enabled": 0)", true,
         [](const MacroModel& m) { EXPECT_FALSE(m.standard_delay_enabled); }},
        {R"("standard_delay_enabled": "yes")", true,
         [](const MacroModel& m) { EXPECT_TRUE(m.standard_delay_enabled); }},
        {R"("standard_delay_ms": "50")", true,
         [](const MacroModel& m) { EXPECT_EQ(m.standard_delay_ms, 50); }},
        {R"("standard_delay_ms": " 75.0 ")", true,
         [](const MacroModel& m) { EXPECT_EQ(m.standard_delay_ms, 75); }},
        {R"("description": 12)", true, [](const MacroModel& m) { EXPECT_EQ(m.description, "12"); }},
        {R"("description": ["a", 1])", true,
         [](const MacroModel& m) { EXPECT_EQ(m.description, R"(["a",1])"); }},
        {R"("name": 7)", true, [](const MacroModel& m) { EXPECT_EQ(m.name, "7"); }},
        {R"("mouse_jiggle_enabled": "on")", true,
         [](const MacroModel& m) { EXPECT_TRUE(m.mouse_jiggle_enabled); }},
        {R"("on_press": [{"action_type": "delay", "ms": "120"}])", true,
         [](const MacroModel& m) {
             ASSERT_EQ(m.on_press.size(), 1u);
             EXPECT_EQ(m.on_press[0].ms, 120);
         }},
        {R"("standard_delay_ms": "fifty")", false, nullptr},
        {R"("standard_delay_ms": "1e3")", false, nullptr},
        {R"("standard_delay_ms": "99999999999")", false, nullptr},
        {R"("trigger_key": 5)", false, nullptr},
        {R"("macro_type": true)", false, nullptr},
        {R"("on_press": [{"action_type": "key_tap", "key": 65}])", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field_json);
        const auto raw =
            ordered_json::parse(std::string(R"({"macros": [{"id": "m", )") + c.field_json + "}]}");
        const AppData data = MacroStore::raw_to_app_data(raw);
        ASSERT_EQ(data.macros.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            // front() is evaluated when the expectation fails, and then the list has an element.
            EXPECT_TRUE(data.warnings.empty()) << data.warnings.front();
            c.check(data.macros[0]);
        } else {
            ASSERT_EQ(data.warnings.size(), 1u);
            EXPECT_NE(data.warnings[0].find("left out"), std::string::npos) << data.warnings[0];
        }
    }
}

TEST_F(HostileFileTest, NewerKeysAtTheTopAndInProfilesAreNamedAndTheFileKept)
{
    const std::string newer = R"({
  "version": 3,
  "active_profile_id": "p",
  "themes": {"dark": true},
  "profiles": [{"id": "p", "name": "게임", "mappings": {"f1": "m"}, "color": "red"}],
  "macros": [{"id": "m", "name": "one"}]
})";
    write_bytes(store_.paths().data_file(), newer);
    AppData data = store_.load_app_data();
    ASSERT_EQ(data.macros.size(), 1u);
    ASSERT_EQ(data.profiles.size(), 1u);
    EXPECT_EQ(data.profiles[0].mappings.size(), 1u);
    // Joined into one text, so the checks do not depend on the order of the warnings.
    std::string all;
    for (const auto& warning : data.warnings) {
        all += warning + "\n";
    }
    EXPECT_NE(all.find("unknown key \"themes\""), std::string::npos) << all;
    EXPECT_NE(all.find("profile 1 \"게임\": unknown key \"color\""), std::string::npos) << all;
    // The save writes only what this version knows; the copy keeps the rest.
    ASSERT_EQ(data.preserved_files.size(), 1u);
    EXPECT_EQ(read_bytes(data.preserved_files[0]), newer);
    ASSERT_TRUE(store_.save_app_data(data.macros, data.profiles, data.active_profile_id));
    EXPECT_EQ(read_bytes(store_.paths().data_file()).find("themes"), std::string::npos);
    // Read a second time because the save in between must not touch the copy.
    EXPECT_EQ(read_bytes(data.preserved_files[0]), newer);
}

} // namespace
} // namespace qs::model
