// The seeded soak of quillstream-sim and what it stands on: the board's cable and answers as
// script steps, the rules it checks at rest, the input it makes up from a seed, the reduction of
// a failing script, and the faults it found, each as the script it reduced them to.

#include "harness/sim_board_link.h"
#include "harness/sim_runner.h"
#include "harness/sim_script.h"
#include "model/macro_store.h"
#include "platform/win_values.h"
#include "quillstream_sim/sim_soak.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qs::simtool {
namespace {

using qs::support::wait_until;

bool has_violation(const std::vector<Violation>& found, const std::string& name)
{
    return std::any_of(found.begin(), found.end(),
                       [&](const Violation& v) { return v.name == name; });
}

std::string names(const std::vector<Violation>& found)
{
    std::string text;
    for (const Violation& v : found) {
        text += v.name + " (" + v.detail + ") ";
    }
    return text;
}

TEST(SimScriptBoardSteps, UnplugPlugAndSlowParseAndBadDelaysAreRefused)
{
    std::vector<SimStep> steps;
    std::string error;
    ASSERT_TRUE(parse_sim_script("unplug t:5 plug slow:250 slow:0", steps, &error)) << error;
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].kind, SimStep::Kind::unplug);
    EXPECT_EQ(steps[2].kind, SimStep::Kind::plug);
    EXPECT_EQ(steps[3].kind, SimStep::Kind::slow);
    EXPECT_EQ(steps[3].ms, 250);
    EXPECT_EQ(steps[4].ms, 0);
    for (const char* bad : {"slow:x", "slow:-1", "slow:10001", "slow:", "unplug:1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_sim_script(bad, steps, &error));
        EXPECT_FALSE(error.empty());
    }
}

// The soak's own macro file on the whole input path, checked as `quillstream-sim --check` does.
class SoakScenario : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_ = model::MacroStore::raw_to_app_data(generated_soak_macros());
        ASSERT_TRUE(data_.warnings.empty()) << data_.warnings.front();
        ordinary_ = ordinary_keys(data_);
    }

    void start(double clock_rate = 0.5)
    {
        runner_ = std::make_unique<SimRunner>(
            runner_options_for(data_, "SYNCID RLOOP RFIN RFINACK", clock_rate));
        std::string error;
        ASSERT_TRUE(runner_->start(&error)) << error;
    }

    // Plays a script on a fresh run, lets it come to rest and answers the rules it broke.
    std::vector<Violation> replay(const std::string& script, double clock_rate = 0.5)
    {
        start(clock_rate);
        std::vector<SimStep> steps;
        std::string error;
        EXPECT_TRUE(parse_sim_script(script, steps, &error)) << error;
        runner_->play(steps);
        runner_->settle();
        return check_at_rest(*runner_, ordinary_, typed_words(steps, ordinary_),
                             ends_with_stop(steps));
    }

    model::AppData data_;
    std::set<std::string> ordinary_;
    std::unique_ptr<SimRunner> runner_;
};

TEST_F(SoakScenario, TheGeneratedMacroFileKeepsTypingApartFromTriggersAndOutput)
{
    // Typing keys are neither mapped nor played by a macro; modifiers and F keys never are.
    EXPECT_GE(ordinary_.size(), 10u);
    for (const char* used : {"x", "y", "z", "1", "2", "3", "q", "e", "tab", "shift", "f5"}) {
        EXPECT_EQ(ordinary_.count(used), 0u) << used;
    }
    EXPECT_EQ(ordinary_.count("a"), 1u);
    EXPECT_EQ(data_.profiles.size(), 2u);
}

