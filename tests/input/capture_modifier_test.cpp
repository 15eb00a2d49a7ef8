// Ctrl and Alt while combination triggers exist: held back for 75 ms, forwarded for ordinary
// shortcuts, kept from the target for a combination, restored after the macro.

#include "capture_test_support.h"

#include "platform/win_values.h"

namespace qs::input::test {
namespace {

// The time of the first event of a source with exactly this text; -1 when there is none.
double time_of(const std::vector<simtool::SimEvent>& events, const std::string& source,
               const std::string& text)
{
    for (const auto& e : events) {
        if (e.source == source && e.text == text) {
            return e.ms;
        }
    }
    return -1;
}

class ModifierScenario : public CaptureScenario {
protected:
    void SetUp() override
    {
        start({macro("ca", "a", "once", {action("key_tap", "x"), action("delay", "", 150)}, "ctrl"),
               macro("cb", "b", "once", {action("key_tap", "y")}, "ctrl"),
               macro("aq", "q", "once", {action("key_tap", "z")}, "alt")});
    }
};

TEST_F(ModifierScenario, ModifierTypingAroundCombinations)
{
    struct Case {
        const char* what;
        const char* script;
        const char* target;
    };
    const Case cases[] = {
        {"Ctrl tapped alone reaches the target not at all", "d:ctrl t:20 u:ctrl", ""},
        {"Ctrl held past the hold-back, then an ordinary key: a shortcut",
         "d:ctrl t:200 d:c t:20 u:c u:ctrl", "dn:ctrl dn:c up:c up:ctrl"},
        {"auto-repeat of a held Ctrl is swallowed", "d:ctrl t:200 d:ctrl t:30 d:ctrl u:ctrl",
         "dn:ctrl up:ctrl"},
        {"a combination key held before Ctrl never triggers in that hold",
         "d:a t:50 d:ctrl t:20 d:a t:20 d:a u:a t:20 u:ctrl", "dn:a up:a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runner_->clear_events();
        EXPECT_EQ(play_and_settle(c.script), c.target);
    }
}

TEST_F(ModifierScenario, AnAltCombinationPressesAltAgainWhenTheUserStillHoldsIt)
{
    play("d:alt t:20 d:q t:20 u:q");
    ASSERT_TRUE(wait_for_target("dn:z up:z dn:alt")) << runner_->target_text();
    EXPECT_EQ(play_and_settle("u:alt"), "dn:z up:z dn:alt up:alt");
}

TEST_F(ModifierScenario, CtrlIsForwardedAtThePressOfAnOrdinaryKeyWhichFollowsAfterTheSettle)
{
    EXPECT_EQ(play_and_settle("d:ctrl t:20 d:c t:150 u:c u:ctrl"), "dn:ctrl dn:c up:c up:ctrl");
    const auto events = runner_->events();
    const double ctrl = time_of(events, "board", "KD|ctrl");
    const double c = time_of(events, "board", "KD|c");
    ASSERT_GE(ctrl, 0);
    ASSERT_GE(c, 0);
    // 45 ms of settle between them, less what the board's own pacing may take off.
    EXPECT_GE(c - ctrl, 35.0);
}

TEST_F(ModifierScenario, ACombinationWithinTheHoldBackNeverShowsCtrl)
{
    // Ctrl goes up while the macro still runs: its key-up handling comes with Ctrl's release
    // although "a" is still held, and nothing presses Ctrl again.
    EXPECT_EQ(play_and_settle("d:ctrl t:20 d:a t:40 u:ctrl t:30 u:a t:300"), "dn:x up:x");
    EXPECT_EQ(board_text(), "KP|x");
}

TEST_F(ModifierScenario, ALateCombinationReleasesCtrlFirstAndPressesItAgainAfterwards)
{
    play("d:ctrl t:250 d:a t:30 u:a");
    ASSERT_TRUE(wait_for_target("dn:x up:x dn:ctrl")) << runner_->target_text();
    EXPECT_EQ(play_and_settle("u:ctrl"), "dn:ctrl up:ctrl dn:x up:x dn:ctrl up:ctrl");
    const auto events = runner_->events();
    const double released = time_of(events, "board", "KU|ctrl");
    const double typed = time_of(events, "board", "KP|x");
    ASSERT_GE(released, 0);
    ASSERT_GE(typed, 0);
    EXPECT_GE(typed - released, 50.0) << "the macro waits out the 60 ms release barrier";
}

TEST_F(ModifierScenario, TheFirstCombinationKeyOwnsCtrlUntilItsRelease)
{
    // "a" owns Ctrl; "b" is blocked (owner:a) and typed as an ordinary key instead.
    play_and_settle("d:ctrl t:20 d:a t:20 d:b t:20 u:b u:a t:250 u:ctrl");
    const std::string target = runner_->target_text();
    EXPECT_NE(target.find("dn:x up:x"), std::string::npos) << target;
    EXPECT_EQ(target.find("dn:y"), std::string::npos) << "ctrl+b must not run: " << target;
    // Once "a" is released, "b" may claim Ctrl.
    ASSERT_TRUE(wait_until(10.0, [&] {
        return runner_->controller().trigger_modifiers().modifier_macro_capture_count("ctrl") == 0;
    })) << "the first run never ended";
    runner_->clear_events();
    play("d:ctrl t:20 d:a t:20 u:a");
    ASSERT_TRUE(wait_for_target("dn:x up:x dn:ctrl")) << runner_->target_text();
    play("d:b t:20 u:b");
    ASSERT_TRUE(wait_for_target("dn:y up:y dn:ctrl")) << runner_->target_text();
    EXPECT_EQ(play_and_settle("u:ctrl"), "dn:x up:x dn:ctrl up:ctrl dn:y up:y dn:ctrl up:ctrl");
}

TEST_F(ModifierScenario, StopAllDuringACombinationGivesCtrlBackToTheUser)
{
    play("d:ctrl t:250 d:a t:20");
    runner_->controller().stop_all_macros("stop");
    runner_->settle();
    EXPECT_EQ(runner_->board_held_keys(), (std::set<std::string>{"ctrl"}))
        << "Ctrl is still held by the user and must be held at the target";
    play("u:a u:ctrl");
}

TEST_F(CaptureScenario, ABoardLoopOfALateCombinationWaitsOutTheCtrlReleaseBarrier)
{
    start({macro("cr", "r", "repeat", {action("key_tap", "x"), action("delay", "", 40)}, "ctrl")});
    play("d:ctrl t:250 d:r t:200 u:r");
    ASSERT_TRUE(wait_for_target("dn:x up:x")) << runner_->target_text();
    play_and_settle("u:ctrl");
    const auto events = runner_->events();
    const double released = time_of(events, "board", "KU|ctrl");
    const double looped = time_of(events, "board", "RSTART");
    ASSERT_GE(released, 0);
    ASSERT_GE(looped, 0);
    // 60 ms of the program's clock, which runs at half speed here; less the board's pacing.
    EXPECT_GE(looped - released, 50.0) << "the loop typed while Ctrl's release was in flight";
}

TEST_F(CaptureScenario, WithoutABoardCtrlAndAltPassNativelyThoughCombinationsExist)
{
    start({macro("ca", "a", "once", {action("key_tap", "x")}, "ctrl"),
           macro("aq", "q", "once", {action("key_tap", "z")}, "alt")},
          /*board=*/false);
    EXPECT_EQ(play_and_settle("d:ctrl t:20 d:c t:20 u:c t:20 u:ctrl d:alt t:20 d:f4 u:f4 u:alt"),
              "dn:ctrl dn:c up:c up:ctrl dn:alt dn:f4 up:f4 up:alt");
    EXPECT_GE(runner_->desktop().async_keys().get_async_key_state(platform::vk::CONTROL), 0)
        << "Ctrl stuck down";
}

} // namespace
} // namespace qs::input::test
