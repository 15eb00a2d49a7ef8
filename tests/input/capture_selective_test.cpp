// The selective pipeline on the simulated desktop: a board whose identity carries "STORE" lets
// ordinary keys reach the target natively, and the program types through the board, one edge
// at a time in one ordered queue, only what it holds back: Win and its combinations, keys that
// follow a forwarded Ctrl, releases of keys the board holds.

#include "capture_test_support.h"

#include "platform/hook_thread.h"
#include "platform/win_values.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

namespace qs::input::test {
namespace {

constexpr const char* SELECTIVE_TOKENS = "SYNCID RLOOP RFIN RFINACK STORE";

class SelectiveScenario : public CaptureScenario {
protected:
    void start_selective(std::vector<model::MacroModel> macros, bool raw_input = false)
    {
        simtool::SimRunner::Options options;
        options.macros = std::move(macros);
        options.feature_tokens = SELECTIVE_TOKENS;
        options.raw_input = raw_input;
        // Real time: the queue's waits (0.25 s, 0.02 s) and the watchdog (0.12 s) are what the
        // timelines show.
        options.clock_rate = 1.0;
        if (const char* dir = std::getenv("QS_DEBUG_TRACE_DIR")) {
            options.trace_dir = dir;
        }
        runner_ = std::make_unique<simtool::SimRunner>(options);
        std::string error;
        ASSERT_TRUE(runner_->start(&error)) << error;
        ASSERT_TRUE(runner_->controller().rp_trigger_pipeline_enabled());
        // What the connection itself sent ("RA") is not part of any timeline.
        runner_->settle();
        runner_->clear_events();
    }

    // The target's words without stray releases of `key`: a trigger's release the hook lets
    // pass on whenever it cannot tell it from the board's echo (a release can never leave a
    // key down).
    std::string target_without_release_of(const std::string& key) const
    {
        std::vector<std::string> words;
        for (const auto& e : runner_->target_events()) {
            if (e.text != "up:" + key) {
                words.push_back(e.text);
            }
        }
        return join(words);
    }

    // How long the target saw the key held, from its last press to the release after it; -1
    // when it saw no such pair.
    double target_hold_ms(const std::string& key) const
    {
        double down = -1;
        double up = -1;
        for (const auto& e : runner_->target_events()) {
            if (e.text == "dn:" + key) {
                down = e.ms;
                up = -1;
            } else if (e.text == "up:" + key && down >= 0) {
                up = e.ms;
            }
        }
        return down >= 0 && up >= 0 ? up - down : -1;
    }

    // The key lines the board received (KD/KU/RA), in order.
    std::string board_key_lines() const
    {
        std::vector<std::string> keys;
        for (const std::string& line : runner_->board_lines()) {
            if (line.rfind("KD|", 0) == 0 || line.rfind("KU|", 0) == 0 || line == "RA") {
                keys.push_back(line);
            }
        }
        return join(keys);
    }

