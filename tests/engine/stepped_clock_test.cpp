// The engine's time windows driven by a stepped clock: each window ends when a step reaches it
// and not a millisecond of the clock before, however much real time passes in between. The last
// test measures the modifier hold-back on the program's clock under the scaled clock that the
// whole-path harnesses use.

#include "engine/engine_core.h"
#include "engine/release_watch.h"
#include "engine/timer_queue.h"
#include "engine/toggle_pause.h"
#include "engine_fixture.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs::engine::test {
namespace {

using namespace std::chrono_literals;

// Real time for something that cannot happen on a stepped clock to show up if it wrongly did.
void give_it_a_chance()
{
    std::this_thread::sleep_for(30ms);
}

TEST(TimerQueueOnClock, TimersFireInDeadlineOrderWhenStepsReachThem)
{
    platform::ManualClock clock(0.0);
    TimerQueue timers(clock);
    std::mutex m;
    std::vector<std::string> fired;
    auto note = [&](const char* what) {
        return [&, what] {
            std::lock_guard<std::mutex> g(m);
            fired.emplace_back(what);
        };
    };
    auto fired_list = [&] {
        std::lock_guard<std::mutex> g(m);
        return fired;
    };
    timers.schedule(0.075, note("hold"));
    timers.schedule(0.060, note("barrier"));
    const TimerQueue::TimerId settle = timers.schedule(0.045, note("settle"));
    EXPECT_TRUE(timers.cancel(settle));

    give_it_a_chance();
    clock.advance(0.059);
    give_it_a_chance();
    EXPECT_TRUE(fired_list().empty());

    clock.advance(0.001);
    ASSERT_TRUE(wait_until(5.0, [&] { return fired_list().size() == 1; }));
    clock.advance(0.014);
    give_it_a_chance();
    EXPECT_EQ(fired_list(), std::vector<std::string>{"barrier"});

    clock.advance(0.001);
    ASSERT_TRUE(wait_until(5.0, [&] { return fired_list().size() == 2; }));
    EXPECT_EQ(fired_list(), (std::vector<std::string>{"barrier", "hold"}));
    EXPECT_TRUE(wait_until(5.0, [&] { return timers.pending_count() == 0; }));
}

// The engine's shared state on a stepped clock, without a board.
class SteppedEngine : public ::testing::Test {
protected:
    platform::ManualClock clock_{100.0};
    device::SerialDevice device_;
    EngineCore core_{device_, clock_, nullptr, nullptr};
};

TEST_F(SteppedEngine, ReleaseWatchChecksEveryWindowAndDeliversTheLostKeyUp)
{
    std::atomic<bool> held{true};
    std::atomic<int> checks{0};
    std::atomic<int> key_ups{0};
    ReleaseWatch watch(core_, ReleaseWatch::Callbacks{[](const std::string&) { return true; },
                                                      [&](const model::MacroModel&) {
                                                          ++checks;
                                                          return held.load();
                                                      },
                                                      [&](const MacroPtr&) { ++key_ups; }});
    const MacroPtr m = std::make_shared<const model::MacroModel>(macro("w", "f2", "sequence", {}));
    watch.schedule_active_trigger_release_watch(m);

    clock_.advance(ACTIVE_TRIGGER_RELEASE_WATCH_SECONDS - 0.001);
    give_it_a_chance();
    EXPECT_EQ(checks, 0);
    clock_.advance(0.001);
    ASSERT_TRUE(wait_until(5.0, [&] { return checks == 1; }));
    EXPECT_TRUE(watch.has_watch("f2")) << "a trigger still held is watched again";

    held = false; // the key-up the hook never saw
    clock_.advance(ACTIVE_TRIGGER_RELEASE_WATCH_SECONDS - 0.001);
    give_it_a_chance();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(key_ups, 0);
    clock_.advance(0.001);
    ASSERT_TRUE(wait_until(5.0, [&] { return key_ups == 1; }));
    EXPECT_EQ(checks, 2);
    EXPECT_FALSE(watch.has_watch("f2"));
}

TEST_F(SteppedEngine, TogglePauseWaitsForAnAcknowledgementAtMostItsWindowOfTheClock)
{
    TogglePause pause(core_);
    // A running toggle that never acknowledges (busy in a long board exchange, say).
    const TogglePause::ToggleSignals silent = pause.create_toggle_pause_state("f3");
    auto begun = std::async(std::launch::async, [&] {
        return pause.begin_toggle_pause_for_macro("f4", model::MacroType::once, "other");
    });
    EXPECT_EQ(begun.wait_for(30ms), std::future_status::timeout);
    clock_.advance(TOGGLE_PAUSE_ACK_WAIT_SECONDS - 0.001);
    EXPECT_EQ(begun.wait_for(30ms), std::future_status::timeout);
    clock_.advance(0.001);
    ASSERT_EQ(begun.wait_for(5s), std::future_status::ready);
    const std::uint64_t token = begun.get();
    EXPECT_NE(token, 0u);
    EXPECT_TRUE(silent.pause->is_set());
    pause.end_toggle_pause_for_macro(token, "f4", "other");
    EXPECT_FALSE(silent.pause->is_set());
}

TEST_F(SteppedEngine, PausedToggleStaysPausedAndResumesWithinAPollStepOfTheEnd)
{
    TogglePause pause(core_);
    const TogglePause::ToggleSignals toggle = pause.create_toggle_pause_state("f3");
    auto resumed = std::async(std::launch::async, [&] {
        while (!toggle.pause->is_set()) {
            std::this_thread::sleep_for(1ms);
        }
        return pause.wait_toggle_resume("f3", "toggle", nullptr, std::nullopt, *toggle.pause,
                                        *toggle.ack);
    });
    // The toggle acknowledges at once, so the press does not wait for the clock.
    const std::uint64_t token =
        pause.begin_toggle_pause_for_macro("f4", model::MacroType::once, "other");
    EXPECT_TRUE(toggle.ack->is_set());
    for (int step = 0; step < 5; ++step) {
        clock_.advance(TOGGLE_RESUME_POLL_SECONDS);
    }
    EXPECT_EQ(resumed.wait_for(30ms), std::future_status::timeout)
        << "a paused toggle stays paused, however long the press plays";
    pause.end_toggle_pause_for_macro(token, "f4", "other");
    // Within one poll step of the clock it goes on.
    clock_.advance(TOGGLE_RESUME_POLL_SECONDS);
    ASSERT_EQ(resumed.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(resumed.get());
    EXPECT_FALSE(toggle.ack->is_set());
}

// A controller on a board emulator whose clock is stepped by the test. At the end a ticker moves
// the clock on its own, so that the clean-up's pauses end.
class SteppedControllerTest : public EngineFixture {
protected:
    const platform::Clock* engine_clock() override { return &clock_; }

    void TearDown() override
    {
        std::atomic<bool> done{false};
        std::thread ticker([&] {
            while (!done) {
                clock_.advance(0.001);
                std::this_thread::sleep_for(1ms);
            }
        });
        EngineFixture::TearDown();
        done = true;
        ticker.join();
    }

    // The user's own Ctrl edge as the hook path hands it to the engine.
    bool ctrl(bool pressed)
    {
        set_physical("ctrl", pressed);
        return controller_->dispatch_keyboard_trigger_event("ctrl", pressed);
    }

    std::size_t ctrl_presses() const { return count_of(board_lines(), "KD|ctrl"); }

    platform::ManualClock clock_{500.0};
};

TEST_F(SteppedControllerTest, HeldBackCtrlGoesToTheBoardWhenTheClockReaches75Ms)
{
    use({[] {
        auto m = macro("combo", "a", "once", {tap("x")});
        m.trigger_modifier = "ctrl";
        return m;
    }()});
    ASSERT_TRUE(ctrl(true)) << "the press is held back";
    clock_.advance(modifier_hold_seconds - 0.001);
    give_it_a_chance();
    EXPECT_EQ(ctrl_presses(), 0u);
    clock_.advance(0.001);
    ASSERT_TRUE(wait_until(5.0, [&] { return ctrl_presses() == 1; }));
    EXPECT_TRUE(ctrl(false));
    EXPECT_EQ(count_of(board_lines(), "KU|ctrl"), 1u);
}

// The harnesses run the program on a clock at half rate. Measured on that clock, the hold-back
// lasts its 75 ms, as the 60 ms release barrier and the 45 ms settle do on the same clock.
class ScaledControllerTest : public EngineFixture {
protected:
    const platform::Clock* engine_clock() override { return &clock_; }
    platform::ScaledClock clock_{0.5};
};

TEST_F(ScaledControllerTest, ModifierHoldBackLasts75MsOnTheProgramClock)
{
    use({[] {
        auto m = macro("combo", "a", "once", {tap("x")});
        m.trigger_modifier = "ctrl";
        return m;
    }()});
    set_physical("ctrl", true);
    const double pressed_at = clock_.now();
    ASSERT_TRUE(controller_->dispatch_keyboard_trigger_event("ctrl", true));
    double forwarded_at = 0;
    ASSERT_TRUE(wait_until(5.0, [&] {
        const bool forwarded = controller_->keyboard_passthrough_state().with_lock(
            [](const input::KeyboardPassthroughState::Sets& s) {
                return s.keyboard_passthrough_down.count("ctrl") != 0;
            });
        forwarded_at = clock_.now();
        return forwarded;
    }));
    const double held_ms = (forwarded_at - pressed_at) * 1000.0;
    EXPECT_GE(held_ms, modifier_hold_seconds * 1000.0);
    // Generous for a loaded machine; a hold-back on real time would show as 37.5 ms here.
    EXPECT_LT(held_ms, modifier_hold_seconds * 1000.0 + 70.0);
    set_physical("ctrl", false);
    EXPECT_TRUE(controller_->dispatch_keyboard_trigger_event("ctrl", false));
}

} // namespace
} // namespace qs::engine::test
