// The mouse hook: mapped buttons and wheel directions are swallowed and start their macros;
// the board's own clicks, Ctrl-clicks and unmapped buttons reach the target.

#include "capture_test_support.h"

namespace qs::input::test {
namespace {

TEST_F(CaptureScenario, AMappedRightButtonIsSwallowedBothWaysAndRunsItsMacro)
{
    start({macro("rc", "mouse right", "once", {action("key_tap", "z")})});
    EXPECT_TRUE(runner_->controller().mouse_hook().mouse_hook_alive());
    EXPECT_EQ(play_and_settle("md:right t:30 mu:right"), "dn:z up:z");
    EXPECT_EQ(board_text(), "KP|z");
}

TEST_F(CaptureScenario, AWheelNotchGivesOnePressAndOneRelease)
{
    // Each notch is a press and its release: were the release missing, the trigger would stay
    // pressed and the second notch would start nothing.
    start({macro("wd", "wheel down", "once", {action("key_tap", "z")})});
    EXPECT_EQ(play_and_settle("wd t:50 wd"), "dn:z up:z dn:z up:z");
    EXPECT_EQ(board_text(), "KP|z KP|z");
    EXPECT_FALSE(runner_->controller().macro_trigger_runtime_active("wheel down"));
}

TEST_F(CaptureScenario, TheMacrosOwnClickOnAMappedButtonPassesThrough)
{
    start({macro("clicker", "f5", "once", {click("left")}),
           macro("left", "mouse left", "once", {action("key_tap", "q")})});
    EXPECT_EQ(play_and_settle("d:f5 t:40 u:f5"), "mdn:left mup:left");
    EXPECT_EQ(board_text(), "MC|L") << "the echoed click must not start the left-button macro";
}

int count_words(const std::string& text, const std::string& word)
{
    int count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
}

model::MacroModel looping(std::string name, std::string trigger, std::string type,
                          model::ActionModel output)
{
    return macro(std::move(name), std::move(trigger), std::move(type),
                 {std::move(output), action("delay", "", 50)});
}

model::ActionModel wheel(int amount)
{
    model::ActionModel a = action("wheel");
    a.wheel = amount;
    return a;
}

TEST_F(CaptureScenario, ABoardLoopsClicksOnItsOwnHeldTriggerButtonReachTheTarget)
{
    // Held right button, the board loop clicks right: those clicks are the board's, and only
    // the user's release ends the repeat.
    start({looping("rapid-right", "mouse right", "repeat", click("right"))});
    play("md:right t:500");
    EXPECT_TRUE(runner_->controller().macro_trigger_runtime_active("mouse right"))
        << "the repeat stopped while the button is held: " << runner_->target_text();
    play("mu:right");
    runner_->settle();
    const std::string target = runner_->target_text();
    EXPECT_GE(count_words(target, "mdn:right"), 3) << target;
    EXPECT_FALSE(runner_->controller().macro_trigger_runtime_active("mouse right"));
    runner_->clear_events();
    runner_->settle();
    EXPECT_EQ(runner_->target_text(), "") << "the loop ended with the release";
}

TEST_F(CaptureScenario, ABoardLoopsClicksDoNotStartTheMacroOnThatButton)
{
    start({looping("autoclick", "f6", "toggle", click("left")),
           macro("left", "mouse left", "once", {action("key_tap", "q")})});
    play("d:f6 t:30 u:f6 t:400 d:f6 t:30 u:f6");
    const std::string target = play_and_settle("");
    EXPECT_GE(count_words(target, "mdn:left"), 3) << target;
    EXPECT_EQ(count_words(target, "dn:q"), 0) << "a board click started the left-button macro";
}

TEST_F(CaptureScenario, AWheelToggleKeepsScrollingThroughItsOwnNotches)
{
    // The toggle's notches go the trigger's way; they reach the target and do not switch the
    // toggle off.
    start({looping("scroll", "wheel down", "toggle", wheel(-1))});
    play("wd t:400");
    EXPECT_GE(count_words(runner_->target_text(), "wheel:-1"), 3)
        << "the toggle switched itself off: " << runner_->target_text();
    play("stop");
    runner_->settle();
    runner_->clear_events();
    runner_->settle();
    EXPECT_EQ(runner_->target_text(), "") << "the stop ends the loop";
}

// Wheel down scrolls down every 80 ms until the trigger's next notch. Nothing tells the board's
// mouse from the user's, so the board's notches are announced one by one as they go out and
// counted as they come back; the first notch beyond them is the user's and switches the toggle
// off. (Looped by the board, which announces nothing per cycle, every notch that way was taken
// for the board's: the toggle scrolled on through the user's notches, 115 where 7 belonged.)
TEST_F(CaptureScenario, TheUsersNotchTheToggleScrollsItselfSwitchesItOff)
{
    struct Case {
        const char* trigger;
        int amount;
        const char* notch; // the script's word
        const char* word;  // the target's word
    };
    const Case cases[] = {{"wheel down", -1, "wd", "wheel:-1"}, {"wheel up", 1, "wu", "wheel:+1"}};
    const auto toggle_running = [&](const std::string& trigger) {
        return runner_->controller().runs().with_lock([&](const engine::RunRegistry::Maps& maps) {
            return maps.toggle_running.count(trigger) != 0;
        });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        start({macro("scroll", c.trigger, "toggle", {wheel(c.amount), action("delay", "", 80)})});
        play(std::string(c.notch) + " t:600");
        ASSERT_TRUE(toggle_running(c.trigger))
            << "the toggle switched itself off: " << runner_->target_text();
        EXPECT_GE(count_words(runner_->target_text(), c.word), 2)
            << "the toggle did not scroll: " << runner_->target_text();
        play(c.notch);
        ASSERT_TRUE(wait_until(10.0, [&] { return !toggle_running(c.trigger); }))
            << "the user's notch did not switch the toggle off: " << runner_->target_text();
        runner_->settle();
        EXPECT_TRUE(runner_->macros_idle());
        // Five of its cycles later the wheel is still quiet.
        runner_->clear_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        runner_->settle();
        EXPECT_EQ(runner_->target_text(), "") << "the toggle scrolled on after its trigger";
    }
}

TEST_F(CaptureScenario, UnmappedButtonsAndModifiedClicksReachTheTarget)
{
    struct Case {
        const char* script;
        const char* target;
    };
    const Case cases[] = {
        {"md:middle mu:middle", "mdn:middle mup:middle"},
        {"wu", "wheel:+1"},
        {"d:ctrl t:60 md:right mu:right u:ctrl", "dn:ctrl mdn:right mup:right up:ctrl"},
        {"d:alt t:60 md:right mu:right u:alt", "dn:alt mdn:right mup:right up:alt"},
    };
    start({macro("rc", "mouse right", "once", {action("key_tap", "z")}),
           macro("wd", "wheel down", "once", {action("key_tap", "z")})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        runner_->clear_events();
        EXPECT_EQ(play_and_settle(c.script), c.target);
    }
}

// Whether a click is a Ctrl-click was decided at each edge on its own. A Ctrl-click whose Ctrl
// was let go before the button lost its release to the trigger, and the target kept the button
// held; a trigger's release with Ctrl down by then went to the target with no press before it,
// and the trigger's macro never saw its release. The soak at real speed with Raw Input found the
// first (seed 20261261: the board's Ctrl, pressed again after a Ctrl combination, was still
// down at the system when the right button went down).
TEST_F(CaptureScenario, AButtonsReleaseGoesWhereItsPressWent)
{
    struct Case {
        const char* what;
        const char* script;
        const char* target;
    };
    const Case cases[] = {
        {"a Ctrl-click with Ctrl let go first", "d:ctrl t:60 md:right t:30 u:ctrl t:30 mu:right",
         "dn:ctrl mdn:right up:ctrl mup:right"},
        {"a trigger press with Ctrl pressed before its release",
         "md:right t:30 d:ctrl t:60 mu:right t:30 u:ctrl", "dn:z up:z dn:ctrl up:ctrl"},
    };
    start({macro("rc", "mouse right", "sequence", {action("key_tap", "z")})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runner_->clear_events();
        EXPECT_EQ(play_and_settle(c.script + std::string(" t:200")), c.target);
        EXPECT_TRUE(runner_->target_held().empty()) << runner_->target_text();
        EXPECT_FALSE(runner_->controller().macro_trigger_runtime_active("mouse right"));
    }
}

TEST_F(CaptureScenario, ACtrlClickWhileCtrlIsHeldBackStartsNothingAndKeepsCtrl)
{
    // With a Ctrl combination configured, Ctrl is held back from the system for its first
    // 75 ms, so the system's key state does not show it yet: the click is still a Ctrl-click,
    // passed on untouched. Ctrl itself reaches the target at the end of its hold-back.
    start({macro("left", "mouse left", "once", {action("key_tap", "q")}),
           macro("ca", "a", "once", {action("key_tap", "x")}, "ctrl")});
    EXPECT_EQ(play_and_settle("d:ctrl t:40 md:left t:20 mu:left t:300 u:ctrl"),
              "mdn:left mup:left dn:ctrl up:ctrl");
    EXPECT_EQ(board_text(), "KD|ctrl KU|ctrl") << "the left-button macro must not run";
}

TEST_F(CaptureScenario, WithoutMouseTriggersThereIsNoMouseHook)
{
    start({macro("xy", "f5", "once", {action("key_tap", "x")})});
    EXPECT_FALSE(runner_->controller().mouse_hook().mouse_hook_alive());
    EXPECT_EQ(play_and_settle("md:right mu:right"), "mdn:right mup:right");
    // Mapping a mouse trigger installs it; removing the last one removes it again.
    runner_->controller().set_macros({macro("rc", "mouse right", "once", {})});
    EXPECT_TRUE(runner_->controller().mouse_hook().mouse_hook_alive());
    runner_->controller().set_macros({});
    EXPECT_FALSE(runner_->controller().mouse_hook().mouse_hook_alive());
}

} // namespace
} // namespace qs::input::test
