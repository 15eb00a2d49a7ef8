#include "input/output_echo_suppression.h"

#include "input/keyboard_passthrough_state.h"
#include "input/profile_debug_state.h"
#include "input/profile_tracer.h"
#include "input/trace_log.h"
#include "input/win_key_state.h"
#include "platform/clock.h"

#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

#include <string>
#include <vector>

namespace qs::input {
namespace {

model::ActionModel key_action(std::string type, std::string key)
{
    model::ActionModel action;
    action.action_type = model::StoredChoice<model::ActionType>::parse(std::move(type));
    action.key = std::move(key);
    return action;
}

model::ActionModel mouse_action(std::string type, std::string button, int wheel = 0)
{
    model::ActionModel action;
    action.action_type = model::StoredChoice<model::ActionType>::parse(std::move(type));
    action.button = std::move(button);
    action.wheel = wheel;
    return action;
}

class EchoSuppressionTest : public ::testing::Test {
protected:
    platform::ManualClock clock{500.0};
    KeyboardPassthroughState passthrough;
    OutputEchoSuppression echo{clock, passthrough};

    void advance_ms(double ms) { clock.advance(ms / 1000.0); }
};

TEST_F(EchoSuppressionTest, TapEchoConsumesPressThenReleaseAndNothingMore)
{
    echo._queue_keyboard_output_ignore(key_action("key_tap", "A"));
    advance_ms(10);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("a", true));
    advance_ms(10);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("a", false));
    // One echo per announced edge: a second press of the same key is the user's.
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("a", true));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("a", false));
}

TEST_F(EchoSuppressionTest, ConsumeWindowDependsOnTheKey)
{
    struct Case {
        const char* key;
        double echo_after_ms;
        bool consumed;
    };
    // 35 ms for ordinary keys, 120 ms for Win; Win entries also live a little longer.
    const std::vector<Case> cases = {
        {"a", 30, true},    {"a", 50, false},   {"enter", 34, true}, {"enter", 36, false},
        {"win", 100, true}, {"win", 119, true}, {"win", 125, false}, {"Windows", 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " after " + std::to_string(c.echo_after_ms) + " ms");
        OutputEchoSuppression fresh{clock, passthrough};
        fresh._queue_keyboard_output_ignore(key_action("key_down", c.key));
        advance_ms(c.echo_after_ms);
        EXPECT_EQ(fresh._has_keyboard_output_ignore(c.key, true), c.consumed);
        EXPECT_EQ(fresh._consume_keyboard_output_ignore(c.key, true), c.consumed);
    }
}

TEST_F(EchoSuppressionTest, EntryPastItsWindowIsNotConsumableAndExpiresLater)
{
    EXPECT_EQ(OutputEchoSuppression::keyboard_output_ignore_windows("a"),
              std::make_pair(0.035, 0.2));
    EXPECT_EQ(OutputEchoSuppression::keyboard_output_ignore_windows("win"),
              std::make_pair(0.12, 0.18));

    echo.queue_keyboard_output_ignore_edge("b", true);
    advance_ms(50);
    // A late echo is treated as physical and leaves the entry where it was.
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("b", true));
    // A second announcement of the same edge is consumable although an older, stale one
    // still sits in front of it.
    echo.queue_keyboard_output_ignore_edge("b", true);
    advance_ms(5);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("b", true));
}

// An echo's window runs from when its line left for the board: a line held up on its way out
// (a writer ahead of it, a thread that woke late) keeps the whole window for its echo.
TEST_F(EchoSuppressionTest, TheWindowRunsFromWhenTheLineLeft)
{
    echo.queue_keyboard_output_ignore_edge("b", true);
    echo._queue_keyboard_output_ignore(key_action("key_tap", "c"));
    echo.queue_keyboard_output_ignore_edge("d", true);
    advance_ms(50);
    echo.note_lines_sent("KD|b\nKP|c\n");
    advance_ms(30);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("b", true));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("c", true));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("c", false));
    // Not in the buffer: its window ran from the announcement.
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("d", true));

    // The window is no longer for that: 35 ms after the line left it is over.
    echo.queue_keyboard_output_ignore_edge("e", false);
    advance_ms(100);
    echo.note_lines_sent("KU|e\n");
    advance_ms(36);
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("e", false));
    // Expiry moves with it: still there (past its window) 150 ms after the line left, gone
    // after 200.
    advance_ms(114);
    EXPECT_TRUE(echo.keyboard_output_ignore_pending("e"));
    advance_ms(60);
    EXPECT_FALSE(echo.keyboard_output_ignore_pending("e"));
}

TEST_F(EchoSuppressionTest, ALineStampsOnlyTheOldestAnnouncementNotYetSent)
{
    // Two presses of f announced; the first line left long ago, the second just now.
    echo.queue_keyboard_output_ignore_edge("f", true);
    echo.note_lines_sent("KD|f\n");
    advance_ms(60);
    echo.queue_keyboard_output_ignore_edge("f", true);
    advance_ms(40);
    echo.note_lines_sent("KD|f\n");
    advance_ms(20);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("f", true));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("f", true)) << "the first one is past";
}

