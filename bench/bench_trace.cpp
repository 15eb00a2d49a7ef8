// Cost of the trace on the hook path: emitting a line while the writer runs and four threads
// emit at once, and building the state snapshot that input trace lines end with. Reports the
// median and 99th percentile per call (p50_ns, p99_ns, averaged over the threads) besides
// Google Benchmark's mean.
#include "input/keyboard_passthrough_state.h"
#include "input/profile_debug_state.h"
#include "input/trace_log.h"
#include "input/win_key_state.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qs::input::KeyboardPassthroughState;
using qs::input::ProfileDebugState;
using qs::input::TraceLog;
using qs::input::WinKeyState;

constexpr int ITERATIONS_PER_THREAD = 200000;

struct TraceFixture {
    fs::path dir;
    std::unique_ptr<TraceLog> log;
    WinKeyState win;
    KeyboardPassthroughState passthrough;
    std::unique_ptr<ProfileDebugState> state;
    std::string message;
};

TraceFixture* fixture = nullptr;

void fill_typical_state(TraceFixture& f)
{
    f.win.win_key_down = true;
    f.win.set_win_hotkey_mode(qs::input::WinHotkeyMode::pending);
    f.win.add_profile_hotkey_down(2);
    f.passthrough.with_lock([](KeyboardPassthroughState::Sets& sets) {
        sets.keyboard_passthrough_down = {"a", "ctrl", "shift"};
        sets.keyboard_physical_down = {"a", "ctrl", "shift", "win"};
        sets.win_hold_passthrough_keys = {"e"};
    });
}

void setup(const benchmark::State&)
{
    fixture = new TraceFixture;
    fixture->dir = fs::temp_directory_path() /
                   ("qs-bench-trace-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(fixture->dir);
    fixture->log = std::make_unique<TraceLog>(TraceLog::Options{fixture->dir, true, {}});
    fill_typical_state(*fixture);
    fixture->state = std::make_unique<ProfileDebugState>(fixture->win, fixture->passthrough);
    fixture->message =
        "passthrough_enter vk=0x41 key=a pressed=True " + fixture->state->profile_debug_state();
}

void teardown(const benchmark::State&)
{
    fixture->log->shutdown_profile_trace();
    std::error_code ec;
    fs::remove_all(fixture->dir, ec);
    delete fixture;
    fixture = nullptr;
}

void report_percentiles(benchmark::State& state, std::vector<double>& latencies_ns)
{
    if (latencies_ns.empty()) {
        return;
    }
    std::sort(latencies_ns.begin(), latencies_ns.end());
    const auto at = [&](double q) {
        return latencies_ns[static_cast<std::size_t>(q *
                                                     static_cast<double>(latencies_ns.size() - 1))];
    };
    state.counters["p50_ns"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_ns"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
    state.counters["max_ns"] =
        benchmark::Counter(latencies_ns.back(), benchmark::Counter::kAvgThreads);
}

// Times each call; with a pause, each thread then idles that long (untimed) before the next
// call, as hook events arrive spaced out rather than back to back.
template <typename Call>
void measure(benchmark::State& state, Call&& call,
             std::chrono::nanoseconds pause = std::chrono::nanoseconds::zero())
{
    std::vector<double> latencies_ns;
    latencies_ns.reserve(ITERATIONS_PER_THREAD);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        call();
        const auto t1 = std::chrono::steady_clock::now();
        latencies_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        if (pause.count() > 0) {
            state.PauseTiming();
            const auto until = t1 + pause;
            while (std::chrono::steady_clock::now() < until) {
            }
            state.ResumeTiming();
        }
    }
    report_percentiles(state, latencies_ns);
}

void trace_profile_hotkey_four_emitters(benchmark::State& state)
{
    measure(state, [] { fixture->log->trace_profile_hotkey(fixture->message); });
    if (state.thread_index() == 0) {
        // Lines refused because the writer fell behind the unpaced burst; a refused line is the
        // cheap path, so a large figure here flatters the latencies above.
        state.counters["dropped_lines"] =
            static_cast<double>(fixture->log->profile_trace_dropped_lines());
    }
}

// The same four emitters, each emitting every 20 us (200000 lines a second together, far above
// what the hooks produce): the writer keeps up, so every call takes the queuing path.
void trace_profile_hotkey_four_paced_emitters(benchmark::State& state)
{
    measure(
        state, [] { fixture->log->trace_profile_hotkey(fixture->message); },
        std::chrono::microseconds(20));
    if (state.thread_index() == 0) {
        state.counters["dropped_lines"] =
            static_cast<double>(fixture->log->profile_trace_dropped_lines());
    }
}

void profile_debug_state(benchmark::State& state)
{
    measure(state, [] { benchmark::DoNotOptimize(fixture->state->profile_debug_state()); });
}

// Emitting a trace line that ends with a fresh snapshot, as the hook handlers do.
void trace_line_with_snapshot(benchmark::State& state)
{
    measure(state, [] {
        fixture->log->trace_profile_hotkey("passthrough_enter vk=0x41 key=a pressed=True " +
                                           fixture->state->profile_debug_state());
    });
}

} // namespace

BENCHMARK(trace_profile_hotkey_four_emitters)
    ->Threads(4)
    ->Iterations(ITERATIONS_PER_THREAD)
    ->UseRealTime()
    ->Setup(setup)
    ->Teardown(teardown);
BENCHMARK(trace_profile_hotkey_four_paced_emitters)
    ->Threads(4)
    ->Iterations(ITERATIONS_PER_THREAD / 4)
    ->UseRealTime()
    ->Setup(setup)
    ->Teardown(teardown);
BENCHMARK(profile_debug_state)
    ->Threads(1)
    ->Iterations(ITERATIONS_PER_THREAD)
    ->Setup(setup)
    ->Teardown(teardown);
BENCHMARK(trace_line_with_snapshot)
    ->Threads(4)
    ->Iterations(ITERATIONS_PER_THREAD / 4)
    ->UseRealTime()
    ->Setup(setup)
    ->Teardown(teardown);

BENCHMARK_MAIN();
