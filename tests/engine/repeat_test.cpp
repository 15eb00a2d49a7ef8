#include "engine_fixture.h"

#include "platform/serial_port.h"

#include <regex>

namespace qs::engine::test {
namespace {

using BoardRepeat = EngineFixture;

TEST_F(BoardRepeat, HeldRepeatLoopsOnTheBoardAndFinishesTheCycleOnRelease)
{
    use({macro("r", "f2", "repeat", {}, {tap("a"), wait_ms(100)})});
    press("r");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    ASSERT_TRUE(wait_until(3.0, [&] { return hid_.count("down:a") >= 2; }))
        << "the board should loop the cycle by itself";
    release("r");
    ASSERT_TRUE(wait_log("[r] 반복 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ((std::vector<std::string>(lines.begin(), lines.begin() + 4)),
              (std::vector<std::string>{"RCLR", "RACT|KP|a", "RACT|WT|100", "RSTART"}));
    // The id-tagged stop after the running cycle, then the loop's key released once more.
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("RSTOPC\\|[0-9A-F]{8}"))) << lines[4];
    EXPECT_EQ(lines[5], "KU|a");
    EXPECT_EQ(count_of(lines, "RSTOP"), 0u) << "a plain release finishes the cycle";
    EXPECT_EQ(log_count("[r] 반복 정지"), 1u);
    EXPECT_TRUE(controller_->hardware_repeat().hardware_repeat_output_key_snapshot().empty());
}

// The board's port, with every write shown to the test before it goes out.
class WatchedPort : public platform::SerialPort {
public:
    WatchedPort(std::unique_ptr<platform::SerialPort> inner,
                std::function<void(std::string_view)> on_write)
        : inner_(std::move(inner)), on_write_(std::move(on_write))
    {}
    bool open(const std::string& name, int baud, double read_timeout_s) override
    {
        return inner_->open(name, baud, read_timeout_s);
    }
    void close() override { inner_->close(); }
    bool is_open() const override { return inner_->is_open(); }
    std::string name() const override { return inner_->name(); }
    bool write(std::string_view data) override
    {
        on_write_(data);
        return inner_->write(data);
    }
    bool flush() override { return inner_->flush(); }
    platform::SerialReadStatus read_line(std::string& line) override
    {
        return inner_->read_line(line);
    }
    double read_timeout() const override { return inner_->read_timeout(); }
    void set_read_timeout(double seconds) override { inner_->set_read_timeout(seconds); }
    bool discard_input() override { return inner_->discard_input(); }
    bool discard_output() override { return inner_->discard_output(); }
    std::string error() const override { return inner_->error(); }

private:
    std::unique_ptr<platform::SerialPort> inner_;
    std::function<void(std::string_view)> on_write_;
};

TEST_F(BoardRepeat, TheLoopsOutputKeysAreKnownBeforeTheBoardStartsTyping)
{
    // The loop's first key comes back as soon as the board starts the loop: by the time the
    // start goes out, the hook must already know the loop's keys, or it takes that echo for the
    // user's press.
    std::mutex m;
    std::vector<std::string> known_at_start;
    device_->close();
    std::string error;
    auto port = device_->open_port(board_->port_path(), error);
    ASSERT_TRUE(port) << error;
    ASSERT_TRUE(device_->identify_serial(*port, 0.05)) << device_->last_error();
    device_->adopt_serial(
        std::make_unique<WatchedPort>(std::move(port),
                                      [&](std::string_view data) {
                                          if (data.find("RSTART") == std::string_view::npos) {
                                              return;
                                          }
                                          const bool known =
                                              controller_->hardware_repeat_outputs_key("a") &&
                                              controller_->hardware_repeat_outputs_key("b");
                                          std::lock_guard<std::mutex> g(m);
                                          known_at_start.push_back(known ? "known" : "unknown");
                                      }),
        board_->port_path());
    use({macro("r", "f2", "repeat", {}, {tap("a"), tap("b"), wait_ms(40)})});
    press("r");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    release("r");
    ASSERT_TRUE(wait_log("[r] 반복 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(known_at_start, (std::vector<std::string>{"known"}));
    EXPECT_TRUE(controller_->hardware_repeat().hardware_repeat_output_key_snapshot().empty());
}

TEST_F(BoardRepeat, CycleOfPointerMovesIsLoopedByTheProgramWithAFloorOnDelays)
{
    use({macro("r", "f2", "repeat", {}, {rel(2, 0), wait_ms(0)})});
    press("r");
    ASSERT_TRUE(wait_until(3.0, [&] { return count_of(board_lines(), "MV|2|0") >= 20; }));
    release("r");
    ASSERT_TRUE(wait_log("[r] 반복 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    std::vector<double> times;
    for (const auto& entry : board_log()) {
        if (entry.line == "MV|2|0") {
            times.push_back(entry.t);
        }
    }
    EXPECT_EQ(count_of(board_lines(), "RSTART"), 0u);
    ASSERT_GE(times.size(), 20u);
    // A 0 ms delay is raised to 5 ms; without the floor the moves would flood the line.
    const double mean_gap_ms = (times.back() - times.front()) * 1000.0 / (times.size() - 1);
    EXPECT_GE(mean_gap_ms, 4.5);
}

TEST_F(BoardRepeat, ModifierWrapperIsPressedOnceAroundTheBoardLoop)
{
    use({macro("r", "f2", "repeat", {}, {down("ctrl"), tap("c"), wait_ms(30), up("ctrl")})});
    press("r");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    ASSERT_TRUE(wait_until(3.0, [&] { return hid_.count("down:c") >= 3; }));
    EXPECT_EQ(board_->held_keys().count("ctrl"), 1u) << "ctrl stays down while the loop runs";
    release("r");
    ASSERT_TRUE(wait_log("[r] 반복 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    EXPECT_EQ(count_of(lines, "KD|ctrl"), 1u);
    EXPECT_EQ(count_of(lines, "RACT|KD|ctrl"), 0u);
    EXPECT_EQ(count_of(lines, "RACT|KU|ctrl"), 0u);
    EXPECT_EQ(index_of(lines, "KD|ctrl"), index_of(lines, "RCLR") - 1);
    EXPECT_EQ(index_of(lines, "RACT|KP|c"), index_of(lines, "RCLR") + 1);
    EXPECT_GT(index_of(lines, "KU|ctrl"), index_of(lines, "RSTART"));
    EXPECT_EQ(hid_.count("down:ctrl"), 1u);
}

TEST_F(BoardRepeat, CycleTooLongForTheBoardDoesNotRepeat)
{
    std::vector<model::ActionModel> cycle;
    for (int i = 0; i < 41; ++i) {
        cycle.push_back(tap("a"));
    }
    use({macro("r", "f2", "repeat", {}, cycle)});
    press("r");
    ASSERT_TRUE(wait_log("[r] hardware repeat unavailable: reconnect RLOOP firmware"));
    ASSERT_TRUE(wait_log("[r] 반복 종료"));
    release("r");
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    EXPECT_EQ(count_of(lines, "RCLR"), 0u);
    EXPECT_EQ(count_of(lines, "KP|a"), 0u) << "no fallback: nothing is typed";
}

TEST_F(BoardRepeat, SecondLoopReplacesTheFirstAndTheFirstReleaseLeavesItAlone)
{
    use({macro("r1", "f2", "repeat", {}, {tap("a"), wait_ms(40)}),
         macro("r2", "f3", "repeat", {}, {tap("b"), wait_ms(40)})});
    press("r1");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    press("r2");
    ASSERT_TRUE(wait_until(3.0, [&] { return count_of(board_lines(), "RSTART") == 2; }));
    release("r1");
    ASSERT_TRUE(wait_log("[r1] 반복 종료"));
    sleep_ms(100);
    EXPECT_TRUE(board_->repeat_loop_running()) << "r2's loop must survive r1's release";
    const std::size_t b_before = hid_.count("down:b");
    sleep_ms(150);
    EXPECT_GT(hid_.count("down:b"), b_before);
    release("r2");
    ASSERT_TRUE(wait_log("[r2] 반복 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_NE(finish_trace().find("hardware_repeat_skip_stale_stop owner=1 current=2 macro=r1"),
              std::string::npos);
}

TEST_F(BoardRepeat, StopAllStopsARunningLoopAtOnce)
{
    use({macro("r", "f2", "repeat", {}, {tap("a"), wait_ms(500)})});
    press("r");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    controller_->stop_all_macros("모두 정지");
    EXPECT_FALSE(board_->repeat_loop_running());
    ASSERT_TRUE(wait_log("[r] 반복 종료", 2.0));
    release("r"); // the later key-up finds nothing to stop
    ASSERT_TRUE(wait_idle(5.0));
    const auto lines = board_lines();
    EXPECT_GE(count_of(lines, "RSTOP"), 1u);
    EXPECT_EQ(count_of(lines, "RSTOPC"), 0u);
    EXPECT_EQ(log_count("모두 정지"), 1u);
    EXPECT_EQ(log_count("[r] 반복 정지"), 0u);
}

TEST_F(BoardRepeat, BoardReleaseOfTheTriggerKeyEndsTheRepeatThroughTheReleaseCheck)
{
    use({macro("r", "f2", "repeat", {}, {tap("f2"), wait_ms(30)})});
    press("r");
    // The cycle types its own trigger key and no Raw Input tells the user's release from the
    // board's: the cycle stays on the PC, where every edge it types is announced, instead of
    // the board's loop, which announces none.
    ASSERT_TRUE(wait_until(3.0, [&] {
        const auto lines = board_lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                   return line.find("|f2") != std::string::npos;
               }) >= 2;
    }));
    {
        const auto lines = board_lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "RSTART"), 0);
    }
    set_physical("f2", false);
    // The hook saw a release of "f2" that it let through as the board's own output.
    controller_->schedule_repeat_release_check("f2");
    ASSERT_TRUE(wait_log("[r] 반복 정지", 1.0));
    ASSERT_TRUE(wait_idle(5.0));
}

TEST_F(BoardRepeat, RefusedFinishStopFallsBackToReleasingEverything)
{
    use({macro("r", "f2", "repeat", {}, {tap("a"), wait_ms(60)})});
    press("r");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    board_->set_error_replies(true);
    release("r");
    ASSERT_TRUE(wait_log("[r] 반복 종료"));
    ASSERT_TRUE(wait_idle(8.0));
    board_->set_error_replies(false);
    const auto lines = board_lines();
    const long stopc = index_of(lines, "RSTART") + 1;
    ASSERT_TRUE(std::regex_match(lines.at(stopc), std::regex("RSTOPC\\|[0-9A-F]{8}")));
    EXPECT_EQ(lines.at(stopc + 1), "RA") << "the unconfirmed stop is followed by a release-all";
    EXPECT_NE(finish_trace().find("hardware_repeat_finish_failed fallback_release=False "
                                  "error=repeat finish-cycle failed"),
              std::string::npos);
}

class RfinWithoutAckBoard : public EngineFixture {
protected:
    std::string board_features() const override { return "SYNC SYNCID RLOOP RFIN"; }
};

TEST_F(RfinWithoutAckBoard, ReleaseWaitsTheEstimatedCycleThenReleasesEverything)
{
    use({macro("r", "f2", "repeat", {}, {tap("a"), wait_ms(100)})});
    press("r");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    release("r");
    ASSERT_TRUE(wait_log("[r] 반복 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    const auto log = board_log();
    double stopc_at = -1;
    double ra_at = -1;
    for (const auto& entry : log) {
        if (entry.line == "RSTOPC") {
            stopc_at = entry.t;
        } else if (entry.line == "RA" && stopc_at >= 0 && ra_at < 0) {
            ra_at = entry.t;
        }
    }
    ASSERT_GE(stopc_at, 0) << "the untagged finish stop";
    ASSERT_GE(ra_at, 0);
    // The cycle estimate is 160 ms; the release-all only follows once it has passed.
    EXPECT_GE(ra_at - stopc_at, 0.15);
}

class RloopOnlyBoard : public EngineFixture {
protected:
    std::string board_features() const override { return "SYNC SYNCID RLOOP"; }
};

TEST_F(RloopOnlyBoard, ReleaseStopsTheLoopAtOnceWithASync)
{
    use({macro("r", "f2", "repeat", {}, {tap("a"), wait_ms(100)})});
    press("r");
    ASSERT_TRUE(board_->wait_for_line("RSTART", 3.0));
    sleep_ms(50);
    release("r");
    ASSERT_TRUE(wait_log("[r] 반복 종료"));
    ASSERT_TRUE(wait_idle(5.0));
    std::vector<std::string> all;
    for (const auto& entry : board_log()) {
        all.push_back(entry.line);
    }
    const long stop = index_of(all, "RSTOP");
    ASSERT_GE(stop, 0);
    ASSERT_LT(static_cast<std::size_t>(stop + 1), all.size());
    EXPECT_EQ(all[stop + 1].rfind("SYNC", 0), 0u) << "RSTOP is confirmed by a sync";
    EXPECT_EQ(count_of(all, "RSTOPC"), 0u);
}

class NoLoopBoard : public EngineFixture {
protected:
    std::string board_features() const override { return "SYNC SYNCID"; }
};

TEST_F(NoLoopBoard, RepeatWithoutBoardLoopLogsAndTypesNothing)
{
    use({macro("r", "f2", "repeat", {}, {tap("a"), wait_ms(20)})});
    press("r");
    ASSERT_TRUE(wait_log("[r] hardware repeat unavailable: reconnect RLOOP firmware"));
    EXPECT_FALSE(controller_->hardware_repeat_outputs_key("a"))
        << "a refused start leaves no key counted as the loop's output";
    release("r");
    ASSERT_TRUE(wait_idle(5.0));
    EXPECT_EQ(count_of(board_lines(), "KP|a"), 0u);
    EXPECT_EQ(count_of(board_lines(), "RCLR"), 0u);
}

} // namespace
} // namespace qs::engine::test
