// The firmware logic on a stepped clock: exact timing, no threads, no pty.

#include "board_emulator/board_executor.h"
#include "board_emulator/config_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qs::emu {
namespace {

// One HID event flattened to text, so a test can compare a whole sequence with string literals.
// The time is the stepped clock's value, in seconds, at the run() call that produced the event.
struct TimedReport {
    double t;
    std::string what; // "a+", "a-", "L+", "wheel 3", "move 1 2"
};

// Drives a BoardExecutor the way the emulator's executor thread does, but jumps the clock from
// one due time to the next instead of sleeping.
class SteppedBoard {
public:
    explicit SteppedBoard(EmulatorOptions options = {})
        : options_(std::move(options)), store_(options_.store_file, options_.store_capacity),
          board_(options_, store_)
    {}

    void send(const std::vector<std::string>& lines)
    {
        for (const auto& l : lines) {
            board_.push_line(l);
        }
    }

    // Runs the board at the current time first, so lines pushed just before are picked up without
    // any time passing. The clock then jumps from one due time to the next. Work due exactly at
    // `end` still runs, and the clock is left at `end` even when nothing was due there, so
    // back-to-back calls add up.
    void run_until(double end)
    {
        // The bound turns a board that keeps asking to run again without time moving on into a
        // test failure instead of a hang.
        for (int guard = 0; guard < 1'000'000; ++guard) {
            ExecutorOutput out;
            const double due = board_.run(now_, out);
            record(out);
            if (due > end) {
                now_ = end;
                return;
            }
            // A due time at or before the present must not move the clock backwards, or the
            // recorded times would no longer be in order.
            now_ = std::max(now_, due);
        }
        FAIL() << "executor never went idle";
    }
    void run_for(double seconds) { run_until(now_ + seconds); }

    std::vector<std::string> report_names() const
    {
        std::vector<std::string> names;
        for (const auto& r : reports_) {
            names.push_back(r.what);
        }
        return names;
    }
    // Gives -1.0 when the report never went out, a value no real report can have because the clock
    // starts at 0.
    double first_time_of(const std::string& what) const
    {
        for (const auto& r : reports_) {
            if (r.what == what) {
                return r.t;
            }
        }
        return -1.0;
    }
    int count_of(const std::string& what) const
    {
        return static_cast<int>(
            std::count_if(reports_.begin(), reports_.end(),
                          [&](const TimedReport& r) { return r.what == what; }));
    }
    // An empty note means the line was accepted, so a line that never reached the log needs its
    // own marker. When the same text was sent twice, the first entry wins.
    std::string note_of(const std::string& line) const
    {
        for (const auto& e : log_) {
            if (e.line == line) {
                return e.note;
            }
        }
        return "<not logged>";
    }

    BoardExecutor& board() { return board_; }
    ConfigStore& store() { return store_; }
    double now() const { return now_; }
    std::vector<std::pair<double, std::string>> replies;
    std::vector<TimedReport> reports_;

private:
    // Stamps everything with now_, so it has to be called before run_until moves the clock on.
    // Output that a test collects itself, as from power_off, does not pass through here and is
    // missing from the counts.
    void record(const ExecutorOutput& out)
    {
        for (const auto& e : out.hid) {
            std::string what;
            switch (e.kind) {
            case HidEvent::Kind::Key:
                what = e.key + (e.down ? "+" : "-");
                break;
            case HidEvent::Kind::Button:
                what = std::string(1, e.button) + (e.down ? "+" : "-");
                break;
            case HidEvent::Kind::Wheel:
                what = "wheel " + std::to_string(e.a);
                break;
            case HidEvent::Kind::Move:
                what = "move " + std::to_string(e.a) + " " + std::to_string(e.b);
                break;
            }
            reports_.push_back({now_, what});
        }
        for (const auto& r : out.replies) {
            replies.emplace_back(now_, r);
        }
        log_.insert(log_.end(), out.log.begin(), out.log.end());
    }

