// How late the window's event loop runs while the board link is held, offscreen: the window is
// connected to a board emulator over a pseudo-terminal, and another thread holds the link's lock
// for 3.25 s (what a macro's sync exchange does at its longest) while the device tick runs
// three times. A 1 ms timer measures how late each of its turns comes; the figures are the
// 99th percentile and the largest lateness in milliseconds (aim: p99 under 16 ms).
#include "board_emulator/board_emulator.h"
#include "device/port_enumerator.h"
#include "device/serial_device.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double HOLD_SECONDS = 3.25;

// The emulator's pseudo-terminal, listed as the one port of the system.
class OnePort final : public qs::device::PortEnumerator {
public:
    explicit OnePort(std::string path) : path_(std::move(path)) {}
    bool list_ports(std::vector<qs::device::PortInfo>& ports, std::string&) override
    {
        ports.clear();
        ports.push_back(qs::device::PortInfo{path_, std::nullopt, std::nullopt, "", "", ""});
        return true;
    }

private:
    std::string path_;
};

class SilentPrompts final : public qs::ui::UserPrompts {
public:
    void warning(QWidget*, const QString&, const QString&) override {}
    void information(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    std::optional<QString> text_input(QWidget*, const QString&, const QString&,
                                      const QString&) override
    {
        return std::nullopt;
    }
};

void run_event_loop_until(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void BM_EventLoopLatenessWhileTheLinkIsHeld(benchmark::State& state)
{
    const fs::path root =
        fs::temp_directory_path() /
        ("qs-bench-gui-stall-" + std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");

    qs::emu::EmulatorOptions board_options;
    board_options.link_path = (root / "board").string();
    qs::emu::BoardEmulator board(board_options);
    if (!board.start()) {
        state.SkipWithError("the board emulator did not start");
        return;
    }

    qs::ui::MainWindowOptions options;
    options.paths.app_root = root;
    options.paths.resource_dir = root / "resources";
    options.paths.working_dir = root;
    options.port_enumerator = std::make_shared<OnePort>(board.port_path());
    options.prompts = std::make_shared<SilentPrompts>();
    options.global_hooks = false;
    options.started_in_tray = true;
    options.startup_task_change = [](bool) { return qs::model::StartupTaskResult{true, ""}; };
    options.update_steps.fetch_manifest = [](QString& error) {
        error = QStringLiteral("no update server in benchmarks");
        return std::optional<qs::update::UpdateManifest>();
    };
    qs::ui::MainWindow window(options);
    window.device_timer()->stop();
    run_event_loop_until(
        [&] {
            if (!window.device_scan_running() && !window.device_probe_running()) {
                window.auto_connect_tick();
            }
            return window.status_label->text() == QStringLiteral("연결됨");
        },
        30000);
    if (window.status_label->text() != QStringLiteral("연결됨")) {
        state.SkipWithError("the window did not connect to the emulator");
        return;
    }
    // Let the connection's store read end, so that only the ticks meet the held link.
    run_event_loop_until([] { return false; }, 1500);

    std::vector<double> lateness_ms;
    for (auto _ : state) {
        lateness_ms.clear();
        std::mutex started_lock;
        bool started = false;
        std::thread holder([&] {
            std::lock_guard<std::recursive_mutex> link(window.device().lock());
            {
                std::lock_guard<std::mutex> g(started_lock);
                started = true;
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(HOLD_SECONDS));
        });
        run_event_loop_until(
            [&] {
                std::lock_guard<std::mutex> g(started_lock);
                return started;
            },
            5000);

        QElapsedTimer clock;
        clock.start();
        // The device tick, as its 1200 ms timer runs it, three times within the hold.
        for (int at_ms : {100, 1300, 2500}) {
            QTimer::singleShot(at_ms, &window, [&window] { window.auto_connect_tick(); });
        }
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        sampler.setInterval(1);
        qint64 expected_ns = clock.nsecsElapsed() + 1'000'000;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            lateness_ms.push_back(std::max<qint64>(0, now - expected_ns) / 1e6);
            expected_ns = now + 1'000'000;
        });
        sampler.start();
        run_event_loop_until([&] { return clock.elapsed() > HOLD_SECONDS * 1000 + 100; },
                             static_cast<int>(HOLD_SECONDS * 1000) + 10000);
        sampler.stop();
        holder.join();
        // The probe that waited for the link ends now; its result is handled before the next
        // round.
        run_event_loop_until([&] { return !window.device_probe_running(); }, 10000);
    }

    std::sort(lateness_ms.begin(), lateness_ms.end());
    const auto at = [&](double q) {
        if (lateness_ms.empty()) {
            return 0.0;
        }
        const auto i = static_cast<std::size_t>(q * static_cast<double>(lateness_ms.size() - 1));
        return lateness_ms[i];
    };
    state.counters["samples"] = static_cast<double>(lateness_ms.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = lateness_ms.empty() ? 0.0 : lateness_ms.back();
    fs::remove_all(root);
}
BENCHMARK(BM_EventLoopLatenessWhileTheLinkIsHeld)->Iterations(1)->Unit(benchmark::kMillisecond);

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
