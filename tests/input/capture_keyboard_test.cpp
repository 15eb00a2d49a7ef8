// The keyboard hook and passthrough on the simulated desktop: what the user types reaches the
// target once, in order, through the board; triggers are swallowed and their macros typed.

#include "capture_test_support.h"

#include "input/low_level_hook_thread.h"
#include "model/key_codes.h"
#include "platform/sim/sim_desktop.h"

#include <atomic>
#include <future>
#include <mutex>

namespace qs::input::test {
namespace {

namespace sim = qs::platform::sim;

std::vector<model::MacroModel> typing_xy_on_f5()
{
    return {macro("xy", "f5", "once", {action("key_tap", "x"), action("key_tap", "y")})};
}

TEST_F(CaptureScenario, TriggerIsSwallowedAndItsMacroReachesTheTargetAsBoardEcho)
{
    start(typing_xy_on_f5());
    EXPECT_EQ(play_and_settle("d:f5 t:40 u:f5"), "dn:x up:x dn:y up:y");
    EXPECT_EQ(board_text(), "KP|x KP|y");
}

TEST_F(CaptureScenario, TypingReachesTheTargetInOrderWithOneDownAndUpPerHold)
{
    start(typing_xy_on_f5());
    // Auto-repeat arrives as further presses of a held key; the board holds it from the first
    // press to the release, so the target gets exactly one press and one release. A few ms
    // between strokes, as fingers need: an edge of a key whose own echo has not come back yet
    // looks like that echo to the hook, and telling them apart is Raw Input's job.
    EXPECT_EQ(play_and_settle("d:h t:15 u:h t:15 d:e t:30 d:e t:30 d:e t:15 u:e t:15 d:l t:15 "
                              "u:l t:15 d:l t:15 u:l t:15 d:o t:15 u:o"),
              "dn:h up:h dn:e up:e dn:l up:l dn:l up:l dn:o up:o");
    EXPECT_EQ(board_text(), "KD|h KU|h KD|e KU|e KD|l KU|l KD|l KU|l KD|o KU|o");
}

TEST_F(CaptureScenario, OverlappingKeysKeepTheirOrder)
{
    start({});
    EXPECT_EQ(play_and_settle("d:shift d:a u:a d:page_up u:shift u:page_up"),
              "dn:shift dn:a up:a dn:page_up up:shift up:page_up");
}

TEST_F(CaptureScenario, WithoutABoardKeysPassNativelyAndTriggersAreStillSwallowed)
{
    start(typing_xy_on_f5(), /*board=*/false);
    EXPECT_EQ(play_and_settle("d:h d:f5 u:f5 d:h u:h t:20 d:i u:i"), "dn:h dn:h up:h dn:i up:i");
    EXPECT_TRUE(runner_->desktop().async_keys().get_async_key_state('H') >= 0)
        << "a natively pressed key must be natively released";
}

TEST_F(CaptureScenario, SoftwareInputAndUnnamedKeysPassUntouched)
{
    start(typing_xy_on_f5());
    auto& desk = runner_->desktop();
    // Injected software input, even of a trigger key, is never processed.
    desk.keybd_event(static_cast<std::uint8_t>(platform::vk::F1 + 4), 0, 0, 0);
    desk.keybd_event(static_cast<std::uint8_t>(platform::vk::F1 + 4), 0,
                     platform::keybd_flag::KEYUP, 0);
    ASSERT_TRUE(desk.wait_idle(5.0));
    // The menu key has no key name: it goes to the system as it came.
    desk.key(desk.physical_keyboard(), platform::vk::APPS, true);
    desk.key(desk.physical_keyboard(), platform::vk::APPS, false);
    runner_->settle();
    EXPECT_EQ(runner_->target_text(), "dn:f5 up:f5 dn:vk93 up:vk93");
    EXPECT_EQ(board_text(), "");
}

TEST_F(CaptureScenario, DuringARecordingTriggersTypeNormallyAndAreReported)
{
    start(typing_xy_on_f5());
    std::mutex m;
    std::vector<std::string> recorded;
    runner_->controller().keyboard_hook().set_keyboard_recording_active(
        true, [&](const std::string& key, bool pressed, double) {
            std::lock_guard<std::mutex> g(m);
            recorded.push_back((pressed ? "dn:" : "up:") + key);
        });
    EXPECT_EQ(play_and_settle("d:f5 u:f5 d:a u:a"), "dn:f5 up:f5 dn:a up:a");
    EXPECT_EQ(board_text(), "") << "no macro runs and nothing is re-typed while recording";
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(join(recorded), "dn:f5 up:f5 dn:a up:a");
    }
    // A failing receiver is logged and the key still passes.
    runner_->controller().keyboard_hook().set_keyboard_recording_active(false);
    runner_->controller().keyboard_hook().set_keyboard_recording_active(
        true, [](const std::string&, bool, double) { throw std::runtime_error("boom"); });
    runner_->clear_events();
    EXPECT_EQ(play_and_settle("d:b u:b"), "dn:b up:b");
    EXPECT_EQ(join(runner_->log_lines()),
              "[warning] keyboard recording callback failed: boom [warning] keyboard recording "
              "callback failed: boom");
    runner_->controller().keyboard_hook().set_keyboard_recording_active(false);
    runner_->clear_events();
    EXPECT_EQ(play_and_settle("d:f5 u:f5"), "dn:x up:x dn:y up:y") << "recording ended";
}

TEST_F(CaptureScenario, StopAllWhileKeysAreHeldLeavesOnlyWhatTheUserHolds)
{
    start({macro("loop", "f6", "repeat", {action("key_tap", "z"), action("delay", "", 30)})});
    play("d:a d:shift d:f6 t:150");
    runner_->controller().stop_all_macros("stop");
    runner_->settle();
    const std::set<std::string> held = runner_->board_held_keys();
    EXPECT_EQ(held, (std::set<std::string>{"a", "shift"}))
        << "keys the user still holds are pressed again after the board's release-all";
    play("u:f6 u:shift u:a");
    runner_->settle();
    EXPECT_TRUE(runner_->board_held_keys().empty());
}

TEST_F(CaptureScenario, WinCombinationsGoThroughTheBoardAndWinF5SwitchesAProfile)
{
    start(typing_xy_on_f5());
    std::mutex lock;
    std::vector<int> switches;
    runner_->controller().set_profile_hotkey_callback([&](int index) {
        std::lock_guard<std::mutex> guard(lock);
        switches.push_back(index);
    });
    // Win let go before the combined key: the board lets go of that key with Win, and its
    // physical release afterwards sends nothing. Win+F5 is a profile hotkey, not the trigger.
    EXPECT_EQ(play_and_settle("d:win t:20 d:e t:20 u:win t:20 u:e d:win d:f5 u:f5 u:win"),
              "dn:win dn:e up:e up:win");
    // Each Win press also stops every macro (a loop stop and a release-all on the board).
    std::vector<std::string> keys;
    for (const std::string& line : runner_->board_lines()) {
        if (line.rfind("KD|", 0) == 0 || line.rfind("KU|", 0) == 0) {
            keys.push_back(line);
        }
    }
    EXPECT_EQ(join(keys), "KD|win KD|e KU|e KU|win");
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(switches, std::vector<int>{4});
    }
    EXPECT_GE(runner_->desktop().async_keys().get_async_key_state('E'), 0) << "E stuck down";
}

