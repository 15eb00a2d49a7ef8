#include "engine_fixture.h"

#include <chrono>

namespace qs::engine::test {
namespace {

using Runners = EngineFixture;

TEST_F(Runners, OnceTappedTwicePlaysTwiceOverlapping)
{
    use({macro("m", "f1", "once", {tap("a"), wait_ms(200), tap("b")})});
    press("m");
    release("m");
    sleep_ms(40);
    press("m");
    release("m");
    ASSERT_TRUE(wait_log("[m] 한 번 실행 완료", 5.0, 2));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    ASSERT_EQ(count_of(lines, "KP|a"), 2u);
    ASSERT_EQ(count_of(lines, "KP|b"), 2u);
    // The second run started while the first one was still in its delay.
    const long second_a = index_of(lines, "KP|a", index_of(lines, "KP|a") + 1);
    EXPECT_LT(second_a, index_of(lines, "KP|b"));
    EXPECT_EQ(log_count("[m] 한 번 실행 시작"), 2u);
}

TEST_F(Runners, FailingKeyActionSkipsTheRestLogsAndReleases)
{
    // A key name the board link refuses: the action reports failure without a write.
    use({macro("m", "f1", "once", {down("shift"), tap("  "), tap("b")})});
    press("m");
    release("m");
    ASSERT_TRUE(wait_log("[m] 한 번 실행 완료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto log = log_lines();
    const long failed = log_index("  ! 키 탭 /    실패로 다음 동작 중단");
    ASSERT_GE(failed, 0) << "failure line missing";
    EXPECT_LT(log_index("  - 키 누름 / shift"), failed);
    EXPECT_GT(log_index("[m] 한 번 실행 완료"), failed);
    const auto lines = board_lines();
    EXPECT_EQ(count_of(lines, "KP|b"), 0u) << "the rest of the list must not play";
    // The shift the macro pressed is released after the run, around a release of everything.
    const long kd = index_of(lines, "KD|shift");
    ASSERT_GE(kd, 0);
    EXPECT_GT(index_of(lines, "KU|shift", kd), kd);
    EXPECT_GT(index_of(lines, "RA", kd), kd);
}

TEST_F(Runners, BoardUnpluggedMidRunEndsTheListWithoutCrashing)
{
    use({macro("m", "f1", "once", {tap("a"), wait_ms(150), tap("b"), tap("c")})});
    press("m");
    release("m");
    ASSERT_TRUE(board_->wait_for_line("KP|a", 3.0));
    board_->unplug();
    ASSERT_TRUE(wait_log("[m] 한 번 실행 완료"));
    EXPECT_EQ(log_count("  ! 키 탭 / b 실패로 다음 동작 중단"), 1u);
    EXPECT_EQ(log_count("  - 키 탭 / c"), 0u);
    EXPECT_FALSE(device_->is_connected());
}

TEST_F(Runners, SequenceTappedFasterThanOnPressPlaysPressReleaseThenOnRelease)
{
    use({macro("s", "f4", "sequence", {down("shift"), wait_ms(150), tap("a")}, {}, {tap("b")})});
    press("s");
    sleep_ms(20);
    release("s");
    ASSERT_TRUE(wait_log("[s] 뗄 때 동작"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    const long a = index_of(lines, "KP|a");
    const long shift_up = index_of(lines, "KU|shift");
    const long b = index_of(lines, "KP|b");
    ASSERT_GE(a, 0) << "on_press was cut short";
    EXPECT_LT(a, shift_up) << "everything held is released after on_press";
    EXPECT_LT(shift_up, b) << "on_release plays after the release";
    EXPECT_EQ(count_of(lines, "KP|b"), 1u);
}

TEST_F(Runners, SequencePressedAgainBeforeOldReleaseSideSkipsItsOnRelease)
{
    use({macro("s", "f4", "sequence", {tap("a"), wait_ms(200)}, {}, {tap("b")})});
    press("s");
    sleep_ms(20);
    release("s");
    sleep_ms(20);
    press("s"); // the first press side is still in its delay
    sleep_ms(400);
    release("s");
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_EQ(count_of(board_lines(), "KP|a"), 2u);
    EXPECT_EQ(count_of(board_lines(), "KP|b"), 1u) << "only the current press plays on_release";
    EXPECT_EQ(log_count("[s] 뗄 때 동작"), 1u);
    EXPECT_NE(finish_trace().find("sequence_release_skip_replaced trigger=f4 run=1 macro=s"),
              std::string::npos);
}

TEST_F(Runners, SequenceKeepsWhatOnPressHeldUntilRelease)
{
    use({macro("s", "f4", "sequence", {down("shift")}, {}, {up("shift")})});
    press("s");
    ASSERT_TRUE(board_->wait_for_line("KD|shift", 3.0));
    sleep_ms(200); // on_press is long over, the trigger still held
    EXPECT_EQ(board_->held_keys(), std::set<std::string>{"shift"});
    EXPECT_EQ(count_of(board_lines(), "KU|shift"), 0u);
    release("s");
    ASSERT_TRUE(wait_log("[s] 뗄 때 동작"));
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_GE(count_of(board_lines(), "KU|shift"), 1u);
}

TEST_F(Runners, StopAllEndsADelayPromptlyAndLogsItsReason)
{
    use({macro("m", "f1", "once", {tap("a"), wait_ms(1000), tap("b")})});
    press("m"); // still held: the stop has something active to report
    ASSERT_TRUE(board_->wait_for_line("KP|a", 3.0));
    sleep_ms(100);
    const auto t0 = std::chrono::steady_clock::now();
    controller_->stop_all_macros("모두 정지");
    ASSERT_TRUE(wait_log("[m] 한 번 실행 완료", 2.0));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // The delay is polled every 20 ms; the margin is for a loaded machine, far below the 900 ms
    // the delay still had to run.
    EXPECT_LT(ms, 300.0);
    release("m");
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_EQ(count_of(board_lines(), "KP|b"), 0u);
    EXPECT_EQ(log_count("모두 정지"), 1u);
    // The delay that was cut short still has its action line, and nothing after it has one.
    EXPECT_EQ(log_count("  - 지연 / 1000 ms"), 1u);
    EXPECT_EQ(log_count("  - 키 탭 / b"), 0u);
}

TEST_F(Runners, StopAllWithNothingActiveStaysQuietButStopsTheBoardLoop)
{
    // A loop this program does not know about (left over from an earlier session).
    ASSERT_TRUE(device_->start_repeat_loop({"WH|1", "WT|30"}));
    ASSERT_TRUE(wait_until(2.0, [&] { return board_->repeat_loop_running(); }));
    controller_->stop_all_macros("모두 정지");
    EXPECT_FALSE(board_->repeat_loop_running());
    EXPECT_GE(count_of(board_lines(), "RSTOP"), 1u);
    EXPECT_EQ(log_count("모두 정지"), 0u);
}

TEST_F(Runners, StopAllReleasesAHeldMouseButtonAndAnnouncesItsEcho)
{
    use({macro("m", "f1", "once",
               {mouse("mouse_down", "right"), wait_ms(2000), mouse("mouse_up", "right")})});
    press("m");
    release("m");
    ASSERT_TRUE(wait_until(3.0, [&] { return board_->held_buttons().count('R') != 0; }));
    controller_->stop_all_macros();
    ASSERT_TRUE(wait_log("[m] 한 번 실행 완료", 2.0));
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_TRUE(board_->held_buttons().empty());
    EXPECT_GE(count_of(board_lines(), "RA"), 1u);
    EXPECT_EQ(count_of(board_lines(), "MU|R"), 0u);
    // The button-up the board reported comes back through the mouse hook as an echo.
    EXPECT_TRUE(controller_->echo()._consume_mouse_output_ignore("mouse right", false));
}

// The board's release-all would let go of the keys the user holds through it and the restore
// would press them again: the target would see them typed twice. While the user holds keys
// there, the run's clean-up lets go of everything else key by key and leaves those alone.
TEST_F(Runners, ReleaseAfterRunLeavesTheKeysTheUserHoldsThroughTheBoard)
{
    use({macro("m", "f1", "once", {down("shift"), tap("x")})});
    // The user holds "b" and "a" through the board; "c" was let go without its release being
    // seen; the trigger key itself is held through the board too.
    auto& passthrough = controller_->keyboard_passthrough();
    for (const std::string key : {"b", "a", "c", "f1"}) {
        ASSERT_TRUE(passthrough.send_hid_key_event(key, true));
    }
    controller_->keyboard_passthrough_state().with_lock(
        [](input::KeyboardPassthroughState::Sets& s) {
            s.keyboard_passthrough_down = {"a", "b", "c", "f1"};
            s.keyboard_physical_down = {"a", "b"};
        });
    press("m"); // held until the end: its key counts as a running trigger's
    ASSERT_TRUE(wait_log("[m] 한 번 실행 완료"));
    ASSERT_TRUE(wait_until(5.0, [&] { return controller_->core().threads().active_count() == 0; }));
    const auto lines = board_lines();
    const long run = index_of(lines, "KD|shift");
    ASSERT_GE(run, 0);
    EXPECT_EQ(index_of(lines, "RA", run), -1) << "no release-all while the user holds keys";
    for (const char* kept : {"KU|a", "KU|b", "KD|a", "KD|b"}) {
        EXPECT_EQ(index_of(lines, kept, run), -1) << kept << ": the user's keys are left alone";
    }
    EXPECT_GE(index_of(lines, "KU|shift", run), 0);
    EXPECT_GE(index_of(lines, "KU|c", run), 0) << "a key no longer held is let go";
    EXPECT_EQ(index_of(lines, "KD|f1", run), -1) << "a running trigger's key is not pressed again";
    EXPECT_EQ(board_->held_keys(), (std::set<std::string>{"a", "b"}));
    const auto held = controller_->keyboard_passthrough_state().snapshot();
    EXPECT_EQ(held.keyboard_passthrough_down, (std::set<std::string>{"a", "b"}));
    release("m");
    for (const std::string key : {"a", "b"}) {
        set_physical(key, false);
        ASSERT_TRUE(passthrough.send_hid_key_event(key, false));
    }
}

TEST_F(Runners, ReleaseWatchEndsARepeatWhoseKeyUpWasLost)
{
    use({macro("r", "f5", "repeat", {}, {rel(1, 0), wait_ms(20)})});
    press("r");
    sleep_ms(200);
    // Held all along: the watch keeps polling and leaves the run alone.
    EXPECT_EQ(log_count("[r] 반복 정지"), 0u);
    const auto t0 = std::chrono::steady_clock::now();
    set_physical("f5", false); // the key is up, but its key-up event never arrives
    ASSERT_TRUE(wait_log("[r] 반복 정지", 2.0));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 400.0); // about 60 ms, with room for a loaded machine
    ASSERT_TRUE(wait_log("[r] 반복 종료", 2.0));
    EXPECT_FALSE(controller_->macro_trigger_runtime_active("f5"));
}

TEST_F(Runners, DuplicateKeyDownAndUnknownTypeStartNothing)
{
    use({macro("m", "f1", "once", {tap("a")}),
         macro("x", "f6", "macro_of_the_future", {tap("z")})});
    press("m");
    press("m"); // auto-repeat of the held trigger
    release("m");
    press("x");
    EXPECT_TRUE(controller_->macro_trigger_runtime_active("f6"));
    release("x");
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_EQ(count_of(board_lines(), "KP|a"), 1u);
    EXPECT_EQ(count_of(board_lines(), "KP|z"), 0u);
    EXPECT_EQ(controller_->toggle_pause().toggle_pause_depth(), 0) << "a pause token leaked";
    const std::string trace = finish_trace();
    EXPECT_NE(trace.find("macro_key_down_ignored_duplicate trigger=f1 type=once"),
              std::string::npos);
    // An unknown type shows in the trace as the file spells it.
    EXPECT_NE(trace.find("macro_key_down trigger=f6 type=macro_of_the_future macro=x"),
              std::string::npos);
}

TEST_F(Runners, PassthroughResetTracesCarryExactlyTheirFields)
{
    controller_->refresh_simple_keyboard_input("device_changed");
    controller_->reset_simple_keyboard_input("", false);
    set_physical("ctrl", true);
    set_physical("q", true);
    controller_->keyboard_passthrough_handler().clear_keyboard_passthrough_state_for_emergency(
        "ctrl");
    controller_->keyboard_passthrough_state().with_lock(
        [](input::KeyboardPassthroughState::Sets& s) {
            s.keyboard_passthrough_down.insert("q");
            s.keyboard_passthrough_down.insert("d");
        });
    controller_->keyboard_passthrough().release_passthrough_key_if_sent("q");
    controller_->keyboard_passthrough().release_passthrough_key_if_sent("d");
    set_physical("ctrl", false);
    const std::string trace = finish_trace();
    EXPECT_NE(trace.find("simple_arduino_input_path reason=device_changed rp_trigger=False\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("simple_arduino_input_reset reason=simple_input_reset\n"),
              std::string::npos)
        << trace;
    const std::size_t clear = trace.find("clear_keyboard_passthrough_state keep=ctrl before=");
    ASSERT_NE(clear, std::string::npos) << trace;
    const std::string line = trace.substr(clear, trace.find('\n', clear) - clear);
    EXPECT_NE(line.find(" after="), std::string::npos) << line;
    // Only keys the trace filter selects get the line; "q" is not one of them.
    EXPECT_NE(trace.find("release_passthrough_key_if_sent key=d was_sent=True"), std::string::npos)
        << trace;
    EXPECT_EQ(trace.find("release_passthrough_key_if_sent key=q"), std::string::npos) << trace;
}

} // namespace
} // namespace qs::engine::test