TEST_F(SoakScenario, UnpluggingLetsGoOfEverythingAndPluggingBackTypesAgain)
{
    // f6 repeats "1" while held; the cable goes mid-hold, then comes back, slow to answer, and
    // f5 types "x" (with a shifted "y") once.
    start();
    std::string error;
    ASSERT_TRUE(runner_->play_script("d:f6 t:200", &error)) << error;
    ASSERT_TRUE(
        wait_until(5.0, [&] { return runner_->target_text().find("dn:1") != std::string::npos; }));
    ASSERT_TRUE(runner_->play_script("unplug t:100 u:f6", &error)) << error;
    runner_->settle();
    EXPECT_FALSE(runner_->board_plugged());
    EXPECT_TRUE(runner_->target_held().empty()) << runner_->target_text();
    EXPECT_TRUE(runner_->macros_idle());

    runner_->clear_events();
    ASSERT_TRUE(runner_->play_script("plug slow:200 d:f5 t:30 u:f5", &error)) << error;
    runner_->settle();
    EXPECT_TRUE(runner_->board_plugged());
    EXPECT_NE(runner_->target_text().find("dn:x up:x"), std::string::npos)
        << runner_->target_text();
    EXPECT_TRUE(runner_->board_held_keys().empty());
    EXPECT_TRUE(runner_->target_held().empty()) << runner_->target_text();
}

TEST_F(SoakScenario, TheRulesAtRestNameWhatIsHeldOrLost)
{
    start();
    // Typing that arrived as typed breaks nothing.
    std::string error;
    ASSERT_TRUE(runner_->play_script("d:a d:s u:a u:s", &error)) << error;
    runner_->settle();
    const std::vector<std::string> typed = {"dn:a", "dn:s", "up:a", "up:s"};
    EXPECT_TRUE(check_at_rest(*runner_, ordinary_, typed, false).empty());

    // A press the user made that never arrived, or arrived twice.
    EXPECT_TRUE(has_violation(
        check_at_rest(*runner_, ordinary_, {"dn:a", "dn:s", "up:a", "up:s", "dn:d"}, false),
        "typing-once-in-order"));
    EXPECT_TRUE(has_violation(check_at_rest(*runner_, ordinary_, {"dn:a", "up:a"}, false),
                              "typing-once-in-order"));

    // The board holds a key nobody asked for (its reports going nowhere here): at rest with
    // nothing running, that is a stuck key.
    runner_->board()->set_hid_sink(nullptr);
    ASSERT_TRUE(runner_->controller().core().device.send_key_event("x", true));
    runner_->settle();
    std::vector<Violation> found = check_at_rest(*runner_, ordinary_, typed, false);
    EXPECT_TRUE(has_violation(found, "idle-holds-nothing")) << names(found);
    EXPECT_FALSE(has_violation(found, "released-after-let-go")) << names(found);
    ASSERT_TRUE(runner_->controller().core().device.send_key_event("x", false));
    runner_->settle();
    EXPECT_TRUE(check_at_rest(*runner_, ordinary_, typed, true).empty());

    // The target holds a key that neither the user nor the board holds.
    runner_->desktop().keybd_event(static_cast<std::uint8_t>(platform::vk::TAB), 0, 0, 0);
    runner_->settle();
    found = check_at_rest(*runner_, ordinary_, typed, false);
    EXPECT_TRUE(has_violation(found, "released-after-let-go")) << names(found);
    EXPECT_TRUE(has_violation(found, "idle-holds-nothing")) << names(found);
    runner_->desktop().keybd_event(static_cast<std::uint8_t>(platform::vk::TAB), 0,
                                   platform::keybd_flag::KEYUP, 0);
    runner_->settle();
    EXPECT_TRUE(check_at_rest(*runner_, ordinary_, typed, true).empty());
}