TEST_F(EchoSuppressionTest, AReleaseAllLineStampsTheReleasesItAnnounced)
{
    echo.queue_keyboard_release_all_ignores();
    echo.queue_keyboard_output_ignore_edge("g", true);
    advance_ms(80);
    echo.note_lines_sent("RA\n");
    advance_ms(30);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("shift", false));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("g", true)) << "a press is not released";
}

// A board that answers "SYNC" shows what it has carried out, so its echoes are waited for as
// long as it takes, up to a safety time; what it has shown done and has not echoed is over.
TEST_F(EchoSuppressionTest, ABoardThatConfirmsItsLinesKeepsWindowsOpenUntilItHasCarriedThemOut)
{
    // A board running behind: the echo comes 300 ms after its line.
    echo.queue_keyboard_output_ignore_edge("b", true,
                                           OutputEchoSuppression::EchoSource::passthrough);
    echo.note_lines_sent("KD|b\n", true);
    advance_ms(300);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("b", true));

    // Nothing shows the board did it: the safety time ends the wait.
    echo.queue_keyboard_output_ignore_edge("c", true);
    echo.note_lines_sent("KD|c\n", true);
    advance_ms(501);
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("c", true));

    // Its "SYNC" answered: the lines before it are done, and an echo not here within the
    // margin is not coming; a line sent after the request keeps its window.
    echo.queue_keyboard_output_ignore_edge("d", true);
    echo.queue_keyboard_output_ignore_edge("e", false);
    echo.note_lines_sent("KD|d\nKU|e\nSYNC|7\n", true);
    echo.queue_keyboard_output_ignore_edge("f", true);
    echo.note_lines_sent("KD|f\n", true);
    advance_ms(200);
    echo.note_output_confirmed();
    advance_ms(20);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("e", false)) << "inside the margin";
    advance_ms(20);
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("d", true)) << "past the margin";
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("f", true));
}

TEST_F(EchoSuppressionTest, TheEchoOfALaterLineClosesTheWindowsOfTheLinesBeforeIt)
{
    // g's line went first; its echo never came (the board already held g), h's did.
    echo.queue_keyboard_output_ignore_edge("g", true);
    echo.queue_keyboard_output_ignore_edge("h", true);
    echo.note_lines_sent("KD|g\nKD|h\n", true);
    advance_ms(100);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("h", true));
    // Two reports of one moment may come in either order: g is still taken at once ...
    advance_ms(20);
    EXPECT_TRUE(echo._has_keyboard_output_ignore("g", true));
    // ... but the user's own press of g a moment later is the user's.
    advance_ms(20);
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("g", true));

    // An earlier line's echo closes nothing after it, and an announcement not yet sent is not
    // closed by anything.
    echo.queue_keyboard_output_ignore_edge("i", true);
    echo.queue_keyboard_output_ignore_edge("j", true);
    echo.note_lines_sent("KD|i\nKD|j\n", true);
    echo.queue_keyboard_output_ignore_edge("k", true);
    advance_ms(10);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("i", true));
    advance_ms(200);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("j", true));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("k", true)) << "35 ms from its announcement";
}

// Without "SYNC" nothing says what the board has done: the short window stays, measured from
// when the line left.
TEST_F(EchoSuppressionTest, ABoardWithoutSyncKeepsTheShortWindow)
{
    echo.queue_keyboard_output_ignore_edge("m", true);
    echo.note_lines_sent("KD|m\n", false);
    advance_ms(36);
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("m", true));
    echo.note_output_confirmed(); // harmless without a SYNC line sent
    echo.queue_keyboard_output_ignore_edge("n", true);
    echo.note_lines_sent("KD|n\n", false);
    advance_ms(34);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("n", true));
}

// A stop of all macros while the user holds p, typed through the board, and a trigger (f9):
// the caller keeps both, but the board's release-all lets go of p on the board, and that echo
// came back unannounced and was taken for the user's release (the target kept p held for good).
TEST_F(EchoSuppressionTest, AReleaseAllAnnouncesAKeptKeyThatTheBoardHolds)
{
    passthrough.with_lock([](KeyboardPassthroughState::Sets& s) {
        s.keyboard_passthrough_down.insert("p");
        s.keyboard_physical_down.insert("p");
        s.keyboard_physical_down.insert("f9");
    });
    echo.queue_keyboard_release_all_ignores({"p", "f9"});
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("p", false));
    EXPECT_FALSE(echo.keyboard_output_ignore_pending("f9")) << "the board never held the trigger";
}