    std::string from_keyboard() const { return join(runner_->target_words_from_keyboard()); }
};

TEST_F(SelectiveScenario, OrdinaryTypingReachesTheTargetNativelyAndNeverThroughTheBoard)
{
    start_selective({macro("k", "f8", "once", {action("key_tap", "k")})});
    const std::string typed = "dn:h up:h dn:i up:i dn:shift dn:j up:j up:shift dn:a dn:s up:a up:s";
    EXPECT_EQ(play_and_settle("d:h t:25 u:h t:25 d:i t:25 u:i t:25 d:shift t:20 d:j t:20 u:j t:20 "
                              "u:shift t:20 d:a t:10 d:s t:10 u:a t:10 u:s"),
              typed);
    EXPECT_EQ(from_keyboard(), typed);
    EXPECT_EQ(board_key_lines(), "");
    EXPECT_EQ(runner_->hook_overruns(), 0);
}

TEST_F(SelectiveScenario, WinAloneIsTypedByTheBoardAsOneTap)
{
    start_selective({});
    EXPECT_EQ(play_and_settle("d:win t:60 u:win"), "dn:win up:win");
    EXPECT_EQ(from_keyboard(), "");
    EXPECT_EQ(board_key_lines(), "RA KD|win KU|win");
    EXPECT_FALSE(runner_->controller().rp_trigger_keyboard().rp_win_session_active());
}

TEST_F(SelectiveScenario, TriggersAndWinCombinationsArriveInTheOrderTheUserPressedThem)
{
    start_selective({macro("ck", "x", "once", {action("key_tap", "k")}, "ctrl"),
                     macro("f", "f8", "once", {action("key_tap", "f")})});
    play_and_settle("d:a t:40 u:a t:40 d:win t:40 d:e t:40 u:e t:40 u:win t:60 d:b t:40 "
                    "u:b t:40 d:ctrl t:40 d:x t:40 u:x t:40 u:ctrl t:80 d:c t:40 u:c t:40 "
                    "d:f8 t:40 u:f8 t:80 d:d t:40 u:d");
    // Ctrl is held back for its combination; once the macro has typed, the board presses it
    // again for the user, who still holds it, and lets go of it with the user.
    EXPECT_EQ(target_without_release_of("x"), "dn:a up:a dn:win dn:e up:e up:win dn:b up:b dn:k "
                                              "up:k dn:ctrl up:ctrl dn:c up:c dn:f up:f dn:d up:d");
    // Ordinary keys came natively; the trigger keys never reached the target.
    std::vector<std::string> native = runner_->target_words_from_keyboard();
    std::erase(native, "up:x");
    EXPECT_EQ(join(native), "dn:a up:a dn:b up:b dn:c up:c dn:d up:d");
    const std::string board = board_key_lines();
    EXPECT_EQ(board, "RA KD|win KD|e KU|e KU|win KD|ctrl KU|ctrl");
    EXPECT_EQ(runner_->hook_overruns(), 0);
}

TEST_F(SelectiveScenario, AKeyTypedAfterAForwardedCtrlFollowsItThroughTheBoard)
{
    // A Ctrl combination trigger exists, so Ctrl is held back; "a" is not a trigger: Ctrl is
    // forwarded and "a" follows it through the board, held at least 45 ms.
    start_selective({macro("ck", "x", "once", {action("key_tap", "k")}, "ctrl")});
    EXPECT_EQ(play_and_settle("d:ctrl t:30 d:a t:5 u:a t:40 u:ctrl"), "dn:ctrl dn:a up:a up:ctrl");
    EXPECT_EQ(from_keyboard(), "");
    EXPECT_EQ(board_key_lines(), "KD|ctrl KD|a KU|a KU|ctrl");
    EXPECT_GE(target_hold_ms("a"), 40.0); // the board's 45 ms less the pace of its reports
}

// The same on a busy machine: the board's press of "a" reaches the system late (here another
// program's hook ahead of ours holds it 120 ms). The release had long been queued; it went out
// the moment the press was recognised, and the target saw "a" held for a millisecond, which some
// programs take for no key at all. The board now holds the key from its press's echo on.
TEST_F(SelectiveScenario, AKeyWhosePressReachesTheSystemLateIsStillHeldAtTheTarget)
{
    start_selective({macro("ck", "x", "once", {action("key_tap", "k")}, "ctrl")});
    runner_->desktop().set_hook_timeout(5.0);
    std::atomic<int> presses_of_a{0};
    platform::testing::HookThread ahead(
        runner_->desktop(),
        [&](int code, std::uintptr_t wparam, const platform::KeyboardHookRecord& r) {
            // The user's press comes first; the second is the board's.
            if (r.vk_code == 'A' && (r.flags & platform::llkhf_bits::UP) == 0 &&
                ++presses_of_a == 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(120));
            }
            return runner_->desktop().call_next_hook(nullptr, code, wparam, r);
        });
    EXPECT_EQ(play_and_settle("d:ctrl t:30 d:a t:5 u:a t:200 u:ctrl"), "dn:ctrl dn:a up:a up:ctrl");
    EXPECT_EQ(board_key_lines(), "KD|ctrl KD|a KU|a KU|ctrl");
    EXPECT_GE(target_hold_ms("a"), 40.0); // the board's 45 ms less the pace of its reports
}

// A held key the board holds (here the key of a Win combination) and its typing repeat: the
// physical keyboard's repeats are swallowed when Raw Input shows they are the keyboard's, and
// pass on otherwise, so one stream reaches the target either way.
struct RepeatCase {
    const char* name;
    bool raw_input;
    const char* target;
};

class SelectiveRepeat : public SelectiveScenario,
                        public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(SelectiveRepeat, AHeldBoardKeyRepeatsOnce)
{
    const RepeatCase& c = GetParam();
    start_selective({}, c.raw_input);
    EXPECT_EQ(play_and_settle("d:win t:40 d:e t:60 d:e t:30 d:e t:30 u:e t:40 u:win"), c.target);
    EXPECT_EQ(board_key_lines(), "RA KD|win KD|e KU|e KU|win");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectiveRepeat,
    ::testing::Values(RepeatCase{"raw_input_shows_the_keyboard", true, "dn:win dn:e up:e up:win"},
                      RepeatCase{"no_raw_input", false, "dn:win dn:e dn:e dn:e up:e up:win"}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

TEST_F(SelectiveScenario, AWinReleaseThatLeftTheHoldMarkedIsEndedByTheWatchdog)
{
    start_selective({});
    play("d:win t:40 d:e t:40 u:e t:60");
    runner_->settle();
    ASSERT_EQ(board_key_lines(), "RA KD|win KD|e KU|e");
    // The release passes while a recording lets every key through: the board lets go of its
    // Win, but no Win logic sees the release and the hold stays marked.
    runner_->controller().keyboard_hook().set_keyboard_recording_active(true);
    play("u:win t:400");
    runner_->controller().keyboard_hook().set_keyboard_recording_active(false);
    runner_->settle();
    EXPECT_EQ(board_key_lines(), "RA KD|win KD|e KU|e KU|win");
    EXPECT_FALSE(runner_->controller().rp_trigger_keyboard().rp_win_session_active());
    EXPECT_TRUE(runner_->board_held_keys().empty());
    // Typing goes on natively afterwards, without Win.
    runner_->clear_events();
    EXPECT_EQ(play_and_settle("d:b t:30 u:b"), "dn:b up:b");
    EXPECT_EQ(board_key_lines(), "");
}

TEST_F(SelectiveScenario, AWinHoldWhoseReleaseWentMissingEndsBeforeTheNextKey)
{
    start_selective({});
    play("d:win t:40");
    // The release passes while a recording lets every key through, and the next key comes
    // before the watchdog: that key ends the hold first and goes on as an ordinary key.
    runner_->controller().keyboard_hook().set_keyboard_recording_active(true);
    play("u:win");
    runner_->controller().keyboard_hook().set_keyboard_recording_active(false);
    play("t:10 d:b t:30 u:b");
    runner_->settle();
    EXPECT_EQ(from_keyboard(), "up:win dn:b up:b");
    EXPECT_EQ(board_key_lines(), "RA");
    EXPECT_FALSE(runner_->controller().rp_trigger_keyboard().rp_win_session_active());
}

TEST_F(SelectiveScenario, ABoardThatStopsEchoingFailsTheQueueInBoundedTimeWithoutBlockingTyping)
{
    start_selective({});
    input::RpTriggerOutputQueue& queue = runner_->controller().rp_trigger_output();
    const std::int64_t generation = queue.rp_trigger_output_generation();
    runner_->set_board_hid_connected(false);
    const double begin = runner_->now_ms();
    play("d:win t:20 d:e t:20 u:e t:20 u:win t:20 d:a t:20 u:a");
    // Typing went on natively while the queue waited.
    EXPECT_TRUE(wait_for_target("dn:a up:a", 2.0)) << runner_->target_text();
    EXPECT_LT(runner_->now_ms() - begin, 1000.0);
    ASSERT_TRUE(wait_until(5.0, [&] { return queue.rp_trigger_output_generation() > generation; }));
    ASSERT_TRUE(wait_until(5.0, [&] { return queue.rp_trigger_output_queue_depth() == 0; }));
    runner_->settle();
    // The Win press stops every macro ("RA"); the first queued edge was sent and never echoed;
    // everything behind it was cancelled and the board told to let go of everything.
    EXPECT_EQ(board_key_lines(), "RA KD|win RA");
    EXPECT_EQ(from_keyboard(), "dn:a up:a");
    EXPECT_FALSE(runner_->controller().rp_trigger_keyboard().rp_win_session_active());

    // The board's keyboard reports again: the queue works as before.
    runner_->set_board_hid_connected(true);
    runner_->clear_events();
    EXPECT_EQ(play_and_settle("d:win t:40 d:e t:40 u:e t:40 u:win"), "dn:win dn:e up:e up:win");
    EXPECT_EQ(board_key_lines(), "RA KD|win KD|e KU|e KU|win");
}

// Stop-all and unplugging the board in the middle of a Win combination and a running repeat.
struct InterruptCase {
    const char* name;
    const char* interrupt;
};

class SelectiveInterrupt : public SelectiveScenario,
                           public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(SelectiveInterrupt, NothingStaysHeld)
{
    start_selective(
        {macro("rep", "f8", "repeat", {action("key_tap", "r"), action("delay", "", 30)})});
    play("d:f8 t:120 d:win t:40 d:e t:40 ");
    play(std::string(GetParam().interrupt) + " t:150 u:e t:40 u:win t:40 u:f8 t:200");
    runner_->settle();
    EXPECT_TRUE(runner_->macros_idle());
    EXPECT_TRUE(runner_->target_held().empty()) << runner_->target_text();
    // The user types on as before.
    runner_->clear_events();
    EXPECT_EQ(play_and_settle("d:b t:30 u:b"), "dn:b up:b");
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectiveInterrupt,
                         ::testing::Values(InterruptCase{"stop_all", "stop"},
                                           InterruptCase{"unplug", "unplug"}),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SelectiveScenario, TheWorkerEndsWithTheProgram)
{
    start_selective({});
    play("d:win t:30 u:win");
    runner_->settle();
    EXPECT_TRUE(runner_->controller().rp_trigger_output().rp_trigger_output_worker_alive());
    runner_->controller().rp_trigger_output().stop_rp_trigger_output_worker();
    EXPECT_FALSE(runner_->controller().rp_trigger_output().rp_trigger_output_worker_alive());
}

} // namespace
} // namespace qs::input::test
