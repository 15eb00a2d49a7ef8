// Telling the user from the board by Raw Input, and the Win key: timelines on the simulated
// desktop with the program's own window registered for Raw Input behind the target.
//
// The self-typing trigger (a macro on a key that types that same key) is the case the echo
// stores alone cannot handle: every edge of the key is also the board's output. It is played
// three ways: Raw Input that tells the devices apart, no Raw Input at all, and Raw Input that
// reports the board as one more keyboard (as Wine does), where the program falls back to
// pairing each announced board edge with one echo.

#include "capture_test_support.h"

#include "model/key_codes.h"
#include "platform/win_values.h"

#include <algorithm>
#include <mutex>

namespace qs::input::test {
namespace {

constexpr const char* WINE_LIKE_BOARD_NAME =
    "\\\\?\\HID#VID_046D&PID_C31C&MI_00#7&99aa88bb&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";

enum class RawCase { discriminating, none, one_device };

std::string case_name(RawCase c)
{
    switch (c) {
    case RawCase::discriminating:
        return "raw input tells the devices apart";
    case RawCase::none:
        return "no raw input";
    case RawCase::one_device:
        return "raw input shows one keyboard device";
    }
    return "";
}

class RawWinScenario : public CaptureScenario {
protected:
    void start_with(std::vector<model::MacroModel> macros, RawCase raw, bool board = true)
    {
        simtool::SimRunner::Options options;
        options.macros = std::move(macros);
        options.board = board;
        options.raw_input = raw != RawCase::none;
        if (raw == RawCase::one_device) {
            options.board_keyboard_name = WINE_LIKE_BOARD_NAME;
        }
        // Real time: the stop of a repeat is measured against its release.
        options.clock_rate = 1.0;
        runner_ = std::make_unique<simtool::SimRunner>(options);
        std::string error;
        ASSERT_TRUE(runner_->start(&error)) << error;
        if (board) {
            // The board types one ordinary key; with Raw Input that tells the devices apart its
            // echo is the proof the program waits for.
            play("d:z t:30 u:z t:150");
            runner_->settle();
            runner_->clear_events();
        }
    }

    int count_target(const std::string& word) const
    {
        const auto events = runner_->target_events();
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const auto& e) { return e.text == word; }));
    }

    double last_target_time(const std::string& word) const
    {
        double last = -1;
        for (const auto& e : runner_->target_events()) {
            if (e.text == word) {
                last = e.ms;
            }
        }
        return last;
    }

    bool logged(const std::string& line) const
    {
        const auto lines = runner_->log_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Key messages the window received, as words, from any source.
    std::string window_words(platform::NativeWindow window) const
    {
        std::string text;
        for (const auto& in : runner_->desktop().received(window)) {
            const bool down =
                in.message == platform::wm::KEYDOWN || in.message == platform::wm::SYSKEYDOWN;
            const bool up =
                in.message == platform::wm::KEYUP || in.message == platform::wm::SYSKEYUP;
            if (!down && !up) {
                continue;
            }
            std::string name =
                in.vk == platform::vk::LWIN || in.vk == platform::vk::RWIN
                    ? std::string("win")
                    : model::key_name_from_vk_scan(in.vk, in.scan, static_cast<int>(in.hook_flags));
            text += (text.empty() ? "" : " ") + std::string(down ? "dn:" : "up:") + name;
        }
        return text;
    }
};

class SelfTypingTrigger : public RawWinScenario, public ::testing::WithParamInterface<RawCase> {};

TEST_P(SelfTypingTrigger, ARepeatThatTypesItsOwnKeyStopsSoonAfterTheRelease)
{
    start_with({macro("aaa", "a", "repeat", {action("key_tap", "a"), action("delay", "", 50)})},
               GetParam());
    play("d:a t:400 u:a");
    const double released = runner_->now_ms();
    play("t:600");
    runner_->settle();
    SCOPED_TRACE(case_name(GetParam()) + ": " + runner_->target_text());
    EXPECT_GE(count_target("dn:a"), 3) << "the repeat did not run while the key was held";
    const double last = last_target_time("dn:a");
    // About 60 ms: the cycle in progress may still type once. The margin is for a loaded
    // machine, not for another cycle.
    EXPECT_LT(last - released, 150.0) << "the repeat went on typing after the release";
    EXPECT_TRUE(logged("[aaa] 반복 정지"));
    if (GetParam() == RawCase::discriminating) {
        const auto leaked = runner_->target_words_from_keyboard();
        EXPECT_TRUE(leaked.empty()) << "the user's own key reached the target: " << join(leaked);
    }
}