// A board click on the user's held trigger button (a repeat clicking its own button): the user
// let go while the click was on its way, took the click's release announcement, and the click's
// own release then passed for the user's: the target kept the button held.
TEST_F(EchoSuppressionTest, AButtonReleaseBeforeTheClicksPressIsTheUsers)
{
    echo._queue_mouse_output_ignore(mouse_action("mouse_click", "right"));
    EXPECT_FALSE(echo._consume_mouse_output_ignore("mouse right", false)) << "the user's release";
    EXPECT_TRUE(echo._consume_mouse_output_ignore("mouse right", true));
    EXPECT_TRUE(echo._consume_mouse_output_ignore("mouse right", false));
    // Two clicks: the first click's release is due once its press is back, whatever the
    // second click's press does.
    echo._queue_mouse_output_ignore(mouse_action("mouse_click", "right"));
    echo._queue_mouse_output_ignore(mouse_action("mouse_click", "right"));
    EXPECT_TRUE(echo._consume_mouse_output_ignore("mouse right", true));
    EXPECT_TRUE(echo._consume_mouse_output_ignore("mouse right", false));
    EXPECT_FALSE(echo._consume_mouse_output_ignore("mouse right", false));
    EXPECT_TRUE(echo._consume_mouse_output_ignore("mouse right", true));
    EXPECT_TRUE(echo._consume_mouse_output_ignore("mouse right", false));
}

// A clock that moves only when told to, whose seconds are real ones: a lateness measured in
// real time counts in full.
class SteppedRealClock final : public platform::Clock {
public:
    double now() const override { return now_; }
    double real_wait_seconds(double deadline) const override { return deadline - now_; }
    void advance_ms(double ms) { now_ += ms / 1000.0; }

private:
    double now_ = 100.0;
};

// The hook thread judges an echo by when the system took it in: a call that came late by the
// time the event waited for it gets that much more window, and nothing more.
TEST(EchoSuppressionLateness, ALateHookCallGetsTheWindowItsEventHad)
{
    SteppedRealClock clock;
    KeyboardPassthroughState passthrough;
    OutputEchoSuppression echo{clock, passthrough};
    echo.queue_keyboard_output_ignore_edge("h", true);
    echo.note_lines_sent("KD|h\n");
    clock.advance_ms(70);
    EXPECT_FALSE(echo._has_keyboard_output_ignore("h", true, 0.030));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("h", true, 0.030));
    EXPECT_TRUE(echo._has_keyboard_output_ignore("h", true, 0.040));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("h", true, 0.040));
    // Past the expiry as well, for an event that waited long enough.
    echo.queue_keyboard_output_ignore_edge("h", false);
    echo.note_lines_sent("KU|h\n");
    clock.advance_ms(260);
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("h", false, 0.2));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("h", false, 0.230));

    // Real seconds count at the clock's rate; a stepped test clock ignores real lateness.
    EXPECT_DOUBLE_EQ(platform::ScaledClock(0.5).clock_seconds_of_real(0.1), 0.05);
    EXPECT_DOUBLE_EQ(platform::ManualClock().clock_seconds_of_real(0.1), 0.0);
}

TEST_F(EchoSuppressionTest, SameEdgeIsConsumedOldestFirst)
{
    echo.queue_keyboard_output_ignore_edge("c", true); // at 0 ms
    advance_ms(20);
    echo.queue_keyboard_output_ignore_edge("c", true); // at 20 ms
    advance_ms(10);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("c", true)); // takes the 0 ms entry
    advance_ms(15);
    // 45 ms: only the 20 ms entry (25 ms old) can still be inside its window.
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("c", true));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("c", true));
}

TEST_F(EchoSuppressionTest, FailedSendDiscardsTheNewestAnnouncement)
{
    echo.queue_keyboard_output_ignore_edge("d", false); // at 0 ms, its send went out
    advance_ms(20);
    echo.queue_keyboard_output_ignore_edge("d", false); // at 20 ms, its send failed
    echo._discard_keyboard_output_ignore("d", false);
    advance_ms(20);
    // 40 ms: the surviving entry is the 0 ms one, already past its window. Had the discard
    // taken the oldest, the 20 ms entry would still be consumable here.
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("d", false));

    // Discarding the last entry leaves nothing, and discarding again is harmless.
    echo.queue_keyboard_output_ignore_edge("e", true);
    echo._discard_keyboard_output_ignore("e", true);
    echo._discard_keyboard_output_ignore("e", true);
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("e", true));
}

TEST_F(EchoSuppressionTest, OnlyKeyActionsWithANameAreAnnounced)
{
    echo._queue_keyboard_output_ignore(key_action("delay", "a"));
    echo._queue_keyboard_output_ignore(key_action("mouse_click", "a"));
    echo._queue_keyboard_output_ignore(key_action("key_down", "   "));
    echo._queue_keyboard_output_ignore(key_action("key_up", "Left Ctrl"));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("a", true));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("a", false));
    // Names are compared in their normalised form.
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("ctrl", true));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("ctrl", false));
}

TEST_F(EchoSuppressionTest, ReleaseAllAnnouncesModifiersEvenWithEmptyState)
{
    echo.queue_keyboard_release_all_ignores();
    for (const char* key : {"alt", "win", "ctrl", "shift"}) {
        EXPECT_TRUE(echo._consume_keyboard_output_ignore(key, false)) << key;
        EXPECT_FALSE(echo._consume_keyboard_output_ignore(key, false)) << key;
        EXPECT_FALSE(echo._consume_keyboard_output_ignore(key, true)) << key;
    }
}