TEST(SoakGeneratorTest, ASeedAlwaysMakesTheSameWellFormedInput)
{
    const model::AppData data = model::MacroStore::raw_to_app_data(generated_soak_macros());
    for (const bool calm : {false, true}) {
        SCOPED_TRACE(calm ? "calm" : "free");
        const std::vector<std::string> first = soak_episodes(data, 42, calm, 40);
        EXPECT_EQ(first, soak_episodes(data, 42, calm, 40));
        EXPECT_NE(first, soak_episodes(data, 43, calm, 40));
        std::vector<SimStep> steps;
        std::string error;
        std::string script;
        for (const std::string& w : first) {
            script += w + " ";
        }
        ASSERT_TRUE(parse_sim_script(script, steps, &error)) << error;
        // Everything pressed is let go, and the board is plugged in at the end.
        std::set<std::string> held;
        bool plugged = true;
        std::set<SimStep::Kind> kinds;
        for (const SimStep& step : steps) {
            kinds.insert(step.kind);
            if (step.kind == SimStep::Kind::key || step.kind == SimStep::Kind::button) {
                const std::string id =
                    (step.kind == SimStep::Kind::button ? "b:" : "k:") + step.name;
                if (step.down) {
                    EXPECT_TRUE(held.insert(id).second) << id << " pressed twice";
                } else {
                    EXPECT_EQ(held.erase(id), 1u) << id << " let go unpressed";
                }
            } else if (step.kind == SimStep::Kind::unplug || step.kind == SimStep::Kind::plug) {
                plugged = step.kind == SimStep::Kind::plug;
            }
        }
        EXPECT_TRUE(held.empty());
        EXPECT_TRUE(plugged);
        for (const SimStep::Kind kind :
             {SimStep::Kind::key, SimStep::Kind::button, SimStep::Kind::wheel, SimStep::Kind::stop,
              SimStep::Kind::refresh, SimStep::Kind::unplug, SimStep::Kind::slow}) {
            EXPECT_EQ(kinds.count(kind), 1u) << "step kind " << static_cast<int>(kind);
        }
    }
}

TEST(SoakReductionTest, DeltaDebuggingKeepsOnlyTheStepsTheFaultNeeds)
{
    // A fault that needs "d:f8" and, later, "u:k".
    const auto shows = [](const std::vector<std::string>& w) {
        const auto press = std::find(w.begin(), w.end(), "d:f8");
        return press != w.end() && std::find(press, w.end(), "u:k") != w.end();
    };
    std::vector<std::string> words = {"t:10", "d:a", "u:a", "d:f8", "t:141", "u:f8", "d:k",
                                      "t:19", "u:k", "wu",  "stop", "t:100", "u:k"};
    int tries = 0;
    EXPECT_EQ(reduce_script(
                  words, shows, [] { return true; }, tries),
              (std::vector<std::string>{"d:f8", "u:k"}));
    EXPECT_GT(tries, 0);
    // Without time left nothing is tried.
    tries = 0;
    EXPECT_EQ(reduce_script(
                  words, shows, [] { return false; }, tries),
              words);
    EXPECT_EQ(tries, 0);
}