TEST_P(SelfTypingTrigger, AOnceMacroThatTypesItsOwnKeyRunsOnEveryTap)
{
    start_with({macro("kay", "k", "once", {action("key_tap", "k")})}, GetParam());
    for (int i = 0; i < 5; ++i) {
        play("d:k t:50 u:k t:150");
    }
    runner_->settle();
    SCOPED_TRACE(case_name(GetParam()) + ": " + runner_->target_text());
    EXPECT_EQ(count_target("dn:k"), 5);
    if (GetParam() == RawCase::discriminating) {
        EXPECT_TRUE(runner_->target_words_from_keyboard().empty())
            << join(runner_->target_words_from_keyboard());
    }
}

INSTANTIATE_TEST_SUITE_P(RawCases, SelfTypingTrigger,
                         ::testing::Values(RawCase::discriminating, RawCase::none,
                                           RawCase::one_device));

TEST_F(RawWinScenario, AWinTapAloneOpensTheStartMenuAndStopsEveryMacro)
{
    start_with({macro("tick", "t", "toggle", {action("key_tap", "x"), action("delay", "", 40)})},
               RawCase::discriminating);
    play("d:t t:30 u:t t:250");
    ASSERT_TRUE(wait_for_target("dn:x")) << runner_->target_text();
    ASSERT_EQ(runner_->desktop().start_menu_openings(), 0);
    play("d:win t:60 u:win");
    const double released = runner_->now_ms();
    play("t:500");
    runner_->settle();
    EXPECT_EQ(runner_->desktop().start_menu_openings(), 1) << runner_->target_text();
    EXPECT_TRUE(logged("Win 키로 모든 매크로 정지")) << join(runner_->log_lines());
    EXPECT_LT(last_target_time("dn:x"), released) << "the toggle went on after Win";
    const std::string text = runner_->target_text();
    EXPECT_NE(text.find("dn:win up:win"), std::string::npos) << text;
    EXPECT_TRUE(runner_->target_words_from_keyboard().empty())
        << join(runner_->target_words_from_keyboard());

    // A second lone tap opens it again: the guard only covers the tap's own echo.
    play("t:400 d:win t:60 u:win t:500");
    runner_->settle();
    EXPECT_EQ(runner_->desktop().start_menu_openings(), 2) << runner_->target_text();
}

// A lone Win tap is typed by the board after the user let go of Win, and the board holds Win for
// the tap's 45 ms. A key typed right after the tap went to the board behind the tap's press but
// ahead of its release, so the target saw Win+P; or it went before the tap did, when the tap's
// worker started late; or the stop of every macro that the Win press starts dropped the tap's
// echoes, and the tap was taken for the user's Win and never reached the target. Found replaying
// the soak's "d:win u:win d:p t:20 u:p"; it showed on most runs.
class KeyAfterAWinTap : public RawWinScenario, public ::testing::WithParamInterface<RawCase> {};

TEST_P(KeyAfterAWinTap, IsTypedAfterTheTapsRelease)
{
    start_with({macro("tick", "t", "toggle", {action("key_tap", "x"), action("delay", "", 40)})},
               GetParam());
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(case_name(GetParam()) + ", tap " + std::to_string(run));
        runner_->clear_events();
        play("d:win t:30 u:win d:p t:20 u:p t:600");
        runner_->settle();
        EXPECT_EQ(runner_->target_text(), "dn:win up:win dn:p up:p");
        EXPECT_EQ(runner_->desktop().start_menu_openings(), run);
        EXPECT_TRUE(runner_->target_held().empty()) << runner_->target_text();
    }
}

INSTANTIATE_TEST_SUITE_P(RawCases, KeyAfterAWinTap,
                         ::testing::Values(RawCase::discriminating, RawCase::none,
                                           RawCase::one_device));

TEST_F(RawWinScenario, WithoutABoardTheStartMenuTapIsInjected)
{
    start_with({}, RawCase::discriminating, /*board=*/false);
    play("d:win t:60 u:win t:500");
    runner_->settle();
    EXPECT_EQ(runner_->desktop().start_menu_openings(), 1) << runner_->target_text();
    for (const auto& in : runner_->desktop().received(runner_->target())) {
        if (in.vk == platform::vk::LWIN) {
            EXPECT_TRUE(in.injected) << "the user's own Win reached the target";
        }
    }
}