TEST_F(EchoSuppressionTest, ReleaseAllExpectsNoEchoOfWhatOnlyTheUserHolds)
{
    // A trigger and a held-back modifier are held by the user, not by the board: the board's
    // release-all gives no echo of them, and an entry would swallow the user's own release.
    passthrough.with_lock([](KeyboardPassthroughState::Sets& sets) {
        sets.keyboard_passthrough_down = {"a"};
        sets.keyboard_physical_down = {"a", "f6", "ctrl"};
    });
    echo.queue_keyboard_release_all_ignores();
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("f6", false));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("ctrl", false));
    for (const char* key : {"a", "alt", "win", "shift"}) {
        EXPECT_TRUE(echo._consume_keyboard_output_ignore(key, false)) << key;
    }
    EXPECT_EQ(echo.board_held_keys(), (std::set<std::string>{"a"}));
}

TEST_F(EchoSuppressionTest, MouseOutputMarksFollowWhatTheBoardHolds)
{
    echo.mark_macro_mouse_output_action(mouse_action("mouse_down", "left"));
    echo.mark_macro_mouse_output_action(mouse_action("mouse_down", "right"));
    echo.mark_macro_mouse_output_action(mouse_action("mouse_down", "middle"));
    EXPECT_EQ(echo.mouse_macro_output_down(), (std::set<std::string>{"left", "right"}));
    echo.mark_macro_mouse_output_action(mouse_action("mouse_up", "left"));
    echo.mark_macro_mouse_output_action(mouse_action("mouse_click", "right"));
    EXPECT_TRUE(echo.mouse_macro_output_down().empty());
    echo.mark_macro_mouse_output_action(mouse_action("mouse_down", "right"));
    echo.clear_macro_mouse_output_down();
    EXPECT_TRUE(echo.mouse_macro_output_down().empty());
}

TEST_F(EchoSuppressionTest, TheBoardLoopsMouseOutputIsTheBoardsUntilTheGuardAfterItsStop)
{
    echo.set_loop_mouse_outputs({"mouse right", "wheel down"});
    // A press of a loop button is the board's; a release only while such a press is open.
    EXPECT_TRUE(echo.loop_mouse_output_event("mouse right", true));
    EXPECT_TRUE(echo.loop_mouse_output_event("mouse right", false));
    EXPECT_FALSE(echo.loop_mouse_output_event("mouse right", false)) << "the user's release";
    EXPECT_TRUE(echo.loop_mouse_output_event("wheel down", std::nullopt));
    EXPECT_FALSE(echo.loop_mouse_output_event("wheel up", std::nullopt));
    EXPECT_FALSE(echo.loop_mouse_output_event("mouse left", true));
    echo.end_loop_mouse_outputs(0.35);
    advance_ms(300);
    EXPECT_TRUE(echo.loop_mouse_output_event("wheel down", std::nullopt)) << "inside the guard";
    advance_ms(100);
    EXPECT_FALSE(echo.loop_mouse_output_event("wheel down", std::nullopt));
    EXPECT_FALSE(echo.loop_mouse_output_event("mouse right", true));
}

// Another run's loop takes the board over while the old loop's click is half done: the board
// finishes that click, and its release is the board's, as after a stop.
TEST_F(EchoSuppressionTest, ALoopTakingTheBoardOverLetsTheOldLoopsClickFinish)
{
    echo.set_loop_mouse_outputs({"mouse left"}, 0.35);
    EXPECT_TRUE(echo.loop_mouse_output_event("mouse left", true)); // the board's press
    echo.set_loop_mouse_outputs({"wheel up"}, 0.35);
    advance_ms(300);
    EXPECT_TRUE(echo.loop_mouse_output_event("mouse left", false)) << "the old loop's release";
    EXPECT_TRUE(echo.loop_mouse_output_event("wheel up", std::nullopt));
    advance_ms(100);
    EXPECT_FALSE(echo.loop_mouse_output_event("mouse left", true)) << "past the guard: the user's";
    EXPECT_TRUE(echo.loop_mouse_output_event("wheel up", std::nullopt)) << "the new loop runs on";
}

TEST_F(EchoSuppressionTest, ReleaseAllCoversHeldKeysSkipsCallerKeysAndUnpressableNames)
{
    passthrough.with_lock([](KeyboardPassthroughState::Sets& sets) {
        sets.keyboard_passthrough_down = {"a", "page up"};
        sets.keyboard_physical_down = {"b", "ctrl", "menu"};
    });
    echo.mark_macro_keyboard_output_key("F5", true);
    echo.queue_keyboard_release_all_ignores({"B", "Control"});

    for (const char* key : {"a", "page up", "f5", "alt", "win", "shift"}) {
        EXPECT_TRUE(echo._consume_keyboard_output_ignore(key, false)) << key;
    }
    // Skipped: held physically by a caller that keeps them down.
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("b", false));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("ctrl", false));
    // Not a key the board can press, so the board sends no echo for it.
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("menu", false));
}