TEST(SoakRunTest, AShortCalmSoakPrintsItsSummaryAndPasses)
{
    SoakOptions options;
    options.seconds = 4;
    options.seed = 5;
    options.calm = true;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run_soak(options, out, err), 0) << out.str() << err.str();
    const std::string text = out.str();
    EXPECT_NE(text.find(" steps, 0 violations, seed 5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("soak: violation"), std::string::npos) << text;
}

// A key the board types for the user (classic passthrough) while a repeat loop stops: the stop
// announces the echoes of a release-all for every key the board holds, the user's held key
// included, even when the board acknowledges the loop's end and no release-all follows. The
// user's own release of the key is then taken for that echo: the board never lets go of it,
// and every later restore of passthrough presses it again. Reduced by the soak from 74 steps
// (seed 1: a key typed as a held sequence ends) and from 86 steps (seed 11: a key held across
// a repeat's tap); both reproduced in nearly every run. The stop now announces the release-all
// echoes only just before it sends a release-all.
TEST_F(SoakScenario, AKeyTypedAsASequenceEndsIsNotLeftHeldOnTheBoard)
{
    const std::vector<Violation> found = replay("d:f8 t:141 u:f8 d:k t:19 u:k t:24");
    EXPECT_TRUE(found.empty()) << names(found) << runner_->target_text();
}

TEST_F(SoakScenario, AKeyHeldAcrossARepeatTapIsNotLeftHeldOnTheBoard)
{
    const std::vector<Violation> found = replay("d:f9 d:f6 u:f6 t:34 u:f9");
    EXPECT_TRUE(found.empty()) << names(found) << runner_->target_text();
}

// The same announcement outlives the stop: a repeat (f6) stops, and Ctrl pressed and let go
// (Ctrl+Q) within the echo window after it has its real release taken for the release-all's
// echo, so the board keeps Ctrl. Found by the soak with free input and the program's clock at
// a quarter speed, as here (seed 1 in a 16-step window, two runs of three; seed 3 reduced from
// 88 to these 7 steps, five runs of five).
TEST_F(SoakScenario, CtrlLetGoJustAfterARepeatStoppedIsNotLeftHeldOnTheBoard)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found = replay("d:f6 u:f6 t:60 d:ctrl d:q u:ctrl u:q", 0.25);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// A lone Win tap stops every macro while Win is held, and the stop's release-all reaches a slow
// board only after Win was let go and the board had begun to type the tap: the release-all took
// the user's Win as still held and announced no echo for it, so the board's release of Win was
// taken for a second release of the user's and swallowed, and the target kept Win held. Reduced
// by the soak (seed 101, calm, a quarter-speed clock) from 44 steps, two runs of five; and on a
// loaded machine the lone tap alone does it (seed 303, from 90 steps, five runs of five).
TEST_F(SoakScenario, ALoneWinTapDuringAStopOnASlowBoardNeverLeavesWinHeld)
{
    for (const char* script : {"slow:80 d:win u:win md:right t:25 mu:right", "d:win u:win t:600"}) {
        for (int run = 0; run < 4; ++run) {
            SCOPED_TRACE(std::string(script) + ", run " + std::to_string(run + 1));
            const std::vector<Violation> found = replay(script, 0.25);
            ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
            runner_.reset();
        }
    }
}

// A stop of all macros right after the user typed a key through the board emptied every echo
// expectation, the one for that key's release included, while the release was still on its
// way back from the board; it was then taken for a second release of the user's and swallowed,
// and the target held the key with nobody holding it. Reduced by the soak (seed 12, calm) from
// 28 steps; it needs the stop to land between the release sent and its echo (about one run in
// five). The stop now keeps the expectations of what the board typed for the user. A Win tap
// stops everything as well (seed 3, free input).
TEST_F(SoakScenario, AStopRightAfterTypingNeverLeavesTheKeyHeldAtTheTarget)
{
    for (const char* script : {"d:f9 u:f9 stop", "d:f9 t:215 u:f9 d:win t:26 u:win"}) {
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE(std::string(script) + ", run " + std::to_string(run + 1));
            const std::vector<Violation> found = replay(script);
            ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
            runner_.reset();
        }
    }
}