TEST_F(CaptureScenario, AReleaseOfAKeyTheBoardDoesNotHoldIsSwallowed)
{
    start({});
    // Pressed before the program listened: only its release comes by.
    EXPECT_EQ(play_and_settle("u:q d:w u:w"), "dn:w up:w");
    EXPECT_EQ(board_text(), "KD|w KU|w");
}

TEST_F(CaptureScenario, TheProfileSignalKeyIsSwallowedAndStartsNothing)
{
    start({macro("sig", "f24", "once", {action("key_tap", "x")})});
    EXPECT_EQ(play_and_settle("d:f24 u:f24 d:a u:a"), "dn:a up:a");
    EXPECT_EQ(board_text(), "KD|a KU|a");
}

TEST_F(CaptureScenario, FocusLossReleasesBoardKeysAndSuppressesThemUntilTheirRelease)
{
    start({});
    play("d:a d:ctrl");
    runner_->settle();
    runner_->controller().keyboard_passthrough_handler().release_passthrough_keys_on_focus_loss(
        "test");
    runner_->settle();
    EXPECT_TRUE(runner_->board_held_keys().empty());
    // Auto-repeat of the still-held "a" sends nothing until "a" has been let go once.
    EXPECT_EQ(play_and_settle("d:a u:a u:ctrl d:a u:a"), "dn:a dn:ctrl up:a up:ctrl dn:a up:a");
    EXPECT_EQ(board_text(), "KD|a KD|ctrl KU|a KU|ctrl KD|a KU|a");
}