// A stop of every macro strikes the runs' keys from the books before its release-all and hands
// them over: the board still holds a sequence's tab, and the release-all's echo of it must be
// expected, or it comes back as a release nothing passed through and is swallowed (the target
// kept tab, soak seed 20261250).
TEST_F(EchoSuppressionTest, AReleaseAllExpectsTheEchoesOfKeysHandedOverOutsideTheBooks)
{
    std::set<std::string> released;
    ASSERT_TRUE(echo.release_all_announced([] { return true; }, {}, &released, {"Tab", "q"}));
    EXPECT_EQ(released.count("tab"), 1u);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("tab", false));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("q", false));
    // Without them, only the modifiers the release-all always lets go of are expected.
    advance_ms(5000);
    ASSERT_TRUE(echo.release_all_announced([] { return true; }));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("tab", false));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("shift", false));
}

TEST_F(EchoSuppressionTest, AStopOfTheMacrosKeepsTheEchoesOfTheUsersOwnKeys)
{
    using Source = OutputEchoSuppression::EchoSource;
    // The user's key on its way through the board, a macro's tap, a release-all's guess.
    echo.queue_keyboard_output_ignore_edge("f9", false, Source::passthrough);
    echo.queue_keyboard_output_ignore_edge("x", true, Source::macro_output);
    echo.queue_keyboard_output_ignore_edge("x", false, Source::passthrough);
    echo.queue_keyboard_release_all_ignores();
    echo.clear_macro_keyboard_output_ignores();
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("f9", false));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("x", true));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("x", false));
    for (const char* key : {"ctrl", "alt", "win", "shift"}) {
        EXPECT_FALSE(echo._consume_keyboard_output_ignore(key, false)) << key;
    }
    // Emptying the whole store (the board is gone) takes the user's too.
    echo.queue_keyboard_output_ignore_edge("f9", false, Source::passthrough);
    echo.clear_keyboard_output_ignores();
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("f9", false));
}

TEST_F(EchoSuppressionTest, AReleaseIsTheUsersWhileThePressTypedBeforeItsEchoHasNotComeBack)
{
    using Source = OutputEchoSuppression::EchoSource;
    struct Case {
        const char* name;
        Source press_source;
        double press_age_ms; // when the release's entry is announced, after the press
        double wait_ms;      // then until the release arrives
        bool release_is_echo;
    };
    const Case cases[] = {
        // The board typed the user's press, then a release-all: the release-all's echo comes
        // only after the press's, so a release before that is the user's.
        {"passthrough press pending", Source::passthrough, 5, 0, false},
        // The press's echo is long overdue (past its window): nothing to wait for any more.
        {"passthrough press overdue", Source::passthrough, 30, 10, true},
        // A macro's press may be one the board held already (no echo): it decides nothing.
        {"macro press pending", Source::macro_output, 5, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        echo.clear_keyboard_output_ignores();
        echo.queue_keyboard_output_ignore_edge("d", true, c.press_source);
        advance_ms(c.press_age_ms);
        echo.queue_keyboard_output_ignore_edge("d", false, Source::macro_output);
        advance_ms(c.wait_ms);
        EXPECT_EQ(echo._consume_keyboard_output_ignore("d", false), c.release_is_echo);
    }
    // In order, the press's echo and then the release's are both recognised.
    echo.clear_keyboard_output_ignores();
    echo.queue_keyboard_output_ignore_edge("d", true, Source::passthrough);
    echo.queue_keyboard_output_ignore_edge("d", false, Source::macro_output);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("d", true));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("d", false));
    // A release announced before the press is not held up by it.
    echo.queue_keyboard_output_ignore_edge("d", false, Source::passthrough);
    echo.queue_keyboard_output_ignore_edge("d", true, Source::passthrough);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("d", false));
}

TEST_F(EchoSuppressionTest, APhysicalPressDropsOnlyTheReleaseAllsGuessOfThatKey)
{
    // The board is known to hold shift (a macro's), not ctrl or alt.
    echo.mark_macro_keyboard_output_key("shift", true);
    echo.queue_keyboard_release_all_ignores();
    echo.note_physical_key_press("ctrl");
    echo.note_physical_key_press("shift");
    // The user's ctrl release that follows is the user's; alt (not pressed) and shift (held
    // by the board for certain) still expect their echoes.
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("ctrl", false));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("alt", false));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("shift", false));
}

TEST_F(EchoSuppressionTest, AKeyTheReleaseAllLetGoOfIsReportedOnceUntilItIsPressedAgain)
{
    using Source = OutputEchoSuppression::EchoSource;
    passthrough.with_lock([](KeyboardPassthroughState::Sets& sets) {
        sets.keyboard_passthrough_down = {"d", "s"};
        sets.keyboard_physical_down = {"d", "s"};
    });
    echo.queue_keyboard_release_all_ignores();
    EXPECT_TRUE(echo.take_key_released_by_board("d"));
    EXPECT_FALSE(echo.take_key_released_by_board("d"));
    EXPECT_FALSE(echo.take_key_released_by_board("a"));
    // Pressed again on the board (the restore): its release echoes as usual.
    echo.queue_keyboard_output_ignore_edge("s", true, Source::passthrough);
    EXPECT_FALSE(echo.take_key_released_by_board("s"));
}