    // Members are initialised in the order of declaration: store_ reads options_, and board_ is
    // built from both, so these three must stay in this order.
    EmulatorOptions options_;
    ConfigStore store_;
    BoardExecutor board_;
    double now_ = 0.0;
    std::vector<LoggedLine> log_;
};

TEST(BoardExecutorTiming, ReportsArePacedAndWaitsHoldTheQueue)
{
    EmulatorOptions o;
    o.report_interval_ms = 2.0;
    SteppedBoard b(o);
    // The wheel line exceeds one report's range and is split: -127 - 127 - 46 = -300. The last
    // line repeats a move of (5, -1) three times, which puts the pointer at (15, -3).
    b.send({"KP|a", "WT|100", "MC|L", "WH|-300", "MB|5|-1|3"});
    b.run_for(1.0);

    const std::vector<std::string> expected = {"a+",         "a-",         "L+",        "L-",
                                               "wheel -127", "wheel -127", "wheel -46", "move 5 -1",
                                               "move 5 -1",  "move 5 -1"};
    EXPECT_EQ(b.report_names(), expected);
    // One report per interval: the tap's release one interval after its press.
    EXPECT_NEAR(b.first_time_of("a-") - b.first_time_of("a+"), 0.002, 1e-9);
    // The wait starts once the release is out and holds everything behind it.
    EXPECT_NEAR(b.first_time_of("L+") - b.first_time_of("a-"), 0.100, 1e-9);
    // Checks the spacing across the whole sequence, including between reports of different lines.
    // The 1e-9 allows for rounding in the summed times.
    for (std::size_t i = 1; i < b.reports_.size(); ++i) {
        EXPECT_GE(b.reports_[i].t - b.reports_[i - 1].t, 0.002 - 1e-9) << "report " << i;
    }
    EXPECT_EQ(b.board().pointer_x(), 15);
    EXPECT_EQ(b.board().pointer_y(), -3);
}

TEST(BoardExecutorTiming, SyncIsAnsweredOnlyAfterEarlierLinesRan)
{
    SteppedBoard b;
    b.send({"KD|a", "WT|250", "KU|a", "SYNC|0000002A"});
    // 0.2 s lies inside the 250 ms wait, so a reply by now would mean that SYNC had overtaken the
    // lines queued before it.
    b.run_for(0.2);
    EXPECT_TRUE(b.replies.empty()) << "answered during the wait";
    b.run_for(1.0);
    ASSERT_EQ(b.replies.size(), 1u);
    EXPECT_EQ(b.replies[0].second, "OK|SYNC|0000002A");
    EXPECT_GE(b.replies[0].first, b.first_time_of("a-"));
    EXPECT_TRUE(b.board().held_keys().empty());
}

TEST(BoardExecutorTiming, UnknownAndMalformedLinesDoNotDisturbLaterOnes)
{
    SteppedBoard b;
    // Only the last two lines are valid. If a rejected line pressed a key, moved the pointer or
    // held the queue, it would show up as an extra report or a missing reply. In "KD\xff|a" the
    // hex escape ends at the bar, which is not a hex digit, so the command name holds one stray
    // byte.
    b.send({"HELLO", "KD|menu", "KD|", "WT|-5", "WT|abc", "MV|128|0", "MV|1", "MC|X", "KD\xff|a",
            "MB|1|1|11", "RA|now", "KD|a", "SYNC"});
    b.run_for(1.0);
    EXPECT_EQ(b.report_names(), std::vector<std::string>{"a+"});
    ASSERT_EQ(b.replies.size(), 1u);
    EXPECT_EQ(b.replies[0].second, "OK|SYNC");
    EXPECT_EQ(b.note_of("HELLO"), "unknown command");
    EXPECT_EQ(b.note_of("KD|menu"), "unknown key");
    EXPECT_EQ(b.note_of("MV|128|0"), "bad move");
    EXPECT_EQ(b.note_of("KD|a"), "");
}

TEST(BoardExecutorState, HeldKeysAndButtonsFollowTheLines)
{
    SteppedBoard b;
    // Covers the no-change cases: shift is pressed twice, "a" is released without being down, and
    // "page up" is tapped while already held. Shift and the right button are left down for the RA
    // step.
    b.send({"KD|shift", "KD|page up", "KD|shift", "MD|R", "KU|a", "KP|page up"});
    b.run_for(0.5);
    EXPECT_EQ(b.board().held_keys(), std::set<std::string>{"shift"});
    EXPECT_EQ(b.board().held_buttons(), std::set<char>{'R'});
    // A repeated press changes nothing on the wire; a tap of a held key releases it.
    EXPECT_EQ(b.count_of("shift+"), 1);
    EXPECT_EQ(b.count_of("page up-"), 1);
    EXPECT_EQ(b.count_of("a-"), 0);

    b.send({"RA"});
    b.run_for(0.5);
    EXPECT_TRUE(b.board().held_keys().empty());
    EXPECT_TRUE(b.board().held_buttons().empty());
    EXPECT_EQ(b.count_of("shift-"), 1);
    EXPECT_EQ(b.count_of("R-"), 1);
}

TEST(BoardExecutorState, FeatureTokensGateTheirCommands)
{
    struct Case {
        std::string line;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"MB|1|0|2", "FAST"}, {"CBEGIN", "CDIRECT"}, {"JSTART|3|5", "JIGGLE"},
        {"RCLR", "RLOOP"},    {"GETCFG", "STORE"},   {"SETCFG|0", "STORE"},
    };
    // Each case uses two fresh boards, so a loop, jiggle or transfer begun by one line cannot
    // affect the next. The first board has a token list without the needed token; the second has
    // nothing but that token, which shows it is enough by itself.
    for (const auto& c : cases) {
        EmulatorOptions without;
        without.feature_tokens = "SYNC";
        SteppedBoard off(without);
        off.send({c.line});
        off.run_for(0.1);
        EXPECT_EQ(off.note_of(c.line), "unknown command") << c.line;
        EXPECT_TRUE(off.replies.empty()) << c.line;

        EmulatorOptions with;
        with.feature_tokens = c.token;
        SteppedBoard on(with);
        on.send({c.line});
        on.run_for(0.1);
        EXPECT_EQ(on.note_of(c.line), "") << c.line;
    }
}

