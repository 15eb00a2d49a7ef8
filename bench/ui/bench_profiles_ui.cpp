// The keyboard page and the macro list, offscreen: one full paint of the keyboard map at the
// window's size with a mapped keyboard, rebuilding the macro list of a 5,000-macro library, and
// one search keystroke over it (the list rebuilt for the new query).
#include "device/port_enumerator.h"
#include "model/macro_store.h"
#include "ui/keyboard_map_widget.h"
#include "ui/macro_list_widget.h"
#include "ui/main_window.h"
#include "ui/ui_theme.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

constexpr int LIST_MACROS = 5000;

class NoPorts final : public qs::device::PortEnumerator {
public:
    bool list_ports(std::vector<qs::device::PortInfo>& ports, std::string&) override
    {
        ports.clear();
        return true;
    }
};

std::vector<std::string> mapped_keys()
{
    std::vector<std::string> keys;
    for (char c = 'a'; c <= 'z'; ++c) {
        keys.emplace_back(1, c);
    }
    for (int f = 1; f <= 12; ++f) {
        keys.push_back("f" + std::to_string(f));
    }
    keys.insert(keys.end(), {"shift", "space", "num +", "mouse right", "wheel up"});
    return keys;
}

// Korean and Latin names, so the initial-consonant search has syllables to fold.
std::string macro_name(int i)
{
    static const char* const words[] = {"한영 전환", "매크로", "자동 클릭", "Macro",
                                        "달리기",    "인사말", "Combo",     "스킬 연타"};
    return std::string(words[i % 8]) + " " + std::to_string(i);
}