TEST_F(CaptureScenario, AStaleBoardKeyIsReleasedBeforeANativeBypass)
{
    start({});
    play("d:a");
    runner_->settle();
    auto& handler = runner_->controller().keyboard_passthrough_handler();
    EXPECT_FALSE(handler.release_passthrough_key_before_native_bypass("a", "test"))
        << "still physically held";
    runner_->controller().note_keyboard_physical_event("a", false);
    EXPECT_TRUE(handler.release_passthrough_key_before_native_bypass("a", "test"));
    EXPECT_FALSE(handler.release_passthrough_key_before_native_bypass("a", "test"));
    runner_->settle();
    EXPECT_EQ(board_text(), "KD|a KU|a");
    EXPECT_TRUE(runner_->board_held_keys().empty());
    runner_->controller().note_keyboard_physical_event("a", true); // keep the script's view
    play("u:a");
}

TEST_F(CaptureScenario, TheMinimumHoldSpacesPressAndReleaseOnTheBoard)
{
    start({});
    auto& handler = runner_->controller().keyboard_passthrough_handler();
    ASSERT_TRUE(handler.press_hid_passthrough_key("k"));
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(handler.release_hid_passthrough_key("k"));
    const double held_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(held_ms, 40.0) << "the release waits out the 45 ms minimum hold";
    EXPECT_FALSE(handler.release_hid_passthrough_key("k")) << "not held any more";
    runner_->settle();
    EXPECT_EQ(runner_->target_text(), "dn:k up:k");
}

// --- the hook thread ----------------------------------------------------------------------------

TEST(LowLevelHookThreadTest, AStuckThreadIsAbandonedAndAFreshHookInstalled)
{
    sim::SimDesktop desk;
    desk.set_hook_timeout(5.0);
    const platform::NativeWindow target = desk.add_window({});
    desk.set_foreground(target);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    auto blocking = [&](platform::InputHooks& hooks) {
        return hooks.set_keyboard_hook(
            [&, released](int, std::uintptr_t, const platform::KeyboardHookRecord&) {
                if (first.exchange(false)) {
                    entered.set_value();
                    released.wait();
                }
                return std::intptr_t{0};
            });
    };
    {
        input::LowLevelHookThread thread(desk);
        ASSERT_EQ(thread.start("test-hook", blocking, {}),
                  input::LowLevelHookThread::StartResult::installed);
        const platform::ThreadId stuck_id = thread.thread_id();
        desk.post_key(desk.physical_keyboard(), 'A', true);
        entered.get_future().wait();

        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(thread.stop()) << "the thread is stuck in its hook procedure";
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(waited, 0.3);
        EXPECT_LT(waited, 3.0) << "the stop waits about 0.35 s, not for the thread";

        ASSERT_EQ(thread.start("test-hook", blocking, {}),
                  input::LowLevelHookThread::StartResult::installed);
        EXPECT_NE(thread.thread_id(), stuck_id);
        EXPECT_TRUE(thread.alive());
        release.set_value();
        EXPECT_TRUE(thread.stop());
    }
    // The abandoned thread ends on its own once its procedure returns.
    EXPECT_TRUE(wait_until(10.0, [&] { return desk.installed_hook_count() == 0; }));
    EXPECT_TRUE(desk.wait_idle(10.0));
}

TEST(LowLevelHookThreadTest, AFailedInstallEndsTheThreadAndReportsIt)
{
    sim::SimDesktop desk;
    input::LowLevelHookThread thread(desk);
    EXPECT_EQ(thread.start("test-hook", [](platform::InputHooks&) { return nullptr; }, {}),
              input::LowLevelHookThread::StartResult::install_failed);
    EXPECT_FALSE(thread.alive());
    EXPECT_TRUE(thread.stop());
}

} // namespace
} // namespace qs::input::test