// The hook sends the user's release of d while a runner's release-all reads what the board
// holds; the passthrough state is written only after the line has gone, so it still lists d.
// The release-all must not expect a second release echo of d: the board gives one (the user's
// KU), and a stale entry would take the user's next quick release of d for the board's.
TEST_F(EchoSuppressionTest, AReleaseAllGoesByTheEdgesSentNotByTheStateWrittenAfterThem)
{
    using Source = OutputEchoSuppression::EchoSource;
    const auto sent = [] { return true; };
    passthrough.with_lock([](KeyboardPassthroughState::Sets& sets) {
        sets.keyboard_passthrough_down = {"d"};
        sets.keyboard_physical_down = {"d"};
    });
    ASSERT_TRUE(echo.send_key_edge_announced("d", false, true, Source::passthrough, sent));
    std::set<std::string> released;
    ASSERT_TRUE(echo.release_all_announced(sent, {}, &released));
    EXPECT_EQ(released.count("d"), 0u);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("d", false)); // the board's answer to KU|d
    advance_ms(16);
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("d", false)) << "a stale release echo";

    // The other way round: the user's press of s has gone to the board, not yet into the state.
    ASSERT_TRUE(echo.send_key_edge_announced("s", true, true, Source::passthrough, sent));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("s", true));
    released.clear();
    ASSERT_TRUE(echo.release_all_announced(sent, {}, &released));
    EXPECT_EQ(released.count("s"), 1u);
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("s", false)) << "the board let go of s";
    // The user's release that follows gives no echo (the board holds nothing), so it is not
    // announced, and the user's next release is not swallowed.
    ASSERT_TRUE(echo.send_key_edge_announced("s", false, true, Source::passthrough, sent));
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("s", false));
}

// A macro's clean-up lets go of everything with a release-all only while the user holds nothing
// through the board; otherwise the release-all would let go of the user's keys too and the
// restore would press them again, typing them twice. It decided by the passthrough state before
// the release-all went out, so a press of the user's that went to the board between the look and
// the line (or that the state did not show yet) was released and pressed again at the target
// (soak seed 20261241). The look is now made with the line, by the edges sent.
TEST_F(EchoSuppressionTest, AReleaseAllDeclinedForTheUsersKeysSeesThePressJustSentToTheBoard)
{
    using Source = OutputEchoSuppression::EchoSource;
    int release_alls = 0;
    const auto send_release_all = [&] {
        ++release_alls;
        return true;
    };
    std::set<std::string> seen;
    const auto users_keys_held = [&](const std::set<std::string>& on_board) {
        seen = on_board;
        return passthrough.with_lock([&](KeyboardPassthroughState::Sets& sets) {
            return std::any_of(on_board.begin(), on_board.end(), [&](const std::string& key) {
                return sets.keyboard_physical_down.count(key) != 0;
            });
        });
    };
    // The user's press of 5 has gone to the board; the passthrough state does not show it yet.
    passthrough.with_lock(
        [](KeyboardPassthroughState::Sets& sets) { sets.keyboard_physical_down = {"5"}; });
    ASSERT_TRUE(
        echo.send_key_edge_announced("5", true, true, Source::passthrough, [] { return true; }));
    EXPECT_TRUE(echo._consume_keyboard_output_ignore("5", true));
    std::set<std::string> released;
    EXPECT_FALSE(echo.release_all_announced_unless(users_keys_held, send_release_all, {}, &released)
                     .has_value());
    EXPECT_EQ(seen, std::set<std::string>{"5"});
    EXPECT_EQ(release_alls, 0) << "declined: nothing goes to the board";
    EXPECT_TRUE(released.empty());
    EXPECT_FALSE(echo._has_keyboard_output_ignore("5", false)) << "no release of 5 is expected";

    // Once the user's release has gone too, the release-all goes out as before.
    passthrough.with_lock(
        [](KeyboardPassthroughState::Sets& sets) { sets.keyboard_physical_down.clear(); });
    ASSERT_TRUE(
        echo.send_key_edge_announced("5", false, true, Source::passthrough, [] { return true; }));
    const std::optional<bool> written =
        echo.release_all_announced_unless(users_keys_held, send_release_all, {}, &released);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(*written);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(release_alls, 1);
}

TEST_F(EchoSuppressionTest, AnEdgeThatCouldNotBeSentIsNeitherExpectedNorCountedAsOnTheBoard)
{
    using Source = OutputEchoSuppression::EchoSource;
    EXPECT_FALSE(
        echo.send_key_edge_announced("k", true, true, Source::passthrough, [] { return false; }));
    EXPECT_FALSE(echo._has_keyboard_output_ignore("k", true));
    std::set<std::string> released;
    ASSERT_TRUE(echo.release_all_announced([] { return true; }, {}, &released));
    EXPECT_EQ(released.count("k"), 0u);
    EXPECT_FALSE(echo._has_keyboard_output_ignore("k", false));
}