void BM_KeyboardMapFullPaint(benchmark::State& state)
{
    qs::ui::UITheme::set_asset_dir(fs::path(QS_RESOURCE_DIR) / "assets" / "ui");
    qs::ui::KeyboardMapWidget map;
    // The stage of a 1360 × 868 window: the window less the sidebar and the page margins.
    map.resize(1360 - 332 - 36, 868 - 18);
    std::vector<qs::model::MacroModel> armed;
    for (const auto& key : mapped_keys()) {
        qs::model::MacroModel m;
        m.name = "매크로 " + key;
        m.trigger_key = key;
        armed.push_back(m);
    }
    map.update_mapping(armed, std::string("g"));
    QImage target(map.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Everything drawn again, as after a mapping change.
        map.invalidate_paint_cache();
        map.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_KeyboardMapFullPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

std::vector<qs::model::MacroModel> armed_macros(const std::vector<std::string>& keys)
{
    std::vector<qs::model::MacroModel> armed;
    for (const auto& key : keys) {
        qs::model::MacroModel m;
        m.name = "매크로 " + key;
        m.trigger_key = key;
        armed.push_back(m);
    }
    return armed;
}

// A warm full repaint: the mapping and the selection change at a size and scale already drawn
// (a profile switch, a drop), and every key and callout is drawn again.
void BM_KeyboardMapWarmRepaint(benchmark::State& state)
{
    qs::ui::UITheme::set_asset_dir(fs::path(QS_RESOURCE_DIR) / "assets" / "ui");
    qs::ui::KeyboardMapWidget map;
    map.resize(1360 - 332 - 36, 868 - 18);
    const auto all = armed_macros(mapped_keys());
    // Every other key of the first mapping, so each change restyles about half the caps.
    std::vector<qs::model::MacroModel> half;
    for (std::size_t i = 0; i < all.size(); i += 2) {
        half.push_back(all[i]);
    }
    QImage target(map.size(), QImage::Format_ARGB32_Premultiplied);
    map.update_mapping(half, std::string("q"));
    map.render(&target);
    map.update_mapping(all, std::string("g"));
    map.render(&target);
    int i = 0;
    for (auto _ : state) {
        if (i++ % 2 == 0) {
            map.update_mapping(half, std::string("q"));
        } else {
            map.update_mapping(all, std::string("g"));
        }
        map.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_KeyboardMapWarmRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A cold full repaint: the window is resized by a pixel every time, so nothing drawn before
// fits.
void BM_KeyboardMapColdRepaint(benchmark::State& state)
{
    qs::ui::UITheme::set_asset_dir(fs::path(QS_RESOURCE_DIR) / "assets" / "ui");
    qs::ui::KeyboardMapWidget map;
    const QSize sizes[] = {{1360 - 332 - 36, 868 - 18}, {1360 - 332 - 35, 868 - 17}};
    map.resize(sizes[0]);
    map.update_mapping(armed_macros(mapped_keys()), std::string("g"));
    QImage target(sizes[1], QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        map.resize(sizes[i++ % 2]);
        map.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_KeyboardMapColdRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same at the full window size the issue names.
void BM_KeyboardMapFullPaintWindowSize(benchmark::State& state)
{
    qs::ui::KeyboardMapWidget map;
    map.resize(1360, 868);
    std::vector<qs::model::MacroModel> armed;
    for (const auto& key : mapped_keys()) {
        qs::model::MacroModel m;
        m.name = "매크로 " + key;
        m.trigger_key = key;
        armed.push_back(m);
    }
    map.update_mapping(armed, std::string("g"));
    QImage target(map.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        map.invalidate_paint_cache();
        map.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_KeyboardMapFullPaintWindowSize)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A repaint with nothing changed (an expose): the kept drawing is copied.
void BM_KeyboardMapRepaintUnchanged(benchmark::State& state)
{
    qs::ui::KeyboardMapWidget map;
    map.resize(1360, 868);
    map.update_mapping({}, std::nullopt);
    QImage target(map.size(), QImage::Format_ARGB32_Premultiplied);
    map.render(&target);
    for (auto _ : state) {
        map.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_KeyboardMapRepaintUnchanged)->Unit(benchmark::kMillisecond)->MinTime(1.0);

struct ListFixture {
    ListFixture()
    {
        root = fs::temp_directory_path() / "qs-bench-profiles-ui";
        fs::remove_all(root);
        qs::model::AppPaths paths;
        paths.app_root = root;
        paths.resource_dir = QS_RESOURCE_DIR;
        std::vector<qs::model::MacroModel> macros;
        for (int i = 0; i < LIST_MACROS; ++i) {
            qs::model::MacroModel macro;
            macro.name = macro_name(i);
            macro.id = "macro-" + std::to_string(i);
            macros.push_back(std::move(macro));
        }
        auto profiles = qs::model::MacroStore::default_profiles();
        const auto keys = mapped_keys();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            profiles[0].set_mapping(keys[i], macros[i * 97].id);
        }
        fs::create_directories(paths.app_log_dir());
        qs::model::MacroStore(paths).save_app_data(macros, profiles, profiles[0].id);
        qs::ui::MainWindowOptions options;
        options.paths = paths;
        options.port_enumerator = std::make_shared<NoPorts>();
        options.global_hooks = false;
        window = std::make_unique<qs::ui::MainWindow>(std::move(options));
        window->show();
        QCoreApplication::processEvents();
    }
    ~ListFixture()
    {
        window.reset();
        fs::remove_all(root);
    }
    fs::path root;
    std::unique_ptr<qs::ui::MainWindow> window;
};

void BM_MacroListRefresh5000(benchmark::State& state)
{
    ListFixture f;
    for (auto _ : state) {
        f.window->refresh_macro_list();
        // The list's next paint lays out the visible rows.
        f.window->macro_list->viewport()->repaint();
    }
    state.counters["rows"] = f.window->macro_list->count();
}
BENCHMARK(BM_MacroListRefresh5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MacroSearchKeystroke5000(benchmark::State& state)
{
    ListFixture f;
    // Alternating between a one- and a two-consonant query: each iteration is one keystroke.
    const QString queries[] = {QStringLiteral("ㅎ"), QStringLiteral("ㅎㅇ")};
    int i = 0;
    for (auto _ : state) {
        f.window->macro_search->setText(queries[i++ % 2]);
        f.window->macro_list->viewport()->repaint();
    }
    state.counters["rows"] = f.window->macro_list->count();
}
BENCHMARK(BM_MacroSearchKeystroke5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
