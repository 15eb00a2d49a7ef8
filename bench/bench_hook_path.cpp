// The keyboard hook's decision pass, which blocks the system's keyboard input while it runs: an
// ordinary key in the classic pipeline with a board connected, and the press of a "once"
// trigger until the callback returns. The serial port is one that takes every write at once,
// so the figures are the program's own work, not the line's. Also what the engine's thread
// registry costs the caller to start a body, against starting a thread of its own.
#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "engine/thread_registry.h"
#include "platform/input_hooks.h"
#include "platform/serial_port.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qs;
using Clock = std::chrono::steady_clock;

class InstantPort : public platform::SerialPort {
public:
    bool open(const std::string&, int, double) override { return true; }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    std::string name() const override { return "instant"; }
    bool write(std::string_view) override { return true; }
    bool flush() override { return true; }
    platform::SerialReadStatus read_line(std::string&) override
    {
        return platform::SerialReadStatus::timeout;
    }
    double read_timeout() const override { return 0.01; }
    void set_read_timeout(double) override {}
    bool discard_input() override { return true; }
    bool discard_output() override { return true; }
    std::string error() const override { return {}; }

private:
    bool open_ = true;
};

model::MacroModel once_macro(const std::string& trigger)
{
    model::MacroModel m;
    m.name = "bench";
    m.trigger_key = trigger;
    m.macro_type = model::MacroType::once;
    model::ActionModel tap;
    tap.action_type = model::ActionType::key_tap;
    tap.key = "x";
    m.on_press = {tap};
    return m;
}

struct Rig {
    device::SerialDevice device;
    std::unique_ptr<engine::MacroController> controller;

    Rig()
    {
        device.adopt_serial(std::make_unique<InstantPort>(), "instant");
        controller = std::make_unique<engine::MacroController>(device);
        controller->set_log_sink([](const std::string&) {});
        controller->set_macros({once_macro("f5")});
    }

    std::intptr_t key(int vk, bool down)
    {
        platform::KeyboardHookRecord record;
        record.vk_code = static_cast<std::uint32_t>(vk);
        record.flags = down ? 0 : platform::llkhf_bits::UP;
        return controller->keyboard_hook().keyboard_hook_callback(
            nullptr, platform::HC_ACTION_CODE, down ? platform::wm::KEYDOWN : platform::wm::KEYUP,
            record);
    }
};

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