TEST_F(EchoSuppressionTest, ClearEmptiesOnlyItsOwnQueue)
{
    echo.queue_keyboard_output_ignore_edge("a", true);
    echo._queue_mouse_output_ignore(mouse_action("mouse_down", "left"));
    echo.clear_keyboard_output_ignores();
    EXPECT_FALSE(echo._consume_keyboard_output_ignore("a", true));
    EXPECT_TRUE(echo._consume_mouse_output_ignore("mouse left", true));

    echo._queue_mouse_output_ignore(mouse_action("mouse_down", "left"));
    echo.clear_mouse_output_ignores();
    EXPECT_FALSE(echo._consume_mouse_output_ignore("mouse left", true));
}

TEST_F(EchoSuppressionTest, MacroReleasedKeyCountsForBothEdgesDuringGrace)
{
    echo.mark_macro_keyboard_output_action(key_action("key_down", "x"));
    EXPECT_TRUE(echo.keyboard_macro_output_event_active("x", true));
    advance_ms(5000); // a held key stays macro output however long it is held
    EXPECT_TRUE(echo.keyboard_macro_output_event_active("X", false));
    EXPECT_EQ(echo.keyboard_macro_output_down(), std::set<std::string>{"x"});

    echo.mark_macro_keyboard_output_action(key_action("key_up", "x"));
    EXPECT_TRUE(echo.keyboard_macro_output_down().empty());
    advance_ms(230);
    EXPECT_TRUE(echo.keyboard_macro_output_event_active("x", true));
    EXPECT_TRUE(echo.keyboard_macro_output_event_active("x", false));
    advance_ms(20); // 250 ms after the release
    EXPECT_FALSE(echo.keyboard_macro_output_event_active("x", true));
    EXPECT_FALSE(echo.keyboard_macro_output_event_active("x", false));
    EXPECT_FALSE(echo.keyboard_macro_output_event_active("y", true));
}

TEST_F(EchoSuppressionTest, ReleaseGraceIsNeverShorterThanTheStandardOne)
{
    struct Case {
        std::optional<double> grace;
        double still_active_ms;
        double gone_ms;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 235, 245},
        {0.05, 235, 245}, // a shorter grace is raised to 0.24 s
        {hardware_repeat_stop_guard_seconds, 345, 355},
    };
    for (const Case& c : cases) {
        OutputEchoSuppression fresh{clock, passthrough};
        const double start = clock.now();
        fresh.mark_macro_keyboard_output_key("k", false, c.grace);
        clock.set(start + c.still_active_ms / 1000.0);
        EXPECT_TRUE(fresh.keyboard_macro_output_event_active("k", true)) << c.still_active_ms;
        clock.set(start + c.gone_ms / 1000.0);
        EXPECT_FALSE(fresh.keyboard_macro_output_event_active("k", true)) << c.gone_ms;
    }
}

TEST_F(EchoSuppressionTest, PressAfterReleaseDropsTheReleaseMark)
{
    echo.mark_macro_keyboard_output_key("k", false);
    echo.mark_macro_keyboard_output_key("k", true);
    echo.mark_macro_keyboard_output_key("k", false);
    advance_ms(245);
    // The mark is from the second release only: a stale first mark must not linger.
    EXPECT_FALSE(echo.keyboard_macro_output_event_active("k", true));
    echo.mark_macro_keyboard_output_action(key_action("key_tap", "t"));
    EXPECT_TRUE(echo.keyboard_macro_output_event_active("t", false));
    EXPECT_TRUE(echo.keyboard_macro_output_down().empty());
}

TEST_F(EchoSuppressionTest, ClearingMacroMarksTurnsThemIntoFreshReleaseMarks)
{
    echo.mark_macro_keyboard_output_key("a", true);
    echo.mark_macro_keyboard_output_key("b", true);
    echo.mark_macro_keyboard_output_key("c", false);
    advance_ms(200);

    echo.clear_macro_keyboard_output_keys(std::vector<std::string>{"A", ""});
    EXPECT_EQ(echo.keyboard_macro_output_down(), std::set<std::string>{"b"});

    echo.clear_macro_keyboard_output_keys();
    EXPECT_TRUE(echo.keyboard_macro_output_down().empty());
    advance_ms(230);
    // 430 ms after c's own release, but its mark was renewed by the clear at 200 ms.
    for (const char* key : {"a", "b", "c"}) {
        EXPECT_TRUE(echo.keyboard_macro_output_event_active(key, true)) << key;
    }
    advance_ms(20);
    for (const char* key : {"a", "b", "c"}) {
        EXPECT_FALSE(echo.keyboard_macro_output_event_active(key, true)) << key;
    }
}