TEST(BoardExecutorState, SyncIdIsEchoedOnlyByBoardsThatKnowIds)
{
    struct Case {
        std::string tokens;
        bool errors;
        std::string reply;
    };
    // The two settings are independent: the SYNCID token decides whether the id is echoed, and the
    // error switch picks OK or ERR. The row with no tokens shows that SYNC itself is not gated.
    const std::vector<Case> cases = {
        {"SYNCID", false, "OK|SYNC|0000BEEF"},
        {"SYNCID", true, "ERR|SYNC|0000BEEF"},
        {"SYNC", false, "OK|SYNC"}, // the application ignores this one and times out
        {"", true, "ERR|SYNC"},
    };
    for (const auto& c : cases) {
        EmulatorOptions o;
        o.feature_tokens = c.tokens;
        SteppedBoard b(o);
        b.board().set_error_replies(c.errors);
        b.send({"SYNC|0000BEEF"});
        b.run_for(0.1);
        ASSERT_EQ(b.replies.size(), 1u) << c.tokens;
        EXPECT_EQ(b.replies[0].second, c.reply) << c.tokens;
    }
}

// Wraps a cycle in the lines that load and start it: {"KP|x", "WT|500"} becomes RCLR, RACT|KP|x,
// RACT|WT|500, RSTART. The leading RCLR matters when a board is loaded twice, since it also lifts
// the refusal left by an earlier bad line.
std::vector<std::string> loop_load(const std::vector<std::string>& cycle)
{
    std::vector<std::string> lines = {"RCLR"};
    for (const auto& l : cycle) {
        lines.push_back("RACT|" + l);
    }
    lines.push_back("RSTART");
    return lines;
}

