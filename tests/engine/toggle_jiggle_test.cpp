/*
 * Drives toggle macros and the mouse jiggle through the engine fixture and checks what the board
 * receives, in which order, and what the log says. A test arms its macros with use, plays the
 * trigger's down and up, and waits for a board line or a log line before the next step, because
 * the output arrives asynchronously. RSTART and RSTOP frame a loop the board repeats by itself,
 * with RACT lines as its actions; JSTART and JSTOP frame the board's own jiggle. A toggle is
 * switched off by a second press, and wait_idle follows before the final counts.
 */
#include "engine_fixture.h"

namespace qs::engine::test {
namespace {

using Toggle = EngineFixture;

TEST_F(Toggle, PressesSwitchOnOffAndOnAgain)
{
    use({macro("t", "f3", "toggle", {}, {tap("t"), wait_ms(30)})});
    press("t");
    release("t");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    // Two downs of t show that the cycle repeats; a single one could come from a loop that ran
    // once.
    ASSERT_TRUE(wait_until(3.0, [&] { return hid_.count("down:t") >= 2; }));
    press("t");
    release("t");
    ASSERT_TRUE(wait_log("[t] 토글 정지"));
    ASSERT_TRUE(wait_log("[t] 토글 종료"));
    EXPECT_FALSE(board_->repeat_loop_running());
    press("t");
    release("t");
    // The last argument asks for the second such line, as the first start has already logged one.
    ASSERT_TRUE(wait_log("[t] 토글 시작", 3.0, 2));
    ASSERT_TRUE(wait_until(3.0, [&] { return count_of(board_lines(), "RSTART") == 2; }));
    press("t");
    release("t");
    ASSERT_TRUE(wait_log("[t] 토글 종료", 3.0, 2));
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_EQ(log_count("[t] 토글 정지"), 2u);
    EXPECT_EQ(log_count("[t] 토글 시작"), 2u);
}

// The expected order on the board is RSTART, RSTOP, KP|o, RSTART: the loop stops, the once macro
// plays, the loop starts anew.
TEST_F(Toggle, OnceMacroPausesTheToggleAndItResumesAfterwards)
{
    use({macro("t", "f3", "toggle", {}, {tap("t"), wait_ms(30)}),
         macro("o", "f1", "once", {tap("o"), wait_ms(60)})});
    press("t");
    release("t");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    press("o");
    release("o");
    ASSERT_TRUE(wait_log("[o] 한 번 실행 완료"));
    ASSERT_TRUE(wait_until(3.0, [&] { return count_of(board_lines(), "RSTART") == 2; }))
        << "the toggle restarts its cycle after the other macro";
    press("t");
    release("t");
    ASSERT_TRUE(wait_log("[t] 토글 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    const long first_start = index_of(lines, "RSTART");
    const long pause_stop = index_of(lines, "RSTOP", first_start);
    const long o = index_of(lines, "KP|o");
    ASSERT_GE(pause_stop, 0) << "a pause stops the loop at once, without finishing the cycle";
    EXPECT_LT(pause_stop, o) << "the once output starts after the toggle's loop stopped";
    // The search begins one past the first RSTART, otherwise it would find that same line again.
    EXPECT_GT(index_of(lines, "RSTART", first_start + 1), o);
    const std::string trace = finish_trace();
    // The trace names the toggle by its trigger, f3, while the log lines above use the macro's
    // name, t.
    EXPECT_NE(trace.find("toggle_pause_ready source=f1 macro=o toggles=['f3'] missed=[]"),
              std::string::npos);
    EXPECT_NE(trace.find("toggle_pause_resume source=f1 macro=o toggles=['f3']"),
              std::string::npos);
}

TEST_F(Toggle, StartedWhileARepeatIsHeldWaitsForIt)
{
    use({macro("t", "f3", "toggle", {}, {tap("t"), wait_ms(30)}),
         macro("r", "f2", "repeat", {}, {tap("r"), wait_ms(30)})});
    press("r");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    press("t");
    release("t");
    // An absence cannot be waited for, so this is a fixed time: 150 ms is several of the 30 ms
    // cycles in which an unpaused toggle would have shown itself.
    sleep_ms(150);
    EXPECT_EQ(count_of(board_lines(), "RACT|KP|t"), 0u) << "the toggle must start paused";
    release("r");
    ASSERT_TRUE(wait_until(3.0, [&] { return count_of(board_lines(), "RACT|KP|t") == 1; }));
    EXPECT_GT(index_of(board_lines(), "RACT|KP|t"), index_of(board_lines(), "RACT|KP|r"));
    press("t");
    release("t");
    ASSERT_TRUE(wait_log("[t] 토글 종료"));
    ASSERT_TRUE(wait_idle(5.0));
}

TEST_F(Toggle, SwitchedOffWhilePausedEndsWithoutACycle)
{
    use({macro("t", "f3", "toggle", {}, {tap("t"), wait_ms(30)}),
         macro("s", "f4", "sequence", {tap("s")}, {}, {})});
    press("s"); // held: toggles stay paused meanwhile
    ASSERT_TRUE(board_->wait_for_line("KP|s", 3.0));
    press("t");
    release("t");
    sleep_ms(50);
    // The sequence key is still down, so this press switches off a toggle that has not yet left
    // its pause.
    press("t");
    release("t");
    ASSERT_TRUE(wait_log("[t] 토글 종료"));
    release("s");
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_EQ(count_of(board_lines(), "RACT|KP|t"), 0u);
}

TEST_F(Toggle, WheelNotchesStartOnceRunsAndSwitchToggles)
{
    use({macro("w", "wheel up", "once", {tap("w")}),
         macro("t", "wheel down", "toggle", {}, {tap("t"), wait_ms(30)})});
    for (int notch = 0; notch < 2; ++notch) {
        // A notch has no hold, so down and up go to the controller back to back.
        controller_->handle_key_down(find("w"));
        controller_->handle_key_up(find("w"));
    }
    // Both notches must give a finished run; waiting for one line only would let the toggle start
    // beside the second run.
    ASSERT_TRUE(wait_log("[w] 한 번 실행 완료", 3.0, 2));
    controller_->handle_key_down(find("t"));
    controller_->handle_key_up(find("t"));
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    controller_->handle_key_down(find("t"));
    controller_->handle_key_up(find("t"));
    ASSERT_TRUE(wait_log("[t] 토글 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_EQ(count_of(board_lines(), "KP|w"), 2u);
    EXPECT_EQ(log_count("[t] 토글 정지"), 1u);
    // A mouse trigger has no key to watch.
    EXPECT_FALSE(controller_->release_watch().has_watch("wheel down"));
}

using Jiggle = EngineFixture;

TEST_F(Jiggle, BoardJiggleRunsBesideTheMacro)
{
    auto m = macro("j", "f1", "once", {tap("a"), wait_ms(120)});
    m.mouse_jiggle_enabled = true;
    use({m});
    press("j");
    release("j");
    ASSERT_TRUE(wait_log("[j] 한 번 실행 완료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    const long start = index_of(lines, "JSTART|3|5");
    ASSERT_GE(start, 0);
    EXPECT_EQ(count_of(lines, "JSTART|3|5"), 1u);
    // The search starts at JSTART, so a JSTOP sent before it cannot satisfy the check. With none
    // at all index_of gives a negative value, which fails too.
    EXPECT_GT(index_of(lines, "JSTOP", start), start);
    EXPECT_EQ(count_of(lines, "MV|3|0"), 0u) << "the board jiggles by itself";
}

TEST_F(Jiggle, ToggleJiggleStopsWhilePausedAndStartsAgain)
{
    auto t = macro("t", "f3", "toggle", {}, {tap("t"), wait_ms(30)});
    t.mouse_jiggle_enabled = true;
    use({t, macro("o", "f1", "once", {tap("o"), wait_ms(60)})});
    press("t");
    release("t");
    ASSERT_TRUE(board_->wait_for_line("JSTART|3|5", 3.0));
    press("o");
    release("o");
    ASSERT_TRUE(wait_log("[o] 한 번 실행 완료"));
    // The second JSTART is the resume; switching the toggle off before it arrives would leave
    // nothing to compare below.
    ASSERT_TRUE(wait_until(3.0, [&] { return count_of(board_lines(), "JSTART|3|5") == 2; }));
    press("t");
    release("t");
    ASSERT_TRUE(wait_log("[t] 토글 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    const long first = index_of(lines, "JSTART|3|5");
    const long second = index_of(lines, "JSTART|3|5", first + 1);
    // The first JSTOP after the first JSTART belongs to the pause; the one looked for after the
    // second JSTART belongs to the switch-off.
    const long pause_stop = index_of(lines, "JSTOP", first);
    ASSERT_GE(pause_stop, 0);
    EXPECT_LT(pause_stop, second) << "the jiggle pauses with its toggle";
    EXPECT_GT(second, index_of(lines, "KP|o")) << "and resumes after the other macro";
    EXPECT_GT(index_of(lines, "JSTOP", second), second);
}

// The macro moves the pointer itself by 5, so the jiggle must stay out in both its forms: the
// board's JSTART and the MV lines the engine sends.
TEST_F(Jiggle, MacroWithPointerMovesGetsNoJiggle)
{
    auto m = macro("j", "f1", "once", {wait_ms(40)}, {}, {rel(5, 0)});
    m.mouse_jiggle_enabled = true;
    use({m});
    press("j");
    release("j");
    ASSERT_TRUE(wait_log("[j] 한 번 실행 완료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    EXPECT_EQ(count_of(lines, "JSTART|3|5"), 0u);
    EXPECT_EQ(count_of(lines, "MV|3|0"), 0u);
}

// With this feature list the engine does not use JSTART and sends the jiggle as MV lines of its
// own.
class AppJiggle : public EngineFixture {
protected:
    std::string board_features() const override { return "SYNC SYNCID RLOOP RFIN RFINACK"; }
};

TEST_F(AppJiggle, PointerEndsWhereItStarted)
{
    auto m = macro("j", "f1", "once", {wait_ms(100)});
    m.mouse_jiggle_enabled = true;
    use({m});
    press("j");
    release("j");
    ASSERT_TRUE(wait_log("[j] 한 번 실행 완료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    // Three moves of +3 alone would leave the pointer at x = 9, so the zero below holds only if
    // other moves take every step back.
    EXPECT_GE(count_of(lines, "MV|3|0"), 3u);
    EXPECT_EQ(count_of(lines, "JSTART|3|5"), 0u);
    EXPECT_EQ(board_->pointer_x(), 0);
    EXPECT_EQ(board_->pointer_y(), 0);
}

} // namespace
} // namespace qs::engine::test
