// Engine timing figures: how fast a "once" trigger reaches the serial port, and how exactly
// delays are kept as the board sees them.
#include "board_emulator/board_emulator.h"
#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "platform/serial_port.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qs;
using Clock = std::chrono::steady_clock;

double now_s()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Stamps the moment the next write reaches the port, for the latency measurement.
class TimingPort : public platform::SerialPort {
public:
    explicit TimingPort(std::unique_ptr<platform::SerialPort> inner) : inner_(std::move(inner)) {}
    void arm()
    {
        first_write_.store(0.0);
        armed_.store(true);
    }
    double first_write() const { return first_write_.load(); }

    bool open(const std::string& name, int baud, double t) override
    {
        return inner_->open(name, baud, t);
    }
    void close() override { inner_->close(); }
    bool is_open() const override { return inner_->is_open(); }
    std::string name() const override { return inner_->name(); }
    bool write(std::string_view data) override
    {
        if (armed_.exchange(false)) {
            first_write_.store(now_s());
        }
        return inner_->write(data);
    }
    bool flush() override { return inner_->flush(); }
    platform::SerialReadStatus read_line(std::string& line) override
    {
        return inner_->read_line(line);
    }
    double read_timeout() const override { return inner_->read_timeout(); }
    void set_read_timeout(double s) override { inner_->set_read_timeout(s); }
    bool discard_input() override { return inner_->discard_input(); }
    bool discard_output() override { return inner_->discard_output(); }
    std::string error() const override { return inner_->error(); }

private:
    std::unique_ptr<platform::SerialPort> inner_;
    std::atomic<bool> armed_{false};
    std::atomic<double> first_write_{0.0};
};

struct Rig {
    emu::BoardEmulator board;
    std::unique_ptr<device::SerialDevice> device;
    std::unique_ptr<engine::MacroController> controller;
    TimingPort* port = nullptr;

