// Throughput of command lines into the board emulator over a pty, and the round trip of the
// output sync exchange. Reports figures; nothing here gates a build.

#include "board_emulator/board_emulator.h"
#include "device/serial_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

class FixedEnumerator final : public qs::device::PortEnumerator {
public:
    bool list_ports(std::vector<qs::device::PortInfo>& ports, std::string&) override
    {
        ports.clear();
        return true;
    }
};

struct Link {
    std::unique_ptr<qs::emu::BoardEmulator> board;
    std::unique_ptr<qs::device::SerialDevice> dev;
};

// One board and one connection for the whole run; the handshake alone takes over a second.
Link& link()
{
    static Link l = [] {
        Link made;
        qs::emu::EmulatorOptions options;
        options.report_interval_ms = 0; // no HID pacing: measure the link, not the USB pace
        made.board = std::make_unique<qs::emu::BoardEmulator>(options);
        if (!made.board->start()) {
            return made;
        }
        qs::device::SerialDeviceDeps deps;
        deps.enumerator = std::make_shared<FixedEnumerator>();
        made.dev = std::make_unique<qs::device::SerialDevice>(std::move(deps));
        if (!made.dev->connect_port(made.board->port_path())) {
            made.dev.reset();
        }
        return made;
    }();
    return l;
}

void BM_SendLinesSustained(benchmark::State& state)
{
    Link& l = link();
    if (!l.dev) {
        state.SkipWithError("no emulator link");
        return;
    }
    const auto batch = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < batch; ++i) {
        lines.push_back(i % 2 == 0 ? "KD|a" : "KU|a");
    }
    std::size_t sent = 0;
    for (auto _ : state) {
        if (!l.dev->send_lines(lines)) {
            state.SkipWithError(l.dev->last_error().c_str());
            return;
        }
        sent += batch;
    }
    // The board must have taken every line, not just the kernel's buffer.
    if (!l.dev->send_lines_and_wait_sync({"KU|a"}, 30.0)) {
        state.SkipWithError(l.dev->last_error().c_str());
        return;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(sent));
    l.board->clear_log();
}
BENCHMARK(BM_SendLinesSustained)->Arg(1)->Arg(20)->Arg(200)->UseRealTime()->MinTime(2.0);

void BM_OutputSyncRoundTrip(benchmark::State& state)
{
    Link& l = link();
    if (!l.dev) {
        state.SkipWithError("no emulator link");
        return;
    }
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!l.dev->send_lines_and_wait_sync({"KU|a"})) {
            state.SkipWithError(l.dev->last_error().c_str());
            return;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
        state.counters["max_us"] = micros.back();
    }
    l.board->clear_log();
}
BENCHMARK(BM_OutputSyncRoundTrip)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
