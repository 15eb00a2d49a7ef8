// Profiles that follow the application in front: timelines on the simulated desktop with the
// board attached. "fg:NAME" brings a program of that name to the front; the target stands for
// whatever the user types into.

#include "capture_test_support.h"

#include <algorithm>

namespace qs::input::test {
namespace {

std::size_t count_words(const std::string& text, const std::string& word)
{
    std::size_t n = 0;
    std::size_t at = 0;
    const std::string padded = " " + text + " ";
    while ((at = padded.find(" " + word + " ", at)) != std::string::npos) {
        ++n;
        at += word.size() + 1;
    }
    return n;
}

class ForegroundProfileScenario : public CaptureScenario {
protected:
    // Profile 1 (hand-chosen at the start) types "h" on F2, profile 2 types "g" and is linked
    // to Game.exe; `first` and `second` add macros of their own.
    void start_profiles(std::vector<model::MacroModel> first = {},
                        std::vector<model::MacroModel> second = {})
    {
        first.push_back(macro("h", "f2", "once", {action("key_tap", "h")}));
        second.push_back(macro("g", "f2", "once", {action("key_tap", "g")}));
        simtool::SimRunner::Options options;
        options.macros = first;
        options.profiles = {first, second};
        options.profile_apps = {{}, {"Game.exe"}};
        options.clock_rate = 0.5;
        runner_ = std::make_unique<simtool::SimRunner>(options);
        std::string error;
        ASSERT_TRUE(runner_->start(&error)) << error;
    }

    // F2 once, and the letter the target got for it.
    std::string f2_types()
    {
        runner_->clear_events();
        play("d:f2 t:30 u:f2");
        runner_->settle();
        const std::string text = runner_->target_text();
        for (const char* letter : {"h", "g"}) {
            if (text.find(std::string("dn:") + letter) != std::string::npos) {
                return letter;
            }
        }
        return "nothing: " + text;
    }

