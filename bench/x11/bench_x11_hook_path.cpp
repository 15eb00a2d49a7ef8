// The X11 desktop's path from an input event to the hooks' decision, on the X server named by
// DISPLAY (run it under a private Xvfb: `xvfb-run -a build/bench/bench_x11_hook_path`):
//   - decode: an X key edge made into the hook record Windows would give (no server);
//   - to_decision: a decoded edge handed to the hook thread of a MacroController and answered
//     (the cross-thread call and the engine's decision pass), for an ordinary key and for a
//     trigger's press and release (no board: the macro has nowhere to go and ends at once);
//   - server_round_trip: a key sent through XTEST until the hook procedure hears of it (the
//     server, the raw event, the input thread, the hand-over), and the same for a grabbed
//     trigger, whose press the server holds frozen until the answer.
#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "platform/win_values.h"
#include "platform/x11/x11_desktop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace qs;
namespace x11 = platform::x11;

constexpr std::uint32_t XK_a = 'a';
constexpr std::uint32_t XK_F2 = 0xFFBF;

std::unique_ptr<x11::X11Desktop>& desktop_slot()
{
    static std::unique_ptr<x11::X11Desktop> desktop = [] {
        std::string error;
        auto d = x11::X11Desktop::open("", nullptr, &error);
        return d;
    }();
    return desktop;
}

x11::X11Desktop* desktop_or_skip(benchmark::State& state)
{
    if (std::getenv("DISPLAY") == nullptr || !desktop_slot()) {
        state.SkipWithError("needs an X server: run under xvfb-run");
        return nullptr;
    }
    return desktop_slot().get();
}

model::MacroModel trigger_macro()
{
    model::MacroModel m;
    m.name = "bench";
    m.id = "bench";
    m.trigger_key = "f2";
    m.macro_type = model::StoredChoice<model::MacroType>::parse("once");
    model::ActionModel tap;
    tap.action_type = model::StoredChoice<model::ActionType>::parse("key_tap");
    tap.key = "x";
    m.on_press = {tap};
    return m;
}

// A controller on the X11 desktop without a board, its hooks running.
struct Engine {
    static engine::MacroController::Options options_for(x11::X11Desktop& desktop)
    {
        engine::MacroController::Options options;
        options.hooks = &desktop;
        return options;
    }

    device::SerialDevice device;
    engine::MacroController controller;
    explicit Engine(x11::X11Desktop& desktop) : controller(device, options_for(desktop))
    {
        controller.set_log_sink([](const std::string&) {});
        controller.set_macros({trigger_macro()});
        controller.start_listener();
        while (!controller.keyboard_hook().keyboard_hook_alive()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

void BM_X11_DecodeKeyEdge(benchmark::State& state)
{
    const x11::KeyEdge edge{38, XK_a, true, false, false, 1};
    for (auto _ : state) {
        std::uintptr_t wparam = 0;
        platform::KeyboardHookRecord record;
        benchmark::DoNotOptimize(x11::keyboard_hook_record_for(edge, wparam, record));
        benchmark::DoNotOptimize(record);
    }
}
BENCHMARK(BM_X11_DecodeKeyEdge);

void BM_X11_OrdinaryKeyToDecision(benchmark::State& state)
{
    x11::X11Desktop* desktop = desktop_or_skip(state);
    if (desktop == nullptr) {
        return;
    }
    Engine engine(*desktop);
    bool pressed = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(desktop->run_keyboard_hooks({38, XK_a, pressed, false, false, 1}));
        pressed = !pressed;
    }
}
BENCHMARK(BM_X11_OrdinaryKeyToDecision)->UseRealTime();

void BM_X11_TriggerPressAndReleaseToDecision(benchmark::State& state)
{
    x11::X11Desktop* desktop = desktop_or_skip(state);
    if (desktop == nullptr) {
        return;
    }
    Engine engine(*desktop);
    for (auto _ : state) {
        benchmark::DoNotOptimize(desktop->run_keyboard_hooks({68, XK_F2, true, false, false, 1}));
        benchmark::DoNotOptimize(desktop->run_keyboard_hooks({68, XK_F2, false, false, false, 2}));
    }
    engine.controller.stop_all_macros();
}
BENCHMARK(BM_X11_TriggerPressAndReleaseToDecision)->UseRealTime();

// A hook thread of the benchmark's own that counts what it hears.
struct CountingHook {
    x11::X11Desktop& desktop;
    std::mutex m;
    std::condition_variable cv;
    int seen = 0;
    std::uint32_t watched_vk;
    platform::ThreadId thread_id = 0;
    std::thread thread;
    std::atomic<bool> ready{false};

    CountingHook(x11::X11Desktop& d, std::uint32_t vk, bool swallow) : desktop(d), watched_vk(vk)
    {
        thread = std::thread([this, swallow] {
            desktop.ensure_message_queue();
            thread_id = desktop.current_thread_id();
            desktop.set_keyboard_hook(
                [this, swallow](int, std::uintptr_t, const platform::KeyboardHookRecord& r) {
                    if (r.vk_code == watched_vk) {
                        std::lock_guard lk(m);
                        ++seen;
                        cv.notify_all();
                        return static_cast<std::intptr_t>(swallow ? 1 : 0);
                    }
                    return static_cast<std::intptr_t>(0);
                });
            ready = true;
            platform::ThreadMessage msg;
            while (desktop.get_message(msg) > 0) {
            }
        });
        while (!ready) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~CountingHook()
    {
        desktop.post_thread_message(thread_id, platform::wm::QUIT, 0, 0);
        thread.join();
    }
    bool wait_for(int count)
    {
        std::unique_lock lk(m);
        return cv.wait_for(lk, std::chrono::seconds(2), [&] { return seen >= count; });
    }
};

void round_trip(benchmark::State& state, std::uint8_t vk, bool armed)
{
    x11::X11Desktop* desktop = desktop_or_skip(state);
    if (desktop == nullptr) {
        return;
    }
    if (armed) {
        desktop->arm_triggers({{{vk, 0}}, {}});
        // The input thread grabs on its next turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    CountingHook hook(*desktop, vk, armed);
    int expected = 0;
    for (auto _ : state) {
        desktop->keybd_event(vk, 0, 0, 0);
        desktop->keybd_event(vk, 0, platform::keybd_flag::KEYUP, 0);
        expected += 2;
        if (!hook.wait_for(expected)) {
            state.SkipWithError("the hook did not hear the key");
            break;
        }
    }
    desktop->arm_triggers({});
}

void BM_X11_ServerRoundTripOrdinaryKey(benchmark::State& state)
{
    round_trip(state, 'A', false);
}
BENCHMARK(BM_X11_ServerRoundTripOrdinaryKey)->UseRealTime();

void BM_X11_ServerRoundTripGrabbedTrigger(benchmark::State& state)
{
    round_trip(state, static_cast<std::uint8_t>(platform::vk::F1 + 1), true);
}
BENCHMARK(BM_X11_ServerRoundTripGrabbedTrigger)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
