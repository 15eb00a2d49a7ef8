// The selective pipeline. One transaction of the ordered output queue, from the queueing call
// to its echo recognised by the hook, on the simulated desktop with the board emulator attached
// (the board reports at its 1 ms pace, which is the floor). And the hook's decision pass for an
// ordinary key with a selective board against the classic pipeline's, on the same port: in the
// selective pipeline the key passes natively and nothing is sent.
#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "harness/sim_runner.h"
#include "platform/input_hooks.h"
#include "platform/serial_port.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qs;
using Clock = std::chrono::steady_clock;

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

// A board on a port that takes every write at once and answers IDENTIFY with its tokens.
class QuietBoardPort : public platform::SerialPort {
public:
    explicit QuietBoardPort(std::string tokens) : tokens_(std::move(tokens)) {}
    bool open(const std::string&, int, double) override { return true; }
    void close() override { open_ = false; }
    bool is_open() const override { return open_; }
    std::string name() const override { return "bench-board"; }
    bool write(std::string_view data) override
    {
        std::lock_guard<std::mutex> g(m_);
        if (data.find("IDENTIFY") != std::string_view::npos) {
            reply_ = "KESTREL_QUILL_STREAM_V1|R|" + tokens_;
        }
        written_ += data.size();
        return true;
    }
    bool flush() override { return true; }
    platform::SerialReadStatus read_line(std::string& line) override
    {
        std::lock_guard<std::mutex> g(m_);
        if (reply_.empty()) {
            return platform::SerialReadStatus::timeout;
        }
        line = reply_;
        reply_.clear();
        return platform::SerialReadStatus::line;
    }
    double read_timeout() const override { return 0.01; }
    void set_read_timeout(double) override {}
    bool discard_input() override { return true; }
    bool discard_output() override { return true; }
    std::string error() const override { return {}; }
    std::size_t written() const
    {
        std::lock_guard<std::mutex> g(m_);
        return written_;
    }

private:
    const std::string tokens_;
    mutable std::mutex m_;
    std::string reply_;
    std::size_t written_ = 0;
    bool open_ = true;
};

void ordinary_key_pass(benchmark::State& state, const std::string& tokens, bool selective)
{
    device::SerialDevice device;
    auto owned = std::make_unique<QuietBoardPort>(tokens);
    QuietBoardPort* port = owned.get();
    device.identify_serial(*owned, 0);
    device.adopt_serial(std::move(owned), "bench-board");
    engine::MacroController controller(device);
    controller.set_log_sink([](const std::string&) {});
    if (controller.rp_trigger_pipeline_enabled() != selective) {
        state.SkipWithError("the board's tokens did not choose the pipeline");
        return;
    }
    auto& echo = controller.echo();
    auto key = [&](bool down) {
        platform::KeyboardHookRecord record;
        record.vk_code = 'A';
        record.flags = down ? 0 : platform::llkhf_bits::UP;
        return controller.keyboard_hook().keyboard_hook_callback(
            nullptr, platform::HC_ACTION_CODE, down ? platform::wm::KEYDOWN : platform::wm::KEYUP,
            record);
    };
    const std::size_t written_before = port->written();
    std::vector<double> us;
    us.reserve(1 << 16);
    for (auto _ : state) {
        for (const bool down : {true, false}) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(key(down));
            us.push_back(since_us(t0));
        }
        // The classic pipeline's announcements would be taken by the board's echo.
        state.PauseTiming();
        echo._consume_keyboard_output_ignore("a", true);
        echo._consume_keyboard_output_ignore("a", false);
        state.ResumeTiming();
    }
    state.counters["bytes_sent"] = static_cast<double>(port->written() - written_before);
    report(state, us);
}

void BM_OrdinaryKeyPassClassic(benchmark::State& state)
{
    ordinary_key_pass(state, "SYNCID RLOOP RFIN RFINACK", false);
}
BENCHMARK(BM_OrdinaryKeyPassClassic)->Unit(benchmark::kMicrosecond);

void BM_OrdinaryKeyPassSelective(benchmark::State& state)
{
    ordinary_key_pass(state, "SYNCID RLOOP RFIN RFINACK STORE", true);
}
BENCHMARK(BM_OrdinaryKeyPassSelective)->Unit(benchmark::kMicrosecond);

// One edge through the queue: queued, sent by the worker, typed by the emulator, seen by the
// hook on the simulated desktop and recognised as the echo.
void BM_SelectiveTransactionToEcho(benchmark::State& state)
{
    simtool::SimRunner::Options options;
    options.feature_tokens = "SYNCID RLOOP RFIN RFINACK STORE";
    simtool::SimRunner runner(options);
    std::string error;
    if (!runner.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    input::RpTriggerOutputQueue& queue = runner.controller().rp_trigger_output();
    std::vector<double> us;
    int failures = 0;
    bool down = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        input::RpTriggerOutputPtr t = queue.queue_rp_trigger_output_transaction("e", down);
        if (!t || !t->done.wait(2.0)) {
            state.SkipWithError("the transaction did not finish");
            break;
        }
        us.push_back(since_us(t0));
        failures += t->success ? 0 : 1;
        down = !down;
    }
    if (!down) {
        queue.queue_rp_trigger_output_transaction("e", false);
    }
    runner.settle(100, 2.0);
    state.counters["failed"] = failures;
    report(state, us);
}
BENCHMARK(BM_SelectiveTransactionToEcho)->Unit(benchmark::kMicrosecond)->Iterations(400);

} // namespace

BENCHMARK_MAIN();