    Rig() : board(options())
    {
        if (!board.start()) {
            std::fprintf(stderr, "emulator: %s\n", board.last_error().c_str());
            std::abort();
        }
        device::SerialDeviceDeps deps;
        deps.port_factory = [this]() -> std::unique_ptr<platform::SerialPort> {
            auto wrapped = std::make_unique<TimingPort>(platform::make_serial_port());
            port = wrapped.get();
            return wrapped;
        };
        device = std::make_unique<device::SerialDevice>(deps);
        std::string error;
        auto ser = device->open_port(board.port_path(), error);
        if (!ser || !device->identify_serial(*ser, 0.05)) {
            std::fprintf(stderr, "connect failed: %s\n", error.c_str());
            std::abort();
        }
        device->adopt_serial(std::move(ser), board.port_path());
        controller = std::make_unique<engine::MacroController>(*device);
        controller->set_log_sink([](const std::string&) {});
    }
    static emu::EmulatorOptions options()
    {
        emu::EmulatorOptions o;
        o.report_interval_ms = 0; // no HID pacing: measure the PC side
        return o;
    }
    void wait_idle()
    {
        while (controller->core().threads().active_count() != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void sync() { device->send_lines_and_wait_sync({"WT|0"}); }
};

model::ActionModel act(const char* type, const char* key = "", int ms = 0)
{
    model::ActionModel a;
    a.action_type = model::StoredChoice<model::ActionType>::parse(type);
    a.key = key;
    a.ms = ms;
    return a;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

void BM_KeyDownToFirstSerialByte(benchmark::State& state)
{
    Rig rig;
    model::MacroModel m;
    m.name = "bench";
    m.trigger_key = "f1";
    m.macro_type = model::MacroType::once;
    m.on_press = {act("key_tap", "a")};
    rig.controller->set_macros({m});
    const engine::MacroPtr macro = rig.controller->trigger_tables()->macros.front();
    std::vector<double> samples;
    for (auto _ : state) {
        rig.port->arm();
        const double t0 = now_s();
        rig.controller->handle_key_down(macro);
        while (rig.port->first_write() == 0.0) {
            std::this_thread::yield();
        }
        const double latency = rig.port->first_write() - t0;
        state.SetIterationTime(latency);
        samples.push_back(latency * 1e3);
        rig.controller->handle_key_up(macro);
        rig.wait_idle();
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    state.counters["max_ms"] = percentile(samples, 1.0);
}
BENCHMARK(BM_KeyDownToFirstSerialByte)
    ->UseManualTime()
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond);

// Time between the board carrying out the tap before a delay and the tap after it.
void BM_DelayAccuracyAtBoard(benchmark::State& state)
{
    const int delay_ms = static_cast<int>(state.range(0));
    Rig rig;
    model::MacroModel m;
    m.name = "delay";
    m.trigger_key = "f1";
    m.macro_type = model::MacroType::once;
    m.on_press = {act("key_tap", "a"), act("delay", "", delay_ms), act("key_tap", "b")};
    rig.controller->set_macros({m});
    const engine::MacroPtr macro = rig.controller->trigger_tables()->macros.front();
    std::vector<double> errors;
    for (auto _ : state) {
        rig.board.clear_log();
        rig.controller->handle_key_down(macro);
        rig.controller->handle_key_up(macro);
        rig.wait_idle();
        rig.sync();
        double ta = 0, tb = 0;
        for (const auto& e : rig.board.command_log()) {
            if (e.line == "KP|a") {
                ta = e.t;
            } else if (e.line == "KP|b") {
                tb = e.t;
            }
        }
        const double measured = (tb - ta) * 1e3;
        state.SetIterationTime(tb - ta);
        errors.push_back(measured - delay_ms);
    }
    state.counters["median_err_ms"] = percentile(errors, 0.5);
    state.counters["p90_err_ms"] = percentile(errors, 0.9);
}
BENCHMARK(BM_DelayAccuracyAtBoard)
    ->Arg(5)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelayAccuracyAtBoard)
    ->Arg(1000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// 100 delays of 10 ms, each followed by a tap: drift is what the whole run lost beyond the
// delays themselves.
void BM_HundredTenMsDelaysDrift(benchmark::State& state)
{
    Rig rig;
    model::MacroModel m;
    m.name = "drift";
    m.trigger_key = "f1";
    m.macro_type = model::MacroType::once;
    m.on_press = {act("key_tap", "a")};
    for (int i = 0; i < 100; ++i) {
        m.on_press.push_back(act("delay", "", 10));
        m.on_press.push_back(act("key_tap", "b"));
    }
    rig.controller->set_macros({m});
    const engine::MacroPtr macro = rig.controller->trigger_tables()->macros.front();
    std::vector<double> totals;
    std::vector<double> step_errors;
    std::vector<double> growth;
    for (auto _ : state) {
        rig.board.clear_log();
        rig.controller->handle_key_down(macro);
        rig.controller->handle_key_up(macro);
        rig.wait_idle();
        rig.sync();
        std::vector<double> taps;
        for (const auto& e : rig.board.command_log()) {
            if (e.line == "KP|a" || e.line == "KP|b") {
                taps.push_back(e.t);
            }
        }
        if (taps.size() != 101) {
            state.SkipWithError("missing taps");
            return;
        }
        const double total = (taps.back() - taps.front()) * 1e3;
        state.SetIterationTime(taps.back() - taps.front());
        totals.push_back(total - 1000.0);
        double first10 = 0, last10 = 0;
        for (std::size_t i = 1; i < taps.size(); ++i) {
            const double err = (taps[i] - taps[i - 1]) * 1e3 - 10.0;
            step_errors.push_back(err);
            if (i <= 10) {
                first10 += err / 10;
            } else if (i > taps.size() - 11) {
                last10 += err / 10;
            }
        }
        // Drift would show as steps getting longer along the run.
        growth.push_back(last10 - first10);
    }
    state.counters["total_over_1000ms"] = percentile(totals, 0.5);
    state.counters["step_median_err_ms"] = percentile(step_errors, 0.5);
    state.counters["step_p99_err_ms"] = percentile(step_errors, 0.99);
    state.counters["last10_minus_first10_ms"] = percentile(growth, 0.5);
}
BENCHMARK(BM_HundredTenMsDelaysDrift)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
