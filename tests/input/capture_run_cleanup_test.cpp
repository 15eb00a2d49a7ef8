// What a run leaves behind, seen from the target: the clean-up after a run lets go of what that
// run pressed and of nothing else, its release-all echoes never swallow the user's own release,
// and a stop of everything or a refresh of the macros leaves the target holding only what the
// user holds.

#include "capture_test_support.h"

namespace qs::input::test {
namespace {

model::ActionModel mouse(std::string type, std::string button)
{
    model::ActionModel a = action(std::move(type));
    a.button = std::move(button);
    return a;
}

// Presses of `key` the target received while it held `modifier` (with_modifier) or while it did
// not (!with_modifier).
int presses_at_target(const std::vector<simtool::SimEvent>& events, const std::string& key,
                      const std::string& modifier, bool with_modifier)
{
    bool held = false;
    int count = 0;
    for (const auto& e : events) {
        if (e.text == "dn:" + modifier) {
            held = true;
        } else if (e.text == "up:" + modifier) {
            held = false;
        } else if (e.text == "dn:" + key && held == with_modifier) {
            ++count;
        }
    }
    return count;
}

TEST_F(CaptureScenario, TheReleaseAllOfAOnceRunNeverSwallowsTheTriggersRelease)
{
    // The run's release-all expects echoes only of what the board held; the trigger, which the
    // board never held, keeps its key-up, and every tap runs the macro.
    start(
        {macro("shifted", "f6", "once",
               {action("key_down", "shift"), action("key_tap", "a"), action("key_up", "shift")})});
    for (const int hold : {20, 30, 40}) {
        SCOPED_TRACE("held " + std::to_string(hold) + " ms");
        runner_->clear_events();
        const std::string tap = "d:f6 t:" + std::to_string(hold) + " u:f6";
        EXPECT_EQ(play_and_settle(tap + " t:150 " + tap),
                  "dn:shift dn:a up:a up:shift dn:shift dn:a up:a up:shift");
        EXPECT_FALSE(runner_->controller().macro_trigger_runtime_active("f6"));
    }
}

TEST_F(CaptureScenario, AButtonReleaseIsNeverTakenForTheEchoOfAButtonTheBoardLetGo)
{
    // The run pressed and released the button itself: its clean-up expects no button-up echo,
    // so the user's release of the trigger ends the trigger and the next click runs again.
    start(
        {macro("hold-left", "mouse left", "once",
               {mouse("mouse_down", "left"), action("delay", "", 30), mouse("mouse_up", "left")})});
    EXPECT_EQ(play_and_settle("md:left t:20 mu:left t:150 md:left t:20 mu:left t:150 md:left t:20 "
                              "mu:left"),
              "mdn:left mup:left mdn:left mup:left mdn:left mup:left");
    EXPECT_FALSE(runner_->controller().macro_trigger_runtime_active("mouse left"));
}

TEST_F(CaptureScenario, StopAllDuringAHeldSequenceLeavesNothingHeld)
{
    // Shift pressed by `on_press` stays down while the trigger is held, with or without a
    // `while_held` loop; a stop of everything lets go of it at once, and the trigger's release
    // afterwards has nothing left to do.
    model::MacroModel looping = macro("run", "f9", "sequence", {action("key_down", "shift")});
    looping.while_held = {action("key_tap", "q"), action("delay", "", 40)};
    const model::MacroModel holding =
        macro("hold", "f8", "sequence", {action("key_down", "shift"), action("key_tap", "w")});
    start({looping, holding});
    for (const char* key : {"f9", "f8"}) {
        SCOPED_TRACE(key);
        play(std::string("d:") + key + " t:300 stop");
        runner_->settle();
        EXPECT_TRUE(runner_->board_held_keys().empty()) << "the board still holds a macro's key";
        EXPECT_TRUE(runner_->target_held().empty())
            << "the target still holds a macro's key: " << runner_->target_text();
        play(std::string("u:") + key);
        runner_->settle();
    }
}

TEST_F(CaptureScenario, SwitchingOffAPausedToggleLeavesAHeldRepeatsShift)
{
    // The repeat holds Shift around its loop of "a"; the toggle, paused while the repeat runs,
    // is switched off. Its clean-up lets go of its own key only.
    start({macro("shifted-a", "f5", "repeat",
                 {action("key_down", "shift"), action("key_tap", "a"), action("delay", "", 40),
                  action("key_up", "shift")}),
           macro("z-toggle", "f6", "toggle",
                 {action("key_down", "z"), action("delay", "", 20), action("key_up", "z"),
                  action("delay", "", 40)})});
    play("d:f6 t:30 u:f6 t:200 d:f5 t:200 d:f6 t:30 u:f6 t:400 u:f5");
    runner_->settle();
    const auto events = runner_->target_events();
    EXPECT_GE(presses_at_target(events, "a", "shift", true), 3) << runner_->target_text();
    EXPECT_EQ(presses_at_target(events, "a", "shift", false), 0)
        << "the repeat typed \"a\" without its Shift: " << runner_->target_text();
}

TEST_F(CaptureScenario, ASequencesReleaseSidePlaysWithItsKeysHeld)
{
    // The press side ends before the trigger's release; the clean-up that follows the release
    // must not let go of the keys the release side is holding.
    model::MacroModel m = macro("tail", "f7", "sequence", {action("key_tap", "b")});
    m.on_release = {action("key_down", "shift"), action("key_tap", "c"), action("delay", "", 200),
                    action("key_tap", "c"), action("key_up", "shift")};
    start({m});
    play("d:f7 t:50 u:f7");
    // The release side outlasts a quiet spell of the settle: wait for its last key first.
    ASSERT_TRUE(wait_until(10.0, [&] {
        return presses_at_target(runner_->target_events(), "c", "shift", true) +
                   presses_at_target(runner_->target_events(), "c", "shift", false) >=
               2;
    })) << runner_->target_text();
    runner_->settle();
    const auto events = runner_->target_events();
    EXPECT_EQ(presses_at_target(events, "c", "shift", true), 2) << runner_->target_text();
    EXPECT_EQ(presses_at_target(events, "c", "shift", false), 0) << runner_->target_text();
}

TEST_F(CaptureScenario, ARefreshDuringAHeldCtrlCombinationKeepsCtrlFromTheTarget)
{
    // Ctrl+X repeats "v" with Ctrl neutralised at the target; saving in the main window hands
    // the same macros to the engine again while Ctrl and X are still held.
    start({macro("paste-v", "x", "repeat", {action("key_tap", "v"), action("delay", "", 40)},
                 "ctrl")});
    play("d:ctrl t:20 d:x t:300 refresh t:400 u:x t:20 u:ctrl");
    runner_->settle();
    const auto events = runner_->target_events();
    EXPECT_GE(presses_at_target(events, "v", "ctrl", false), 3) << runner_->target_text();
    EXPECT_EQ(presses_at_target(events, "v", "ctrl", true), 0)
        << "Ctrl reached the target while the macro typed: " << runner_->target_text();
}

} // namespace
} // namespace qs::input::test
