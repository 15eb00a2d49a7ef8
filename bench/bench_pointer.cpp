// An absolute pointer move across 1,500 pixels on the simulated desktop, with the board emulator
// pacing one report per millisecond and Windows' pointer acceleration on in the settings: the
// time until the move is confirmed, the lines written and the reports the board made. Reports
// figures; nothing here gates a build.

#include "board_emulator/board_emulator.h"
#include "device/serial_device.h"
#include "platform/sim/sim_desktop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sim = qs::platform::sim;

class NoPorts final : public qs::device::PortEnumerator {
public:
    bool list_ports(std::vector<qs::device::PortInfo>& ports, std::string&) override
    {
        ports.clear();
        return true;
    }
};

class BoardMouse final : public qs::emu::HidSink {
public:
    explicit BoardMouse(sim::SimDesktop& desk) : desk_(desk) {}
    void key(const std::string&, bool) override {}
    void button(char, bool) override {}
    void wheel(int) override {}
    void move(int dx, int dy) override { desk_.post_mouse_move(desk_.board_mouse(), dx, dy); }

private:
    sim::SimDesktop& desk_;
};

// Reports a plan line stands for: one per "MV", count per "MB".
long reports_of(const std::string& line)
{
    if (line.rfind("MV|", 0) == 0) {
        return 1;
    }
    if (line.rfind("MB|", 0) == 0) {
        return std::atol(line.substr(line.rfind('|') + 1).c_str());
    }
    return 0;
}

constexpr int DISTANCE = 1500;

void BM_AbsoluteMove1500px(benchmark::State& state)
{
    sim::SimDesktop::Options options;
    options.monitors = {sim::MonitorSpec{{0, 0, 3840, 2160}, 96}};
    options.mouse_params = {6, 10, 1};
    sim::SimDesktop desk(options);
    BoardMouse mouse(desk);
    qs::emu::EmulatorOptions board_options;
    board_options.report_interval_ms = 1.0;
    qs::emu::BoardEmulator board(board_options);
    board.set_hid_sink(&mouse);
    if (!board.start()) {
        state.SkipWithError(("board: " + board.last_error()).c_str());
        return;
    }
    qs::device::SerialDeviceDeps deps;
    deps.enumerator = std::make_shared<NoPorts>();
    deps.desktop = &desk;
    deps.console = [](const std::string&) {};
    qs::device::SerialDevice dev(std::move(deps));
    if (!dev.connect_port(board.port_path())) {
        state.SkipWithError(("connect: " + dev.last_error()).c_str());
        board.stop();
        return;
    }

    const int left = 1000;
    const int y = 1000;
    desk.set_cursor_pos({left, y});
    desk.wait_idle(5.0);
    long lines = 0;
    long reports = 0;
    long failures = 0;
    bool rightwards = true;
    for (auto _ : state) {
        state.PauseTiming();
        board.clear_log();
        const int target = rightwards ? left + DISTANCE : left;
        state.ResumeTiming();
        const bool ok = dev.move_abs(target, y);
        state.PauseTiming();
        failures += ok ? 0 : 1;
        for (const auto& l : board.command_log()) {
            ++lines;
            reports += reports_of(l.line);
        }
        rightwards = !rightwards;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lines_per_move"] = static_cast<double>(lines) / n;
    state.counters["reports_per_move"] = static_cast<double>(reports) / n;
    state.counters["report_floor"] = (DISTANCE + 126) / 127;
    state.counters["failures"] = static_cast<double>(failures);
    dev.close();
    board.stop();
    board.set_hid_sink(nullptr);
}
BENCHMARK(BM_AbsoluteMove1500px)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

} // namespace

BENCHMARK_MAIN();
