// Loading and saving a large macro library: 5,000 macros of 20 actions each.
//
// The library is generated once into a temp folder, or into the file named by the environment
// variable QS_MACRO_BENCH_FILE, so that macro_store_python.py can time Python's json module on
// the very same bytes.
#include "model/macro_store.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>

namespace {

namespace fs = std::filesystem;
using qs::model::ActionModel;
using qs::model::AppData;
using qs::model::AppPaths;
using qs::model::MacroModel;
using qs::model::MacroStore;
using qs::model::MacroType;
using qs::model::ProfileModel;

constexpr int MACRO_COUNT = 5000;
constexpr int ACTIONS_PER_MACRO = 20;

ActionModel make_action(int macro, int step)
{
    static const char* const TYPES[] = {"key_down",       "key_up",        "key_tap",
                                        "delay",          "mouse_click",   "wheel",
                                        "mouse_move_rel", "mouse_move_abs"};
    ActionModel action;
    action.action_type =
        qs::model::StoredChoice<qs::model::ActionType>::parse(TYPES[(macro + step) % 8]);
    action.key = std::string(1, static_cast<char>('a' + (macro + step) % 26));
    action.ms = (step % 4) * 25;
    action.x = macro % 1920;
    action.y = step * 37 % 1080;
    action.button = step % 3 == 0 ? "right" : "left";
    action.wheel = step % 5 - 2;
    if (action.action_type == qs::model::ActionType::mouse_move_abs) {
        action.coord_meta = {{"window_title", "메모장 - 제목 없음"},
                             {"process", "notepad.exe"},
                             {"client_x", step},
                             {"client_y", macro % 500},
                             {"dpi", 144}};
    }
    return action;
}

struct Library {
    std::vector<MacroModel> macros;
    std::vector<ProfileModel> profiles;
};

Library make_library()
{
    Library lib;
    lib.macros.reserve(MACRO_COUNT);
    ProfileModel profile{"default", "기본", {}};
    for (int m = 0; m < MACRO_COUNT; ++m) {
        MacroModel macro;
        macro.name = "매크로 " + std::to_string(m);
        macro.macro_type = m % 4 == 0 ? MacroType::sequence : MacroType::once;
        macro.description = "자동 생성된 매크로";
        macro.id = "00000000-0000-4000-8000-" + std::to_string(100000000000LL + m);
        auto& track = macro.macro_type == MacroType::sequence ? macro.while_held : macro.on_press;
        for (int s = 0; s < ACTIONS_PER_MACRO; ++s) {
            track.push_back(make_action(m, s));
        }
        if (m < 100) {
            profile.set_mapping("f" + std::to_string(m % 24 + 1) + (m < 24 ? "" : "x"), macro.id);
        }
        lib.macros.push_back(std::move(macro));
    }
    lib.profiles.push_back(std::move(profile));
    return lib;
}

// One folder and file for the whole run, removed at exit unless the caller named the file.
class BenchFiles {
public:
    BenchFiles()
    {
        if (const char* named = std::getenv("QS_MACRO_BENCH_FILE"); named && *named) {
            file_ = named;
            keep_ = true;
        } else {
            dir_ = fs::temp_directory_path() /
                   ("qs-bench-store-" + std::to_string(std::random_device{}()));
            file_ = dir_ / "app" / "data" / "macros.json";
        }
        Library lib = make_library();
        std::string error;
        if (!MacroStore::write_json_atomic(
                file_, MacroStore::app_data_to_raw(lib.macros, lib.profiles, "default"), &error)) {
            std::cerr << "cannot write the bench file: " << error << "\n";
            std::exit(1);
        }
        std::cerr << "bench file: " << file_ << " (" << fs::file_size(file_) << " bytes)\n";
    }
    ~BenchFiles()
    {
        std::error_code ec;
        if (!keep_) {
            fs::remove_all(dir_, ec);
        }
    }
    const fs::path& file() const { return file_; }
    // A store whose macro file is the bench file.
    AppPaths paths() const { return AppPaths{file_.parent_path().parent_path(), {}, {}}; }

private:
    fs::path dir_;
    fs::path file_;
    bool keep_ = false;
};

const BenchFiles& files()
{
    static const BenchFiles instance;
    return instance;
}

void BM_ParseFile(benchmark::State& state)
{
    const fs::path& file = files().file(); // generated before the clock starts
    for (auto _ : state) {
        auto raw = MacroStore::read_app_data_file(file);
        benchmark::DoNotOptimize(raw);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}

void BM_LoadAppData(benchmark::State& state)
{
    // The bench file must sit where the store expects its macro file.
    if (files().file().filename() != "macros.json" ||
        files().file().parent_path().filename() != "data") {
        state.SkipWithError("QS_MACRO_BENCH_FILE must be <root>/data/macros.json for this case");
        return;
    }
    const MacroStore store(files().paths());
    for (auto _ : state) {
        AppData data = store.load_app_data();
        if (data.macros.size() != MACRO_COUNT) {
            state.SkipWithError("unexpected macro count");
        }
        benchmark::DoNotOptimize(data);
    }
}

void BM_ToFileText(benchmark::State& state)
{
    Library lib = make_library();
    const auto raw = MacroStore::app_data_to_raw(lib.macros, lib.profiles, "default");
    for (auto _ : state) {
        auto text = MacroStore::to_file_text(raw);
        benchmark::DoNotOptimize(text);
    }
}

void BM_SaveAppData(benchmark::State& state)
{
    Library lib = make_library();
    const fs::path target = files().file().parent_path() / "macros.save-bench.json";
    for (auto _ : state) {
        std::string error;
        const bool ok = MacroStore::write_json_atomic(
            target, MacroStore::app_data_to_raw(lib.macros, lib.profiles, "default"), &error);
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    std::error_code ec;
    fs::remove(target, ec);
}

BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAppData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToFileText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAppData)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