TEST_F(RawWinScenario, WinF3SwitchesToTheThirdProfileOncePerPressAndNeitherKeyReachesTheTarget)
{
    start_with({macro("aaa", "a", "repeat", {action("key_tap", "a"), action("delay", "", 50)})},
               RawCase::discriminating);
    std::mutex lock;
    std::vector<int> switches;
    runner_->controller().set_profile_hotkey_callback([&](int index) {
        std::lock_guard<std::mutex> guard(lock);
        switches.push_back(index);
    });
    auto seen = [&] {
        std::lock_guard<std::mutex> guard(lock);
        return switches;
    };
    // F3's typing repeat while held is swallowed and switches nothing more.
    play("d:win t:40 d:f3 t:40 d:f3 t:40 d:f3 t:40 u:f3 t:40 u:win t:400");
    runner_->settle();
    EXPECT_EQ(seen(), std::vector<int>{2});
    EXPECT_EQ(runner_->target_text(), "") << "Win or F3 reached the target";
    EXPECT_EQ(runner_->desktop().start_menu_openings(), 0);
    EXPECT_TRUE(runner_->board_held_keys().empty());

    // A second press later is a second switch.
    play("d:win t:40 d:f3 t:40 u:f3 t:40 u:win t:300");
    runner_->settle();
    EXPECT_EQ(seen(), (std::vector<int>{2, 2}));
    EXPECT_EQ(runner_->target_text(), "");
    EXPECT_EQ(runner_->desktop().start_menu_openings(), 0);
}

TEST_F(RawWinScenario, WinEReachesTheShellAsWinE)
{
    start_with({}, RawCase::discriminating);
    // Over another program the board presses Win first and the key follows.
    play("d:win t:40 d:e t:40 u:e t:40 u:win t:300");
    runner_->settle();
    EXPECT_EQ(runner_->target_text(), "dn:win dn:e up:e up:win");
    EXPECT_EQ(runner_->desktop().start_menu_openings(), 0);
    EXPECT_TRUE(runner_->target_words_from_keyboard().empty());

    // Over the program's own window the whole combination is typed at once.
    runner_->desktop().set_foreground(runner_->own_window());
    runner_->desktop().clear_received(runner_->own_window());
    play("d:win t:40 d:e t:40 u:e t:40 u:win t:300");
    runner_->settle();
    EXPECT_EQ(window_words(runner_->own_window()), "dn:win dn:e up:e up:win");
    EXPECT_EQ(runner_->desktop().start_menu_openings(), 0);
    runner_->desktop().set_foreground(runner_->target());
}

// Over the program's own window a worker typed the combination step by step, with pauses
// between, while the hook went on: x, typed right after Win+E, reached the window inside the
// combination (Win+X) and even before e. The board now gets the whole combination before the
// hook answers for e.
TEST_F(RawWinScenario, AKeyTypedRightAfterAShellCombinationIsTypedAfterIt)
{
    start_with({}, RawCase::discriminating);
    runner_->desktop().set_foreground(runner_->own_window());
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("combination " + std::to_string(run));
        runner_->desktop().clear_received(runner_->own_window());
        play("d:win t:40 d:e u:e u:win d:x t:20 u:x t:300");
        runner_->settle();
        EXPECT_EQ(window_words(runner_->own_window()), "dn:win dn:e up:e up:win dn:x up:x");
        EXPECT_TRUE(runner_->board_held_keys().empty());
    }
    runner_->desktop().set_foreground(runner_->target());
}

TEST_F(RawWinScenario, WinHeldWhileTheProgramLosesTheFocusIsReleased)
{
    start_with({}, RawCase::discriminating);
    play("d:win t:40 d:e t:150");
    runner_->settle();
    ASSERT_EQ(runner_->board_held_keys(), (std::set<std::string>{"e", "win"}));
    runner_->controller().release_win_hold_on_focus_loss("deactivate");
    runner_->settle();
    EXPECT_TRUE(runner_->board_held_keys().empty());
    EXPECT_EQ(runner_->target_text(), "dn:win dn:e up:e up:win");
    // The user lets go afterwards: nothing more is typed, and no Start menu opens.
    runner_->clear_events();
    play("u:e t:40 u:win t:300");
    runner_->settle();
    EXPECT_EQ(runner_->target_text(), "");
    EXPECT_EQ(runner_->desktop().start_menu_openings(), 0);
}

TEST_F(RawWinScenario, AFreshWinPressForgetsTheHeldTriggerModifiers)
{
    start_with({macro("cut", "x", "once", {action("key_tap", "z")}, "ctrl")},
               RawCase::discriminating);
    play("d:ctrl t:80");
    EXPECT_EQ(runner_->controller().trigger_modifiers().modifier_physical_down(),
              (std::set<std::string>{"ctrl"}));
    play("d:win t:80");
    EXPECT_TRUE(runner_->controller().trigger_modifiers().modifier_physical_down().empty());
    EXPECT_FALSE(runner_->controller().keyboard_hook().keyboard_physical_key_down("ctrl"));
    play("u:win t:40 u:ctrl t:300");
    runner_->settle();
}

} // namespace
} // namespace qs::input::test