TEST_F(EchoSuppressionTest, MouseAnnouncementsMatchOnlyTheirOwnEdge)
{
    struct Case {
        model::ActionModel action;
        std::vector<std::pair<std::string, std::optional<bool>>> expected;
    };
    const std::vector<Case> cases = {
        {mouse_action("mouse_click", "left"), {{"mouse left", true}, {"mouse left", false}}},
        {mouse_action("mouse_click", "right"), {{"mouse right", true}, {"mouse right", false}}},
        {mouse_action("mouse_down", "right"), {{"mouse right", true}}},
        {mouse_action("mouse_up", "left"), {{"mouse left", false}}},
        {mouse_action("wheel", "left", 3), {{"wheel up", std::nullopt}}},
        {mouse_action("wheel", "left", -1), {{"wheel down", std::nullopt}}},
        {mouse_action("wheel", "left", 0), {}},
        {mouse_action("mouse_click", "middle"), {}},
        {mouse_action("mouse_down", "middle"), {}},
        {mouse_action("key_tap", "left"), {}},
        // The board clicks its left button for a name it does not know, so that is the echo.
        {mouse_action("mouse_click", "thumb"), {{"mouse left", true}, {"mouse left", false}}},
    };
    const std::vector<std::pair<std::string, std::optional<bool>>> all_edges = {
        {"mouse left", true},   {"mouse left", false},      {"mouse right", true},
        {"mouse right", false}, {"wheel up", std::nullopt}, {"wheel down", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action.action_type.text()) + " " + c.action.button + " " +
                     std::to_string(c.action.wheel));
        OutputEchoSuppression fresh{clock, passthrough};
        fresh._queue_mouse_output_ignore(c.action);
        for (const auto& edge : all_edges) {
            const bool announced =
                std::find(c.expected.begin(), c.expected.end(), edge) != c.expected.end();
            EXPECT_EQ(fresh._consume_mouse_output_ignore(edge.first, edge.second), announced)
                << edge.first;
        }
    }
}

TEST_F(EchoSuppressionTest, MouseEntriesLiveFor420MillisecondsWithoutAConsumeWindow)
{
    echo._queue_mouse_output_ignore(mouse_action("wheel", "left", -2));
    echo._queue_mouse_output_ignore(mouse_action("wheel", "left", -2));
    advance_ms(400); // far past any keyboard window, still consumable
    EXPECT_TRUE(echo._consume_mouse_output_ignore("wheel down", std::nullopt));
    // A wheel-up or a button edge never eats a wheel-down announcement.
    EXPECT_FALSE(echo._consume_mouse_output_ignore("wheel up", std::nullopt));
    EXPECT_FALSE(echo._consume_mouse_output_ignore("wheel down", true));
    advance_ms(30); // 430 ms: the second one has expired
    EXPECT_FALSE(echo._consume_mouse_output_ignore("wheel down", std::nullopt));

    echo._queue_mouse_output_ignore(mouse_action("mouse_down", "left"));
    advance_ms(100);
    echo._queue_mouse_output_ignore(mouse_action("mouse_down", "left"));
    advance_ms(330); // 430 ms after the first, 330 ms after the second
    EXPECT_TRUE(echo._consume_mouse_output_ignore("mouse left", true));
    EXPECT_FALSE(echo._consume_mouse_output_ignore("mouse left", true));
}

TEST_F(EchoSuppressionTest, TracesConsumedAndMissedEchoesOfWatchedKeysWithTheirAge)
{
    testing::TempDir dir;
    WinKeyState win_state;
    ProfileDebugState state{win_state, passthrough};
    TraceLog log({dir.path(), true, {}});
    OutputEchoSuppression traced{clock, passthrough, ProfileTracer(&log, &state)};

    traced.queue_keyboard_output_ignore_edge("win", true);
    advance_ms(100);
    EXPECT_TRUE(traced._consume_keyboard_output_ignore("win", true));

    traced.queue_keyboard_output_ignore_edge("win", false);
    advance_ms(150); // past the window, before the 0.18 s expiry
    EXPECT_FALSE(traced._consume_keyboard_output_ignore("win", false));
    advance_ms(50); // expired now: nothing left to miss, so no line
    EXPECT_FALSE(traced._consume_keyboard_output_ignore("win", false));

    // Ordinary typing is not traced per echo.
    traced.queue_keyboard_output_ignore_edge("q", true);
    advance_ms(5);
    EXPECT_TRUE(traced._consume_keyboard_output_ignore("q", true));

    traced.queue_keyboard_release_all_ignores({"shift"});
    log.shutdown_profile_trace();

    const std::string snapshot = state.profile_debug_state();
    const std::vector<std::string> expected = {
        "keyboard_output_ignore_consumed key=win pressed=True age=0.100 " + snapshot,
        "keyboard_output_ignore_missed key=win pressed=False oldest=0.150 " + snapshot,
        "keyboard_release_ignore_skip_physical key=shift " + snapshot,
    };
    EXPECT_EQ(testing::trace_messages(log.profile_hotkey_trace_path()), expected);
}

} // namespace
} // namespace qs::input