// The scripts below are pieces of one the soak found with free input (seed 3, 28 steps, the
// program's clock at a quarter speed), broken in five runs of five; each piece breaks on its
// own, and the whole script is replayed last.
//
// A sequence on the right button holds the left one; its release-all comes while the user
// types d and s through the board. The board types the user's d, then lets go of it; the
// user's own release of d came in before either echo and was taken for the release-all's, and
// the release-all's real echo then for the user's second release (swallowed): the target held
// d. One run in three to six. A release is no longer taken for an echo while the press the
// board typed for the user before it has not come back.
TEST_F(SoakScenario, TypingThroughTheBoardDuringAMacrosReleaseAllLeavesNoKeyHeld)
{
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found =
            replay("md:right mu:right d:d d:s u:d u:s t:200", 0.25);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// A Win tap stops everything; its release-all announces the release of every modifier the
// user does not hold (in case the board held one). The user's Ctrl tap right after had its
// release taken for that echo: the program believed Ctrl still held and its hold-back pressed
// it on the board for good. Every run. A physical press now makes that guess void.
TEST_F(SoakScenario, CtrlTappedRightAfterAStopIsNotLeftHeldOnTheBoard)
{
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found =
            replay("d:win t:26 u:win d:ctrl u:ctrl slow:600", 0.25);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// The sequence on f8 ends with a release-all while the user holds d; the user's release of d
// right after went to the board, which had let go of d already, so no echo came of it, and
// its announcement took the user's next quick release of d: the board kept d for good. Found
// by the soak (seed 5, free input), reduced from 73 to 18 steps, every run. A release of a key
// the release-all let go of is no longer announced. About one run in fifteen still failed the
// same way: the release-all, on the macro's thread, read d as held while the user's release of
// it was already on its way and expected a second release echo. It now goes by the lines sent.
TEST_F(SoakScenario, AReleaseRightAfterAReleaseAllDoesNotTakeTheNextRelease)
{
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found =
            replay("d:f8 t:266 u:f8 t:156 d:d t:60 u:d t:63 d:d u:d", 0.25);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// At real speed on a busy machine the board's typing came back after the echo window, was
// taken for the user's own key and swallowed: keys were lost, or left held at the target. A
// board that answers "SYNC" now has its echoes waited for until it shows them done, so a board
// whose typing reaches the system late (here every report 40 ms late, the lines queueing up
// behind each other) types what the user typed, once and in order. The held-back Ctrl of a
// combination is the echo the hook itself keeps waiting while it holds the call.
TEST_F(SoakScenario, TypingThroughABoardRunningBehindArrivesOnceInOrder)
{
    for (const char* script : {"d:a u:a d:s t:10 u:s d:d u:d", "d:ctrl d:a u:ctrl u:a",
                               "d:i d:u d:l u:i d:j u:u t:60 u:l u:j d:c u:c"}) {
        for (const int late_ms : {0, 40}) {
            SCOPED_TRACE(std::string(script) + ", reports " + std::to_string(late_ms) + " ms late");
            start(1.0);
            runner_->board()->set_hid_delay_ms(late_ms);
            std::vector<SimStep> steps;
            std::string error;
            ASSERT_TRUE(parse_sim_script(script, steps, &error)) << error;
            runner_->play(steps);
            runner_->settle();
            const std::vector<Violation> found =
                check_at_rest(*runner_, ordinary_, typed_words(steps, ordinary_), false);
            EXPECT_TRUE(found.empty()) << names(found) << runner_->target_text();
            runner_.reset();
        }
    }
}

// The Win key stops every macro; that stop's release-all went out while the user already held
// p through the board, left p's release echo unannounced (the user kept p physically) and the
// echo passed for the user's release: the target kept p held. Found by the soak at real speed
// with two busy threads beside it (seed 20261232), in 5 of 10 runs under load.
TEST_F(SoakScenario, AKeyTypedRightAfterAWinTapIsNotLeftHeld)
{
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found = replay("d:win u:win d:p t:20 u:p", 1.0);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// The sequence on f8 ends while the user types through the board (holding l, u and then 6):
// its clean-up's release-all let go of the user's keys as well, so the target saw them released
// early and pressed again by the restore, out of the user's order. Found by the soak at real
// speed with two busy threads beside it (seed 20261219), reduced from 442 steps, and it showed
// on every run at full speed. While the user holds keys through the board the clean-up now lets
// go of the macro's own keys one by one.
TEST_F(SoakScenario, AMacrosCleanUpLeavesTheKeysTheUserTypesThroughTheBoardAlone)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found =
            replay("d:0 d:9 u:9 u:0 d:win u:win d:f8 t:615 u:f8 d:9 d:l d:o u:o d:u u:9 t:20 "
                   "d:6 t:4 u:l t:1 u:u t:29 u:6",
                   1.0);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// While the second profile's click toggle runs, the system removes the hook; f8 (a trigger there)
// is pressed with no hook to see it and goes to the target natively. The hook comes back, and
// its release was swallowed as a release of a key nothing had passed through: the target kept
// f8 held. A macro running kept the returning hook from taking on the keys the system held.
// Found by the soak at real speed under load (seed 20261230); this shorter script shows it on
// every run.
TEST_F(SoakScenario, AKeyPressedWhileTheHookWasGoneIsReleasedAtTheTargetWhileAMacroRuns)
{
    const std::vector<Violation> found = replay(
        "d:win d:f2 u:f2 u:win d:f5 u:f5 t:100 unhook t:50 d:f8 t:1000 u:f8 t:100 stop t:180", 1.0);
    EXPECT_TRUE(found.empty()) << names(found) << runner_->target_text();
}

// The f6 repeat starts its board loop while the f8 sequence's loop (a tap of z every 40 ms) runs:
// the new loop takes the board's loop over, and the tap of z the old one had in hand completes.
// Its release was no longer known as the board's (the new loop's keys replaced the old ones at
// once), so it was swallowed as a release nothing had passed through and the target kept z held.
// Found by the soak at real speed under load (seed 20261241); it showed in 2 of 5 runs. Under
// ThreadSanitizer it still showed about 1 run in 6: the release of z reached the hook in the
// instant between the takeover letting go of the old loop's keys and guarding them, so it was
// in neither book.
TEST_F(SoakScenario, ALoopTakingTheBoardOverLetsTheTapTheOldLoopHadInHandFinish)
{
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found =
            replay("md:right mu:right d:u u:u t:40 d:f8 t:166 d:f6 u:f6 u:f8", 1.0);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// In the second profile, Ctrl+Q's sequence holds tab on a board that is slow to answer; a Win tap
// stops everything while the sequence's release side is still on its way. The stop struck tab
// from the books before its release-all and announced no echo for it, and the sequence's own
// release had marked tab let go long before its line could leave: the board's release of tab
// came back as a release nothing had passed through and was swallowed, and the target kept
// tab. Found by the soak at real speed under load (seed 20261250); it showed in 4 of 6 replays.
TEST_F(SoakScenario, AStopOfEverythingLetsGoOfTheTabASlowBoardHeldForASequence)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found =
            replay("d:win d:f2 u:f2 u:win slow:250 d:0 u:0 d:g u:g d:ctrl d:q t:382 u:q u:ctrl "
                   "d:win u:win d:u u:u d:g d:7 u:g t:1 u:7",
                   1.0);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// Alt+E is a repeat, on a board slow to answer. While its stop waits for the board the user
// presses Alt again; the hold-back forwards it through the board, and the repeat's end then
// presses Alt once more for the user: a key the board already held, which gives no echo. The
// echo expected for that press made the board's release of Alt, when the user let go, pass for
// the user's own; it was swallowed and the target kept Alt. Found by the soak at real speed under
// load (seed 20261263); it showed on every replay.
TEST_F(SoakScenario, AModifierPressedAgainWhileASlowRepeatStopsIsLetGoAtTheTarget)
{
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found =
            replay("slow:250 d:alt d:e t:96 u:e u:alt t:149 d:alt t:39 t:29 t:58 u:alt", 1.0);
        ASSERT_TRUE(found.empty()) << names(found) << runner_->target_text();
        runner_.reset();
    }
}

// The right-button sequence's clean-up (its release-all, or the stop of its tab loop) comes
// while the user holds 5 and i: the user's keys were pressed again on a board that had pressed
// them after the release-all and still held them (no echo came, and the announcement held up
// the echo of the user's later release of 5), and i was pressed again after the user had let
// go of it. Now only what the board let go of is pressed again, and a key let go meanwhile is
// not. Where the release-all lands on a key the user still holds, the target sees that key let
// go and pressed again (the board lets go of everything), so this run checks only that nothing
// is left held; the typing order is checked by the pieces above.
TEST_F(SoakScenario, TheWholeSeedThreeScriptLeavesNothingHeld)
{
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::vector<Violation> found =
            replay("md:right mu:right d:h d:o u:h u:o d:6 d:7 d:i u:6 d:5 t:35 u:7 t:28 u:i "
                   "t:20 d:n u:5 t:16 u:n d:f9 t:162 t:53 u:f9 d:win t:26 u:win d:ctrl u:ctrl "
                   "slow:600",
                   0.25);
        for (const char* rule : {"idle-holds-nothing", "released-after-let-go"}) {
            ASSERT_FALSE(has_violation(found, rule)) << names(found) << runner_->target_text();
        }
        runner_.reset();
    }
}

} // namespace
} // namespace qs::simtool
