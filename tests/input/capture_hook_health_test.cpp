// The input path's safeguards on the simulated desktop: a hook the system removed silently
// comes back by itself, a key-up no hook saw does not leave the board holding the key, and
// neither safeguard touches a key the user really holds.

#include "capture_test_support.h"

#include "engine/input_health_monitor.h"
#include "platform/sim/sim_desktop.h"

#include <algorithm>
#include <optional>

namespace qs::input::test {
namespace {

// The controller's clock runs at half speed in these scenarios (see CaptureScenario): program
// seconds are twice as long in real time.
constexpr double PROGRAM_SECONDS_PER_REAL = 0.5;

std::vector<model::MacroModel> safeguard_macros()
{
    return {macro("xy", "f5", "once", {action("key_tap", "x"), action("key_tap", "y")}),
            macro("m", "mouse right", "once", {action("key_tap", "m")})};
}

class HookHealthScenario : public CaptureScenario {
protected:
    // The first event of `source` whose text contains `part`, after `after_ms`.
    std::optional<simtool::SimEvent> first_event(const std::string& source, const std::string& part,
                                                 double after_ms = 0)
    {
        for (const simtool::SimEvent& e : runner_->events()) {
            if (e.source == source && e.ms >= after_ms && e.text.find(part) != std::string::npos) {
                return e;
            }
        }
        return std::nullopt;
    }
    bool wait_for_event(const std::string& source, const std::string& part, double after_ms = 0)
    {
        return wait_until(15.0, [&] { return first_event(source, part, after_ms).has_value(); });
    }
    static double program_seconds(double real_ms)
    {
        return real_ms / 1000.0 * PROGRAM_SECONDS_PER_REAL;
    }
};

TEST_F(HookHealthScenario, KeyboardHookRemovedMidSessionComesBackAndTriggersWorkAgain)
{
    start(safeguard_macros());
    EXPECT_EQ(play_and_settle("d:f5 t:30 u:f5"), "dn:x up:x dn:y up:y");
    runner_->clear_events();

    // Windows drops the hooks without a word: the next key is lost to the program and reaches
    // the target natively.
    play("unhook t:20");
    const double missed_at = runner_->now_ms();
    play("d:f5 t:30 u:f5");
    ASSERT_TRUE(wait_for_event("log", "키보드 훅이 시스템에 의해 해제되어 다시 설치했어"))
        << "the dropped keyboard hook was never noticed";
    const auto noticed = first_event("log", "키보드 훅");
    EXPECT_LE(program_seconds(noticed->ms - missed_at), 1.5)
        << "the hook came back " << program_seconds(noticed->ms - missed_at)
        << " program seconds after the first input it missed";
    runner_->settle();
    EXPECT_EQ(runner_->target_text(), "dn:f5 up:f5") << "the missed key passes natively";

    // From now on the trigger works again, and the user is told only once.
    runner_->clear_events();
    play("unhook t:20 d:h t:20 u:h");
    ASSERT_TRUE(wait_until(15.0, [&] {
        return runner_->controller().hook_health_watchdog().recoveries(
                   HookHealthWatchdog::HookKind::keyboard) == 2;
    }));
    runner_->settle();
    EXPECT_EQ(play_and_settle("d:f5 t:30 u:f5"), "dn:h up:h dn:x up:x dn:y up:y");
    EXPECT_FALSE(first_event("log", "키보드 훅").has_value())
        << "the second recovery is only traced";
}

// A key pressed while no hook ran reached the target natively; its release, heard by the hook
// that came back meanwhile, must reach it too, or the target holds the key for good. Found by
// the soak (seed 202, calm): reproduced in every run of its 64-step script.
TEST_F(HookHealthScenario, AKeyPressedWhileNoHookRanIsReleasedNativelyOnceTheHookIsBack)
{
    start(safeguard_macros());
    play("unhook t:20 d:g");
    ASSERT_TRUE(wait_for_event("log", "키보드 훅이 시스템에 의해 해제되어 다시 설치했어"))
        << "the dropped keyboard hook was never noticed";
    EXPECT_EQ(play_and_settle("t:20 u:g"), "dn:g up:g");
    EXPECT_TRUE(runner_->board_held_keys().empty());
}

TEST_F(HookHealthScenario, MouseHookRemovedComesBackThroughMouseRawInput)
{
    start(safeguard_macros());
    ASSERT_TRUE(wait_until(10.0, [&] {
        return runner_->controller().input_health().mouse_raw_input_registered();
    })) << "mouse Raw Input is registered while the mouse hook runs";
    play("unhook t:20 md:right t:20 mu:right");
    ASSERT_TRUE(wait_for_event("log", "마우스 훅이 시스템에 의해 해제되어 다시 설치했어"))
        << "the dropped mouse hook was never noticed";
    runner_->settle();
    runner_->clear_events();
    // The keyboard hook went with it and comes back on the first key it misses.
    play("d:h t:20 u:h");
    ASSERT_TRUE(wait_for_event("log", "키보드 훅"));
    runner_->settle();
    runner_->clear_events();
    EXPECT_EQ(play_and_settle("md:right t:30 mu:right"), "dn:m up:m");

    // Without a mouse trigger the mouse hook goes, and its Raw Input with it.
    runner_->controller().set_macros({safeguard_macros().front()});
    EXPECT_TRUE(wait_until(
        10.0, [&] { return !runner_->controller().input_health().mouse_raw_input_registered(); }));
}

TEST_F(HookHealthScenario, LostKeyUpIsReleasedOnTheBoardWithinOneSyncPeriod)
{
    start({});
    play("d:a t:60");
    ASSERT_TRUE(wait_until(10.0, [&] { return runner_->board_held_keys().count("a") != 0; }));
    const double lost_at = runner_->now_ms();
    play("lose:a");
    ASSERT_TRUE(wait_for_event("board", "KU|a")) << "the board still holds a: " << board_text();
    const double released = first_event("board", "KU|a")->ms;
    EXPECT_LE(program_seconds(released - lost_at), 1.25)
        << "released " << program_seconds(released - lost_at) << " program seconds after the loss";
    EXPECT_TRUE(runner_->board_held_keys().empty());

    // The next press of that key is a new press, not a typing repeat of the lost hold.
    runner_->settle();
    runner_->clear_events();
    play("d:a t:30 u:a");
    runner_->settle();
    EXPECT_EQ(board_text(), "KD|a KU|a");
}

TEST_F(HookHealthScenario, NoReleaseDuringALongPassthroughHoldOrAHeldRepeat)
{
    start({macro("rx", "f6", "repeat", {action("key_tap", "x"), action("delay", {}, 40)})});
    // A long hold with the keyboard's typing repeat: several sync periods.
    std::string hold = "d:shift";
    for (int i = 0; i < 30; ++i) {
        hold += " t:100 d:shift";
    }
    play(hold);
    EXPECT_EQ(board_text(), "KD|shift");
    EXPECT_TRUE(runner_->target_held().count("shift") != 0);

    // A repeat macro held for a while (the sync stays out of a running macro's way), then
    // shift alone again for several sync periods.
    play("d:f6 t:2500 u:f6");
    runner_->settle();
    ASSERT_NE(board_text().find("KP|x"), std::string::npos) << board_text();
    runner_->clear_events();
    play("t:2500");
    runner_->settle();
    EXPECT_EQ(board_text(), "") << "the board let go of a key the user holds";
    EXPECT_TRUE(runner_->board_held_keys().count("shift") != 0);
    EXPECT_TRUE(runner_->target_held().count("shift") != 0) << runner_->target_text();
    play("u:shift");
    runner_->settle();
    EXPECT_EQ(board_text(), "KU|shift");
}

} // namespace
} // namespace qs::input::test
