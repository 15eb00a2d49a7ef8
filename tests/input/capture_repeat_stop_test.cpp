// Stopping board loops while the user goes on typing: the keyboard never waits for the board,
// every key reaches the target once and in order, and a stop of everything leaves the target
// holding what the user holds.

#include "capture_test_support.h"

#include <algorithm>

namespace qs::input::test {
namespace {

// The keys the target sees held at the end of its input ("dn:" without a later "up:").
std::set<std::string> target_held_keys(const std::vector<simtool::SimEvent>& events)
{
    std::set<std::string> held;
    for (const auto& e : events) {
        if (e.text.rfind("dn:", 0) == 0) {
            held.insert(e.text.substr(3));
        } else if (e.text.rfind("up:", 0) == 0) {
            held.erase(e.text.substr(3));
        }
    }
    return held;
}

double first_target_time(const std::vector<simtool::SimEvent>& events, const std::string& text)
{
    for (const auto& e : events) {
        if (e.text == text) {
            return e.ms;
        }
    }
    return -1;
}

TEST_F(CaptureScenario, TypingWhileALoopFinishesItsCycleReachesTheTargetOnceWithoutWaiting)
{
    // The release asks the board to stop after the running cycle, which takes the rest of the
    // 1.5 s wait; the user types on meanwhile.
    start({macro("slow", "f10", "repeat", {action("key_tap", "x"), action("delay", "", 1500)})});
    play("d:f10 t:100 u:f10 t:60");
    const double pressed = runner_->now_ms();
    play("d:p t:30 u:p");
    ASSERT_TRUE(wait_for_target("dn:p up:p")) << runner_->target_text();
    const double typed = first_target_time(runner_->target_events(), "dn:p");
    // Far less than the cycle's rest (and than the system's hook time-out of 1 s, after which
    // the key would pass natively and the board type it a second time).
    EXPECT_LT(typed - pressed, 700.0) << "the key waited for the board loop's cycle";
    runner_->settle();
    EXPECT_EQ(runner_->target_text(), "dn:x up:x dn:p up:p");
    const std::vector<std::string> lines = runner_->board_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "KD|p"), 1) << board_text();
    const auto key = std::find(lines.begin(), lines.end(), "KD|p");
    const auto end_of_loop = std::find(lines.begin(), lines.end(), "KU|x");
    EXPECT_TRUE(key < end_of_loop)
        << "the key went to the board only after the loop: " << board_text();
}

TEST_F(CaptureScenario, StopAllDuringACtrlCombinationLoopGivesCtrlBackAtTheTarget)
{
    start({macro("cut", "x", "repeat", {action("key_tap", "z"), action("delay", "", 40)}, "ctrl")});
    play("d:ctrl t:150 d:x t:200");
    ASSERT_TRUE(wait_for_target("dn:z")) << runner_->target_text();
    runner_->controller().stop_all_macros("stop");
    runner_->settle();
    const auto after_stop = runner_->target_events();
    EXPECT_EQ(target_held_keys(after_stop), (std::set<std::string>{"ctrl"}))
        << "the user still holds Ctrl: " << runner_->target_text();
    EXPECT_EQ(runner_->board_held_keys(), (std::set<std::string>{"ctrl"}));
    // The user lets go of the trigger key and types an ordinary shortcut: Ctrl+C at the target.
    runner_->clear_events();
    EXPECT_EQ(play_and_settle("u:x t:30 d:c t:30 u:c t:30 u:ctrl"), "dn:c up:c up:ctrl");
    EXPECT_TRUE(runner_->board_held_keys().empty());
}

} // namespace
} // namespace qs::input::test
