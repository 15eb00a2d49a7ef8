// Live recording on the simulated desktop, offscreen: the time from the recorder's low-level
// hook callback (on its own thread) to the recorded node painted by the canvas on the GUI
// thread: classification, the queued hand-over, the append with its delay, the layout and the
// paint. Aim: under one frame (16 ms) at p99. Reported as p50 / p99 / max counters; the
// iteration time is the same latency.
#include "platform/sim/sim_desktop.h"
#include "platform/win_values.h"
#include "ui/macro_editor_canvas.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

qs::model::MacroModel empty_macro()
{
    qs::model::MacroModel macro;
    macro.name = "기록";
    macro.id = "00000000-0000-4000-8000-000000000002";
    return macro;
}

double seconds_now()
{
    return qs::platform::SteadyClock::instance().now();
}

void BM_RecordedKeyToPaintedNode(benchmark::State& state)
{
    qs::platform::sim::SimDesktop desktop;
    qs::platform::sim::SimDesktopInstallation installation(desktop);
    std::vector<double> latencies;
    {
        qs::ui::MacroEditorCanvas canvas(empty_macro());
        canvas.resize(1280, 860);
        canvas.show();
        canvas.set_global_recording_input(true);
        canvas.set_recorder_options({nullptr, &desktop, &desktop});
        canvas.start_recording(qs::ui::TrackKey::single);
        QCoreApplication::processEvents();
        const auto& track = canvas.state().track(qs::ui::TrackKey::single);
        bool down = true;
        int key = 0;
        for (auto _ : state) {
            // A fresh track every two hundred nodes, so every iteration paints a track of the same
            // kind of length as a user's recording.
            if (track.size() > 200) {
                state.PauseTiming();
                canvas.stop_recording();
                canvas.reload_from_macro();
                canvas.start_recording(qs::ui::TrackKey::single);
                QCoreApplication::processEvents();
                down = true;
                state.ResumeTiming();
            }
            const std::size_t before = track.size();
            const std::uint64_t paints = canvas.paint_count();
            desktop.post_key(desktop.physical_keyboard(), 'A' + key, down);
            bool painted = false;
            const double limit = seconds_now() + 2.0;
            while (seconds_now() < limit) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                if (track.size() > before && canvas.paint_count() > paints) {
                    painted = true;
                    break;
                }
            }
            if (!painted) {
                state.SkipWithError("a recorded key was not painted within 2 s");
                break;
            }
            const double latency = seconds_now() - canvas.recorder().last_hook_event_time();
            latencies.push_back(latency);
            state.SetIterationTime(latency);
            if (!down) {
                key = (key + 1) % 26;
            }
            down = !down;
        }
        canvas.stop_recording();
    }
    desktop.wait_idle(2.0);
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies[std::min(
            latencies.size() - 1,
            static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
    };
    state.counters["p50_ms"] = at(0.50) * 1000.0;
    state.counters["p99_ms"] = at(0.99) * 1000.0;
    state.counters["max_ms"] = latencies.back() * 1000.0;
}
BENCHMARK(BM_RecordedKeyToPaintedNode)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);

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
