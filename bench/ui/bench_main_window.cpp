// The main window from construction to its first paint, offscreen, with a library of 500 macros
// (10 actions each), 48 of them mapped in the active profile.
#include "device/port_enumerator.h"
#include "model/macro_store.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

constexpr int MACRO_COUNT = 500;

class NoPorts final : public qs::device::PortEnumerator {
public:
    bool list_ports(std::vector<qs::device::PortInfo>& ports, std::string&) override
    {
        ports.clear();
        return true;
    }
};

qs::model::AppPaths make_library()
{
    const fs::path root = fs::temp_directory_path() / "qs-bench-main-window";
    fs::remove_all(root);
    qs::model::AppPaths paths;
    paths.app_root = root;
    paths.resource_dir = QS_RESOURCE_DIR;
    std::vector<qs::model::MacroModel> macros;
    for (int i = 0; i < MACRO_COUNT; ++i) {
        qs::model::MacroModel macro;
        macro.name = "매크로 " + std::to_string(i);
        macro.id = "macro-" + std::to_string(i);
        for (int step = 0; step < 10; ++step) {
            qs::model::ActionModel action;
            action.action_type =
                step % 2 == 0 ? qs::model::ActionType::key_down : qs::model::ActionType::key_up;
            action.key = std::string(1, static_cast<char>('a' + step / 2));
            macro.on_press.push_back(action);
        }
        macros.push_back(std::move(macro));
    }
    // Every letter, digit and F key holds a macro.
    std::vector<std::string> keys;
    for (char c = 'a'; c <= 'z'; ++c) {
        keys.emplace_back(1, c);
    }
    for (char c = '0'; c <= '9'; ++c) {
        keys.emplace_back(1, c);
    }
    for (int f = 1; f <= 12; ++f) {
        keys.push_back("f" + std::to_string(f));
    }
    auto profiles = qs::model::MacroStore::default_profiles();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        profiles[0].set_mapping(keys[i], macros[i * 7].id);
    }
    qs::model::MacroStore store(paths);
    fs::create_directories(paths.app_log_dir());
    store.save_app_data(macros, profiles, profiles[0].id);
    return paths;
}

void BM_MainWindowToFirstPaint(benchmark::State& state)
{
    const auto paths = make_library();
    for (auto _ : state) {
        qs::ui::MainWindowOptions options;
        options.paths = paths;
        options.port_enumerator = std::make_shared<NoPorts>();
        options.global_hooks = false;
        auto window = std::make_unique<qs::ui::MainWindow>(std::move(options));
        window->show();
        // grab() paints the whole widget tree once, as the first expose does.
        const QPixmap frame = window->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        // Closing the window (engine threads joined, trace flushed) is not part of the start.
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    fs::remove_all(paths.app_root);
}
BENCHMARK(BM_MainWindowToFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