TEST(BoardExecutorLoop, FinishCycleStopCompletesTheCycleAndAnswersWithTheId)
{
    SteppedBoard b;
    b.send(loop_load({"KD|ctrl", "KP|c", "WT|100", "KU|ctrl", "WT|50"}));
    b.run_for(0.35); // two full cycles (0.152 s each) and the start of the third
    EXPECT_TRUE(b.board().repeat_loop_running());
    EXPECT_EQ(b.count_of("c+"), 3);
    EXPECT_EQ(b.board().held_keys(), std::set<std::string>{"ctrl"}) << "mid-cycle";

    // The third cycle began at 0.304 s and ends at about 0.456 s. The stop arrives at 0.35 s, so
    // there must be no answer by 0.37 s, and the cycle still has to release ctrl before the reply.
    b.send({"RSTOPC|0000000A"});
    b.run_for(0.02);
    EXPECT_TRUE(b.replies.empty()) << "answered before the cycle ended";
    b.run_for(1.0);
    ASSERT_EQ(b.replies.size(), 1u);
    EXPECT_EQ(b.replies[0].second, "OK|RSTOPC|0000000A");
    EXPECT_FALSE(b.board().repeat_loop_running());
    EXPECT_TRUE(b.board().held_keys().empty()) << "cycle cut short";
    // Still three, so the stop let the current cycle finish without starting a fourth.
    EXPECT_EQ(b.count_of("c+"), 3);
    EXPECT_EQ(b.count_of("ctrl+"), b.count_of("ctrl-"));
}

TEST(BoardExecutorLoop, ImmediateStopAbandonsTheWaitButNotAHalfTap)
{
    EmulatorOptions o;
    // A 5 ms interval leaves a gap between the press at 0 and its release at 5 ms, wide enough for
    // the stop to land at 1 ms, in the middle of the tap.
    o.report_interval_ms = 5.0;
    SteppedBoard b(o);
    b.send(loop_load({"KP|x", "WT|1000"}));
    b.run_for(0.001); // the press is out, its release is waiting for the next report slot
    EXPECT_EQ(b.board().held_keys(), std::set<std::string>{"x"});
    b.send({"RSTOP", "SYNC"});
    b.run_for(0.05);
    EXPECT_FALSE(b.board().repeat_loop_running());
    EXPECT_TRUE(b.board().held_keys().empty());
    ASSERT_EQ(b.replies.size(), 1u);
    EXPECT_LT(b.replies[0].first, 0.05) << "the loop's long wait held the stop up";
    EXPECT_GE(b.replies[0].first, b.first_time_of("x-"))
        << "SYNC was answered while the tap in hand still held its key";
    // Longer than the loop's one-second wait, so a loop that was still alive would have tapped x
    // again.
    b.run_for(2.0);
    EXPECT_EQ(b.count_of("x+"), 1);
}

TEST(BoardExecutorLoop, CapacityIsFortyLines)
{
    for (const std::size_t n : {std::size_t{40}, std::size_t{41}}) {
        SteppedBoard b;
        // The tap is the last line of the cycle, so seeing z pressed proves that the buffer ran to
        // its end. The zero waits fill the other places without taking time. With 41 lines the
        // loop must not start at all, rather than run a shortened cycle.
        std::vector<std::string> cycle(n - 1, "WT|0");
        cycle.push_back("KP|z");
        b.send(loop_load(cycle));
        b.run_for(0.1);
        EXPECT_EQ(b.board().repeat_loop_running(), n == 40) << n << " lines";
        EXPECT_EQ(b.count_of("z+") > 0, n == 40) << n << " lines";
    }
}

TEST(BoardExecutorLoop, RefusedLineSpoilsTheBufferUntilCleared)
{
    SteppedBoard b;
    // RSTART is not accepted as a line inside a loop. Its refusal must also block the real RSTART
    // at the end, even though the lines around it were fine.
    b.send(loop_load({"KD|a", "RSTART", "KU|a"}));
    b.run_for(0.1);
    EXPECT_FALSE(b.board().repeat_loop_running()) << "would loop a press without its release";
    EXPECT_TRUE(b.board().held_keys().empty());

    // The same board is used again: the RCLR that loop_load puts first is what makes the second
    // load work.
    b.send(loop_load({"KD|a", "KU|a"}));
    b.run_for(0.1);
    EXPECT_TRUE(b.board().repeat_loop_running());
}

