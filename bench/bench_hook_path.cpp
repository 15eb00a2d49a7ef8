// The keyboard hook's decision pass, which blocks the system's keyboard input while it runs: an
// ordinary key in the classic pipeline with a board connected, the press of a "once" trigger
// until the callback returns, and an ordinary key while a board loop finishes its cycle (the
// stop's exchange waits for the board's reply for up to the rest of the cycle). The serial port
// takes every write at once and blocks on reads as a real port does, answering a sync at once
// and a finish-cycle stop after a set time, so the figures are the program's own work, not the
// line's. The ordinary key again with Raw Input consulted on every pass. Also what the engine's
// thread registry costs the caller to start a body, against starting a thread of its own.
#include "hook_path_rig.h"

#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "engine/thread_registry.h"
#include "platform/input_hooks.h"
#include "platform/process_info.h"
#include "platform/serial_port.h"
#include "platform/sim/sim_desktop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qs;
using bench::BoardPort;
using bench::Clock;
using bench::Rig;

void report(benchmark::State& state, std::vector<double>& us)
{
    if (us.empty()) {
        return;
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
}

double since_us(Clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void BM_OrdinaryKeyDecisionPass(benchmark::State& state)
{
    Rig rig;
    auto& echo = rig.controller->echo();
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(rig.key('A', true));
        us.push_back(since_us(t0));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(rig.key('A', false));
        us.push_back(since_us(t1));
        // The board's echo would take these announcements; without a board they are taken
        // here so the store does not grow over the run.
        state.PauseTiming();
        echo._consume_keyboard_output_ignore("a", true);
        echo._consume_keyboard_output_ignore("a", false);
        state.ResumeTiming();
    }
    report(state, us);
}
BENCHMARK(BM_OrdinaryKeyDecisionPass)->Unit(benchmark::kMicrosecond);

// The same ordinary key with Raw Input registered on a window and proven to tell the board from
// the keyboard: every pass looks up the key's raw record (already there, as the WM_INPUT of the
// key came first) before it decides. The same key also while a macro's output marks it, where
// the pass may wait for the record (it is there, so it does not).
void raw_input_pass(benchmark::State& state, bool marked)
{
    platform::sim::SimDesktop desktop;
    Rig rig(std::chrono::milliseconds(300), &desktop);
    platform::sim::WindowSpec own;
    own.pid = platform::current_process_id();
    const platform::NativeWindow window = desktop.add_window(own);
    desktop.set_window_listener(window, [&rig](const platform::sim::ReceivedInput& in) {
        if (in.message == platform::wm::INPUT) {
            rig.controller->handle_raw_keyboard_input(in.lparam);
        }
    });
    rig.controller->register_raw_keyboard_input(window);
    desktop.key(desktop.board_keyboard(), 'Z', true);
    desktop.key(desktop.board_keyboard(), 'Z', false);
    if (!rig.controller->raw_keyboard_input().raw_keyboard_discriminates()) {
        state.SkipWithError("Raw Input did not see the board");
        return;
    }
    auto& echo = rig.controller->echo();
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        for (const bool down : {true, false}) {
            state.PauseTiming();
            if (marked) {
                echo.mark_macro_keyboard_output_key("a", false, 5.0);
            }
            desktop.key(desktop.physical_keyboard(), 'A', down);
            state.ResumeTiming();
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(rig.key('A', down));
            us.push_back(since_us(t0));
        }
        state.PauseTiming();
        echo._consume_keyboard_output_ignore("a", true);
        echo._consume_keyboard_output_ignore("a", false);
        state.ResumeTiming();
    }
    report(state, us);
    desktop.set_window_listener(window, nullptr);
    desktop.wait_idle(5.0);
}

void BM_OrdinaryKeyDecisionPassWithRawInput(benchmark::State& state)
{
    raw_input_pass(state, false);
}
BENCHMARK(BM_OrdinaryKeyDecisionPassWithRawInput)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void BM_MarkedKeyDecisionPassWithRawInput(benchmark::State& state)
{
    raw_input_pass(state, true);
}
BENCHMARK(BM_MarkedKeyDecisionPassWithRawInput)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void BM_OnceTriggerPressDecisionPass(benchmark::State& state)
{
    Rig rig;
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(rig.key(0x74 /* F5 */, true));
        us.push_back(since_us(t0));
        state.PauseTiming();
        rig.key(0x74, false);
        // One run at a time, as a user's presses come.
        while (rig.controller->macro_trigger_runtime_active("f5")) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        state.ResumeTiming();
    }
    report(state, us);
}
BENCHMARK(BM_OnceTriggerPressDecisionPass)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The user types while a held repeat, just released, has its board loop finish the running
// cycle: every measured pass falls inside the stop's wait for the board's reply.
void BM_OrdinaryKeyDuringFinishCycleStop(benchmark::State& state)
{
    Rig rig(std::chrono::milliseconds(400));
    auto& echo = rig.controller->echo();
    std::vector<double> us;
    us.reserve(4096);
    auto begin_stop = [&] {
        const int starts = rig.port->loop_starts();
        const int stops = rig.port->finish_requests();
        rig.key(0x79 /* F10 */, true);
        while (rig.port->loop_starts() == starts) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        rig.key(0x79, false);
        while (rig.port->finish_requests() == stops) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    begin_stop();
    bool down = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(rig.key('P', down));
        us.push_back(since_us(t0));
        state.PauseTiming();
        down = !down;
        if (down) {
            echo._consume_keyboard_output_ignore("p", true);
            echo._consume_keyboard_output_ignore("p", false);
        }
        // Only passes during a stop count: once the board answered, the next stop begins.
        if (!rig.port->finish_reply_pending()) {
            while (rig.controller->macro_trigger_runtime_active("f10") ||
                   rig.controller->core().threads().active_count() != 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            begin_stop();
        }
        state.ResumeTiming();
    }
    if (!down) {
        rig.key('P', false);
    }
    report(state, us);
}
BENCHMARK(BM_OrdinaryKeyDuringFinishCycleStop)->Unit(benchmark::kMicrosecond)->Iterations(400);

void BM_RegistryStartsABody(benchmark::State& state)
{
    engine::ThreadRegistry registry;
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto run = registry.spawn("bench", [] {});
        us.push_back(since_us(t0));
        state.PauseTiming();
        run->wait();
        while (registry.active_count() != 0) {
            std::this_thread::yield();
        }
        state.ResumeTiming();
    }
    report(state, us);
}
BENCHMARK(BM_RegistryStartsABody)->Unit(benchmark::kMicrosecond)->Iterations(5000);

void BM_NewThreadStartsABody(benchmark::State& state)
{
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::thread thread([] {});
        us.push_back(since_us(t0));
        state.PauseTiming();
        thread.join();
        state.ResumeTiming();
    }
    report(state, us);
}
BENCHMARK(BM_NewThreadStartsABody)->Unit(benchmark::kMicrosecond)->Iterations(5000);

} // namespace

BENCHMARK_MAIN();