    std::size_t switch_lines(const std::string& app) const
    {
        const auto lines = runner_->log_lines();
        return static_cast<std::size_t>(
            std::count(lines.begin(), lines.end(), "프로필 전환 (앱: " + app + ")"));
    }
};

TEST_F(ForegroundProfileScenario, LinkedProgramBringsItsProfileAndAnUnlinkedOneTheUsersChoice)
{
    start_profiles();
    ASSERT_EQ(f2_types(), "h");

    play("fg:game.exe t:30");
    EXPECT_EQ(runner_->active_profile(), 1);
    EXPECT_EQ(switch_lines("game.exe"), 1u) << join(runner_->log_lines());
    EXPECT_EQ(f2_types(), "g") << "the linked profile was not armed";

    // The program's own window changes nothing, and coming back from it is no change either.
    play("fg:self t:30 fg:game.exe t:30");
    EXPECT_EQ(runner_->active_profile(), 1);

    // A program linked to no profile brings back the one chosen by hand.
    play("fg:notepad.exe t:30");
    EXPECT_EQ(runner_->active_profile(), 0);
    EXPECT_EQ(switch_lines("notepad.exe"), 1u) << join(runner_->log_lines());
    EXPECT_EQ(f2_types(), "h");
    // The automatic switches left the hand-chosen profile as the one to keep.
    EXPECT_EQ(runner_->follower()->manual_profile_id(), "0");
}

TEST_F(ForegroundProfileScenario, ProfileChosenByHandWinsUntilTheForegroundChanges)
{
    start_profiles();
    play("fg:game.exe t:30");
    ASSERT_EQ(runner_->active_profile(), 1);

    // Win+F1 in the game: the user's choice holds while the game stays in front.
    play("d:win t:30 d:f1 t:40 u:f1 t:30 u:win t:100");
    runner_->settle();
    ASSERT_EQ(runner_->active_profile(), 0);
    EXPECT_EQ(f2_types(), "h") << "the game's profile came back while the game stayed in front";
    play("fg:self t:30 fg:game.exe t:30");
    EXPECT_EQ(runner_->active_profile(), 0) << "a visit to the program's window undid the choice";

    // The next change decides again: an unlinked program keeps the hand-chosen profile 1, the
    // game brings its own.
    play("fg:notepad.exe t:30");
    EXPECT_EQ(runner_->active_profile(), 0);
    play("fg:game.exe t:30");
    EXPECT_EQ(runner_->active_profile(), 1);

    // Win+F2 chosen by hand in the game, then an unlinked program: profile 2 is the user's
    // choice now and stays.
    play("d:win t:30 d:f2 t:40 u:f2 t:30 u:win t:100 fg:notepad.exe t:30");
    runner_->settle();
    EXPECT_EQ(runner_->active_profile(), 1);
    EXPECT_EQ(f2_types(), "g");
}

TEST_F(ForegroundProfileScenario, KeyHeldAcrossTheSwitchIsReleasedOnce)
{
    // Profile 1's F4 holds "x" on the board for as long as F4 is held.
    start_profiles({macro("hold x", "f4", "sequence", {action("key_down", "x")})});
    play("d:f4 t:80");
    ASSERT_TRUE(wait_for_target("dn:x")) << runner_->target_text();

    play("fg:game.exe t:150");
    runner_->settle();
    ASSERT_EQ(runner_->active_profile(), 1);
    EXPECT_TRUE(runner_->board_held_keys().count("x") == 0) << "the board still holds x";
    EXPECT_EQ(runner_->target_held().count("x"), 0u) << runner_->target_text();

    // The user lets go of F4 under the new profile: x is not released a second time and F4's
    // release runs nothing of the new profile.
    play("u:f4 t:80");
    runner_->settle();
    const std::string text = runner_->target_text();
    EXPECT_EQ(count_words(text, "up:x"), 1u) << text;
    EXPECT_EQ(count_words(text, "dn:g"), 0u) << "F4's release typed something: " << text;
    EXPECT_TRUE(runner_->target_held().empty()) << text;
    EXPECT_TRUE(runner_->board_held_keys().empty());
}

// A key the user types through the board and holds across the switch: the stop of all macros
// lets go of everything and presses it again for the user. Under a loaded machine (about one
// run in six while a build ran) the user's later release of "a" never reached the target, which
// kept "a" down: the stop's release-all did not announce the echo of a key the user kept
// physically although the board held it, and that echo passed for the user's release.
TEST_F(ForegroundProfileScenario, UserKeyHeldAcrossTheSwitchIsLetGoWithTheUser)
{
    start_profiles({macro("hold x", "f4", "sequence", {action("key_down", "x")})});
    play("d:a t:40 d:f4 t:80");
    ASSERT_TRUE(wait_for_target("dn:x")) << runner_->target_text();
    play("fg:game.exe t:150");
    runner_->settle();
    EXPECT_EQ(runner_->target_held().count("a"), 1u) << runner_->target_text();
    play("u:f4 t:40 u:a t:40");
    runner_->settle();
    const std::string text = runner_->target_text();
    EXPECT_EQ(count_words(text, "dn:a"), 1u) << "the switch let go of a and pressed it again";
    EXPECT_EQ(count_words(text, "up:a"), 1u) << text;
    EXPECT_TRUE(runner_->target_held().empty()) << text;
}

TEST_F(ForegroundProfileScenario, HeldRepeatStopsAtTheSwitch)
{
    start_profiles(
        {macro("loop", "f6", "repeat", {action("key_tap", "z"), action("delay", "", 30)})});
    play("d:f6 t:200");
    ASSERT_TRUE(wait_for_target("dn:z")) << runner_->target_text();

    play("fg:game.exe");
    runner_->settle();
    ASSERT_EQ(runner_->active_profile(), 1);
    EXPECT_TRUE(wait_until(10.0, [&] { return runner_->macros_idle(); }))
        << "the repeat still runs after the switch";
    const std::size_t taps = count_words(runner_->target_text(), "dn:z");
    play("t:300");
    runner_->settle();
    EXPECT_EQ(count_words(runner_->target_text(), "dn:z"), taps) << "z kept coming";
    play("u:f6 t:40");
    runner_->settle();
    EXPECT_TRUE(runner_->board_held_keys().empty());
}

} // namespace
} // namespace qs::input::test