TEST(BoardExecutorLoop, StopAfterCycleOfAnIdleLoopIsAnsweredAtOnce)
{
    SteppedBoard b;
    b.send({"RSTOPC|00000001"});
    b.run_for(0.01);
    ASSERT_EQ(b.replies.size(), 1u);
    EXPECT_EQ(b.replies[0].second, "OK|RSTOPC|00000001");

    // With errors on, the board gives up on the cycle but still stops typing.
    SteppedBoard e;
    // The switch changes more than the reply's prefix: the loop is stopped at once instead of
    // being left to finish its cycle.
    e.board().set_error_replies(true);
    e.send(loop_load({"KP|q", "WT|20"}));
    e.run_for(0.05);
    e.send({"RSTOPC|00000002"});
    e.run_for(0.01);
    ASSERT_EQ(e.replies.size(), 1u);
    EXPECT_EQ(e.replies[0].second, "ERR|RSTOPC|00000002");
    EXPECT_FALSE(e.board().repeat_loop_running());
}

TEST(BoardExecutorLoop, QueueLinesRunBesideTheLoop)
{
    SteppedBoard b;
    b.send(loop_load({"KP|x", "WT|500"}));
    b.send({"KP|y", "SYNC"});
    // 50 ms is far less than the loop's 500 ms wait, so y and the reply can only have come while
    // that wait was still running.
    b.run_for(0.05);
    EXPECT_EQ(b.count_of("y+"), 1);
    ASSERT_EQ(b.replies.size(), 1u) << "a loop wait must not hold the line queue";
}

TEST(BoardExecutorJiggle, MovesBackAndForthAndEndsWhereItBegan)
{
    SteppedBoard b;
    b.send({"JSTART|3|5"});
    b.run_for(0.0123); // moves at 0, 5 and 10 ms: +3, -3, +3
    EXPECT_TRUE(b.board().jiggle_running());
    EXPECT_EQ(b.count_of("move 3 0"), 2);
    EXPECT_EQ(b.count_of("move -3 0"), 1);
    EXPECT_EQ(b.board().pointer_x(), 3);

    // A malformed start leaves the running jiggle and its rhythm alone.
    b.send({"JSTART|0|5"});
    // The next move is due at 15 ms, and the two checks sit just before and after it. Had the
    // malformed line restarted the rhythm at 12.3 ms, the move would have come later than 15.1 ms.
    b.run_until(0.0149);
    EXPECT_EQ(b.count_of("move -3 0"), 1);
    b.run_until(0.0151);
    EXPECT_EQ(b.count_of("move -3 0"), 2);

    // A restart with a wider swing first comes back to where the pointer began.
    b.run_until(0.021); // +3 went out at 20 ms
    EXPECT_EQ(b.board().pointer_x(), 3);
    b.send({"JSTART|5|5"});
    // From 3, the restart first sends -3 to get back to 0, then swings +5, -5, +5, which leaves
    // the pointer at 5. Without the first step the new swing would be centred away from the
    // starting point.
    b.run_until(0.0335);
    EXPECT_EQ(b.count_of("move -3 0"), 3);
    EXPECT_EQ(b.count_of("move 5 0"), 2);
    EXPECT_EQ(b.board().pointer_x(), 5);

    // Stopping in mid-swing must send the return move too, so the pointer goes from 5 back to 0.
    b.send({"JSTOP"});
    b.run_for(0.1);
    EXPECT_FALSE(b.board().jiggle_running());
    EXPECT_EQ(b.board().pointer_x(), 0);
    EXPECT_EQ(b.board().pointer_y(), 0);
}

TEST(BoardExecutorStore, TransfersAreCheckedBeforeAnythingIsStored)
{
    struct Case {
        std::vector<std::string> lines;
        std::string reply;
        std::optional<std::string> stored;
    };
    // The declared length has to match the joined data exactly: 3 + 3 = 6 is stored, while 7 and 4
    // are refused. 99999 is over the capacity of 1000 set below, however little data follows. A
    // length of 0 erases the store, and data without a SETCFG gets no reply.
    const std::vector<Case> cases = {
        {{"SETCFG|6", "CFGDATA|abc", "CFGDATA|def", "CFGEND"}, "CFGOK", "abcdef"},
        {{"SETCFG|7", "CFGDATA|abc", "CFGDATA|def", "CFGEND"}, "CFGERR|length mismatch", "old"},
        {{"SETCFG|4", "CFGDATA|abc", "CFGDATA|def", "CFGEND"}, "CFGERR|length mismatch", "old"},
        {{"SETCFG|x", "CFGDATA|abc", "CFGEND"}, "CFGERR|bad length", "old"},
        {{"SETCFG|99999", "CFGDATA|abc", "CFGEND"}, "CFGERR|too large", "old"},
        {{"SETCFG|0", "CFGEND"}, "CFGOK", std::nullopt},
        {{"CFGDATA|abc", "CFGEND"}, "", "old"},
    };
    for (const auto& c : cases) {
        EmulatorOptions o;
        o.store_capacity = 1000;
        SteppedBoard b(o);
        std::string error;
        // Starts with known content, so that a refused transfer can be seen to leave it untouched.
        ASSERT_TRUE(b.store().set("old", error));
        b.send(c.lines);
        b.run_for(0.1);
        std::vector<std::string> expected;
        if (!c.reply.empty()) {
            expected.push_back(c.reply);
        }
        std::vector<std::string> got;
        for (const auto& r : b.replies) {
            got.push_back(r.second);
        }
        // Comparing the whole list also catches a second reply to the same transfer, for example
        // one for the bad SETCFG and another for its CFGEND.
        EXPECT_EQ(got, expected) << c.lines[0];
        EXPECT_EQ(b.store().payload(), c.stored) << c.lines[0];
    }
}

TEST(BoardExecutorStore, ReadAnswersInChunksOrOneLine)
{
    EmulatorOptions o;
    o.config_chunk = 4;
    SteppedBoard chunked(o);
    std::string error;
    // send() only queues the line and nothing is read until run_for, so the payload stored on the
    // next line is what gets answered.
    chunked.send({"GETCFG"});
    ASSERT_TRUE(chunked.store().set("ABCDEFGHIJ", error));
    chunked.run_for(0.1);
    std::vector<std::string> got;
    for (const auto& r : chunked.replies) {
        got.push_back(r.second);
    }
    // Ten characters in chunks of four give 4 + 4 + 2, and CFGEND marks the end because the chunks
    // carry no total length.
    EXPECT_EQ(got,
              (std::vector<std::string>{"CFGDATA|ABCD", "CFGDATA|EFGH", "CFGDATA|IJ", "CFGEND"}));

    o.config_single_line = true;
    SteppedBoard single(o);
    // The empty transfer between the two reads erases the store, so the second read finds nothing.
    // Its own reply is the middle one of the three.
    single.send({"GETCFG", "SETCFG|0", "CFGEND", "GETCFG"});
    ASSERT_TRUE(single.store().set("ABCDEFGHIJ", error));
    single.run_for(0.1);
    ASSERT_EQ(single.replies.size(), 3u);
    EXPECT_EQ(single.replies[0].second, "CFG|ABCDEFGHIJ");
    EXPECT_EQ(single.replies[2].second, "CFGNONE");
}

TEST(BoardExecutorPower, PowerOffReleasesEverythingAndForgetsTheQueue)
{
    SteppedBoard b;
    b.send(loop_load({"KP|x", "WT|10"}));
    // The power cut has to deal with a held key, a held button, a running loop, a running jiggle
    // and a queue stopped at a wait with "b" still behind it.
    b.send({"KD|a", "MD|L", "JSTART|3|5", "WT|100", "KD|b"});
    b.run_for(0.01);
    ExecutorOutput out;
    b.board().power_off(b.now(), out);
    EXPECT_TRUE(b.board().held_keys().empty());
    EXPECT_TRUE(b.board().held_buttons().empty());
    EXPECT_FALSE(b.board().repeat_loop_running());
    EXPECT_FALSE(b.board().jiggle_running());
    // A set, because the order of the releases does not matter here. The x of the loop must not
    // appear, as its tap is already over by 10 ms.
    std::set<std::string> released;
    for (const auto& e : out.hid) {
        EXPECT_FALSE(e.down);
        released.insert(e.kind == HidEvent::Kind::Key ? e.key : std::string(1, e.button));
    }
    EXPECT_EQ(released, (std::set<std::string>{"a", "L"}));
    // Runs well past the 100 ms wait, so that "b" would have been pressed had the queue been kept.
    b.run_for(1.0);
    EXPECT_EQ(b.count_of("b+"), 0) << "a queued line survived the power cut";
}

} // namespace
} // namespace qs::emu
