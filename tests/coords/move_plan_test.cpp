// Relative move plans for absolute positioning: how a distance is cut into reports, how a plan
// becomes command lines, and the blind homed move's two plans. The lines are also carried out by
// the board's own executor, so a plan that the board would refuse or that lands elsewhere fails.

#include "device/device_features.h"
#include "device/move_plan.h"

#include "board_emulator/board_emulator.h"
#include "board_emulator/board_executor.h"
#include "board_emulator/config_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qs::device {
namespace {

using Lines = std::vector<std::string>;

MovePlan repeated(MoveStep step, int count)
{
    return MovePlan(static_cast<std::size_t>(count), step);
}

// Takes `a` by value because the result is built in it; the caller's plan stays unchanged.
MovePlan concat(MovePlan a, const MovePlan& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds up in long long so that a long plan cannot overflow on the way; the total itself has to fit
// an int.
MoveStep sum_of(const MovePlan& plan)
{
    long long x = 0;
    long long y = 0;
    for (const MoveStep& s : plan) {
        x += s.dx;
        y += s.dy;
    }
    return {static_cast<int>(x), static_cast<int>(y)};
}

// Puts the tokens into an identity line as a board would send it, so the tests use the same parser
// as a real connection.
DeviceFeatures features(const char* tokens)
{
    return DeviceFeatures::parse(std::string("QUILLSTREAM|R|") + tokens);
}

// Makes a failed comparison readable, for instance "(127,4)(127,4)(46,2)".
std::string describe(const MovePlan& plan)
{
    std::string out;
    for (const MoveStep& s : plan) {
        out += "(" + std::to_string(s.dx) + "," + std::to_string(s.dy) + ")";
    }
    return out;
}

// Each step is worked out from the distance still left, not from the original one. For 300, 10 the
// short axis gets 10 * 127 / 300 = 4.23 -> 4, then 6 * 127 / 173 = 4.40 -> 4, and the last step
// takes the remaining 46, 2. With max_step raised to 1, the distance 3, -2 gives 2 / 3 -> 1, then
// 1 / 2 -> 0, which is lifted to 1 because the short axis still has distance left.
TEST(MovePlan, PlansForKnownDistances)
{
    struct Case {
        const char* what;
        int dx, dy, max_step;
        MovePlan expected;
    };
    const Case cases[] = {
        {"the short axis advances in proportion", 300, 10, 127, {{127, 4}, {127, 4}, {46, 2}}},
        {"a short axis that rounds to 0 still moves", 1000, 1, 127,
         concat(concat({{127, 1}}, repeated({127, 0}, 6)), {{111, 0}})},
        {"the same, mirrored", -1000, -1, 127,
         concat(concat({{-127, -1}}, repeated({-127, 0}, 6)), {{-111, 0}})},
        // 5 * 127 / 254 = 2.5 goes to 2; rounding halves up would give 3 first.
        {"halves round to even", 254, 5, 127, {{127, 2}, {127, 3}}},
        {"halves round to even below zero", -254, -5, 127, {{-127, -2}, {-127, -3}}},
        {"1.5 rounds up to the even 2", 254, 3, 127, {{127, 2}, {127, 1}}},
        {"a distance that fits is one step", -5, 3, 127, {{-5, 3}}},
        {"nothing to do", 0, 0, 127, {}},
        {"a finer pass", 30, -7, 12, {{12, -3}, {12, -3}, {6, -1}}},
        {"max_step above 127 is held at 127", 300, 0, 500, {{127, 0}, {127, 0}, {46, 0}}},
        {"max_step below 1 is raised to 1", 3, -2, 0, {{1, -1}, {1, -1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MovePlan plan = build_move_plan(c.dx, c.dy, c.max_step);
        EXPECT_EQ(plan, c.expected) << describe(plan);
    }
}

// A plan holds at most 96 steps, so 20000 is not reached: 96 * 127 = 12192. The caller gets a
// shortened plan and no error.
TEST(MovePlan, ALongDistanceStopsAfterTheLastStepOfAPlan)
{
    const MovePlan plan = build_move_plan(20000, 0, 127);
    ASSERT_EQ(plan.size(), 96u);
    EXPECT_EQ(sum_of(plan), (MoveStep{12192, 0}));
    EXPECT_EQ(plan, repeated({127, 0}, 96));

    // The extremes of int neither overflow nor produce steps out of range.
    for (const int v : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        // INT_MIN has no positive counterpart in int, so taking its absolute value there would
        // overflow. With both axes equal, every step is full size on both.
        SCOPED_TRACE(v);
        const MovePlan far = build_move_plan(v, v, 127);
        ASSERT_EQ(far.size(), 96u);
        const int step = v < 0 ? -127 : 127;
        EXPECT_EQ(far.front(), (MoveStep{step, step}));
        EXPECT_EQ(far.back(), (MoveStep{step, step}));
    }
}

// Checks the rules of a plan on random distances instead of known results. The generator has a
// fixed seed, so a failing case comes back on the next run with the same standard library.
TEST(MovePlan, EveryStepIsAValidReportAndThePlanAddsUpToTheDistance)
{
    std::mt19937 rng(20260501);
    std::uniform_int_distribution<int> distance(-6000, 6000);
    std::uniform_int_distribution<int> max_step(1, 127);
    for (int i = 0; i < 3000; ++i) {
        // The changing divisors mix short distances in with the long ones and vary the ratio
        // between the axes.
        const int dx = distance(rng) / (i % 7 + 1);
        const int dy = distance(rng) / (i % 5 + 1);
        // Every third round uses the full report size; the others draw a limit, and a small one
        // makes the 96-step cut-off come into play.
        const int limit = i % 3 == 0 ? 127 : max_step(rng);
        SCOPED_TRACE(::testing::Message() << dx << "," << dy << " at " << limit);
        const MovePlan plan = build_move_plan(dx, dy, limit);
        long long rx = dx;
        long long ry = dy;
        for (const MoveStep& s : plan) {
            // A step of 0, 0 would use up a report without getting any closer.
            ASSERT_TRUE(s.dx != 0 || s.dy != 0);
            ASSERT_LE(std::abs(s.dx), limit);
            ASSERT_LE(std::abs(s.dy), limit);
            // Never away from the target, never past it.
            ASSERT_TRUE(s.dx == 0 || (s.dx > 0) == (rx > 0));
            // Compares with the distance still left, not with the original one, so an overshoot
            // that is corrected by a later step fails too.
            ASSERT_TRUE(s.dy == 0 || (s.dy > 0) == (ry > 0));
            ASSERT_LE(std::abs(s.dx), std::abs(rx));
            ASSERT_LE(std::abs(s.dy), std::abs(ry));
            rx -= s.dx;
            ry -= s.dy;
        }
        // Below the cut-off the number of steps is the longer distance divided by the limit,
        // rounded up: 300 at 127 gives (300 + 126) / 127 = 3. Above it the plan is exactly 96
        // steps long and a remainder is left over.
        const long long longest = std::max(std::llabs(dx), std::llabs(dy));
        if (longest <= 96LL * limit) {
            EXPECT_EQ(rx, 0);
            EXPECT_EQ(ry, 0);
            // The longer axis sets the pace: as few steps as its distance allows.
            EXPECT_EQ(static_cast<long long>(plan.size()), (longest + limit - 1) / limit);
        } else {
            EXPECT_EQ(plan.size(), 96u);
        }
    }
}

// A burst line carries dx, dy and a repeat count of at most 10, so 25 equal steps become 10 + 10 +
// 5. A leftover of one is sent as a plain move. Boards without FAST get one line per step.
TEST(MovePlan, PlanLinesBurstRunsOfEqualStepsOnFastBoards)
{
    const DeviceFeatures fast = features("FAST SYNC");
    const DeviceFeatures plain = features("SYNC");
    struct Case {
        const char* what;
        MovePlan plan;
        Lines fast_lines;
        Lines plain_lines;
    };
    const Case cases[] = {
        {"runs are cut at ten",
         repeated({127, 0}, 25),
         {"MB|127|0|10", "MB|127|0|10", "MB|127|0|5"},
         Lines(25, "MV|127|0")},
        {"a run of one stays a single move",
         {{127, 4}, {127, 4}, {46, 2}},
         {"MB|127|4|2", "MV|46|2"},
         {"MV|127|4", "MV|127|4", "MV|46|2"}},
        {"eleven equal steps end in a single move",
         repeated({-3, 1}, 11),
         {"MB|-3|1|10", "MV|-3|1"},
         Lines(11, "MV|-3|1")},
        {"equal steps that are not neighbours are not merged",
         {{1, 0}, {2, 0}, {1, 0}},
         {"MV|1|0", "MV|2|0", "MV|1|0"},
         {"MV|1|0", "MV|2|0", "MV|1|0"}},
        {"an empty plan has no lines", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(move_plan_lines(c.plan, fast), c.fast_lines);
        EXPECT_EQ(move_plan_lines(c.plan, plain), c.plain_lines);
    }
}

// CBEGIN is added only when there is something to send; an empty plan must not open a section that
// has no moves in it.
TEST(MovePlan, SentPlansOpenACoordinateSectionOnDirectBoards)
{
    const MovePlan plan = {{5, 5}, {5, 5}};
    EXPECT_EQ(move_plan_send_lines(plan, features("FAST CDIRECT")), (Lines{"CBEGIN", "MB|5|5|2"}));
    EXPECT_EQ(move_plan_send_lines(plan, features("FAST")), (Lines{"MB|5|5|2"}));
    EXPECT_TRUE(move_plan_send_lines({}, features("FAST CDIRECT")).empty());
}

// The push is an ordinary plan with negative distances: 4352 / 127 rounds up to 35 steps. The
// short axis alternates because it is recomputed each time: 2416 * 127 / 4352 = 70.50 -> 71, then
// 2345 * 127 / 4225 = 70.49 -> 70. The second plan starts from the corner, so 200, 150 is the full
// distance: 150 * 127 / 200 = 95.25 -> 95, then 73, 55.
TEST(HomedMovePlan, PushIntoTheCornerThenMoveToTheTarget)
{
    const HomedMovePlan plan = build_homed_move_plan(4352, 2416, 200, 150);
    ASSERT_EQ(plan.home_steps.size(), 35u);
    EXPECT_EQ(plan.home_steps[0], (MoveStep{-127, -71}));
    EXPECT_EQ(plan.home_steps[1], (MoveStep{-127, -70}));
    EXPECT_EQ(plan.home_steps[2], (MoveStep{-127, -71}));
    EXPECT_EQ(sum_of(plan.home_steps), (MoveStep{-4352, -2416}));
    EXPECT_EQ(plan.target_steps, (MovePlan{{127, 95}, {73, 55}}));

    // A homed move to the corner itself has no second plan.
    EXPECT_TRUE(build_homed_move_plan(300, 300, 0, 0).target_steps.empty());
}

// The wait follows the push even when there is no second plan, and a settle time of 0 becomes the
// default of 24. Two empty plans give no lines at all, neither a wait nor a CBEGIN.
TEST(HomedMovePlan, LinesWaitBetweenThePushAndTheMove)
{
    const MovePlan home = {{-127, -127}, {-127, -127}, {-46, -30}};
    const MovePlan target = {{10, 20}};
    EXPECT_EQ(homed_move_plan_lines(home, target, 0, features("FAST CDIRECT")),
              (Lines{"CBEGIN", "MB|-127|-127|2", "MV|-46|-30", "WT|24", "MV|10|20"}));
    EXPECT_EQ(homed_move_plan_lines(home, {}, 40, features("")),
              (Lines{"MV|-127|-127", "MV|-127|-127", "MV|-46|-30", "WT|40"}));
    EXPECT_TRUE(homed_move_plan_lines({}, {}, 24, features("CDIRECT")).empty());

    struct Settle {
        int asked, used;
    };
    // Zero and negative values mean the default of 24; other values are held between 16 and 80.
    for (const Settle s : {Settle{0, 24}, Settle{-5, 24}, Settle{10, 16}, Settle{16, 16},
                           Settle{50, 50}, Settle{80, 80}, Settle{200, 80}}) {
        SCOPED_TRACE(s.asked);
        EXPECT_EQ(homed_settle_ms(s.asked), s.used);
    }
}

// The plain time is 1.7 + 0.016 per step and the homed one 1.8 + 0.02 per step, both held between
// 3.25 and 5.0 seconds. For 150 steps that is 1.7 + 2.4 = 4.1 and 1.8 + 3.0 = 4.8.
TEST(MovePlan, SyncTimeOutsGrowWithThePlanWithinTheirLimits)
{
    struct Case {
        std::size_t steps;
        double plain, homed;
    };
    const Case cases[] = {
        {0, 3.25, 3.25},   // counted as one step
        {96, 3.25, 3.72},  // 1.7 + 1.536 is below the floor; 1.8 + 1.92 is not
        {150, 4.1, 4.8},   // in between: grows with the plan
        {192, 4.772, 5.0}, // the homed ceiling
        {1000, 5.0, 5.0},  // both ceilings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        EXPECT_NEAR(move_plan_sync_timeout(c.steps), c.plain, 1e-9);
        EXPECT_NEAR(homed_move_plan_sync_timeout(c.steps), c.homed, 1e-9);
    }
}

// Carries lines out on the board's executor with an unpaced report rate.
class BoardRun {
public:
    // store_ is declared before board_ and so is constructed first, which board_ needs because it
    // is given the store. options is static and touches no member that does not exist yet.
    explicit BoardRun(const char* tokens) : store_({}, 4096), board_(options(tokens), store_) {}

    // Reads the features from the identity line the board itself reports, so the lines are built
    // for exactly what this board claims to support.
    DeviceFeatures board_features() const { return DeviceFeatures::parse(board_.identity_line()); }

    // Runs every line; answers the notes of lines the board did nothing with.
    Lines run(const Lines& lines)
    {
        // Queues all lines before the executor runs for the first time.
        for (const auto& l : lines) {
            board_.push_line(l);
        }
        Lines refused;
        // A simulated clock: time jumps straight to the next due moment, so waits such as WT cost
        // no real time.
        double now = 0.0;
        // Bounds the loop, so an executor that never reports idle fails the test instead of
        // hanging it.
        for (int guard = 0; guard < 100000; ++guard) {
            emu::ExecutorOutput out;
            const double due = board_.run(now, out);
            for (const auto& entry : out.log) {
                if (!entry.note.empty()) {
                    refused.push_back(entry.line + ": " + entry.note);
                }
            }
            if (due == emu::BoardExecutor::kIdle) {
                return refused;
            }
            // Keeps the clock from running backwards if the executor names a moment that has
            // already passed.
            now = std::max(now, due);
        }
        ADD_FAILURE() << "the board never went idle";
        return refused;
    }

    MoveStep pointer() const { return {board_.pointer_x(), board_.pointer_y()}; }

private:
    static emu::EmulatorOptions options(const char* tokens)
    {
        emu::EmulatorOptions o;
        o.feature_tokens = tokens;
        o.report_interval_ms = 0.0;
        return o;
    }
    // Has to stay above board_, which is constructed with it.
    emu::ConfigStore store_;
    emu::BoardExecutor board_;
};

// The targets cover both signs, an axis that hardly moves and an axis of 0. 2540 is 20 * 127, so
// on the fast board it becomes two full bursts of ten. All of them stay below the 96-step limit,
// so the full distance must be reached.
TEST(MovePlan, TheBoardCarriesPlanLinesOutToTheRequestedDistance)
{
    struct Target {
        int dx, dy;
    };
    const Target targets[] = {{300, 10}, {-1000, 1}, {7, -2900}, {2540, 2540}, {-13, 0}};
    for (const char* tokens : {"SYNC FAST CDIRECT", "SYNC"}) {
        for (const Target t : targets) {
            SCOPED_TRACE(::testing::Message() << tokens << " to " << t.dx << "," << t.dy);
            BoardRun board(tokens);
            const MovePlan plan = build_move_plan(t.dx, t.dy, 127);
            // An empty list means that the board left no note on any line.
            EXPECT_EQ(board.run(move_plan_send_lines(plan, board.board_features())), Lines{});
            EXPECT_EQ(board.pointer(), (MoveStep{t.dx, t.dy}));
        }
    }

    // The emulated pointer only adds up movement and has no screen corner to stop at, so the push
    // counts in full: 200 - 1056 = -856 and 133 - 856 = -723.
    BoardRun homed("SYNC FAST CDIRECT");
    const HomedMovePlan plan = build_homed_move_plan(1056, 856, 200, 133);
    EXPECT_EQ(homed.run(homed_move_plan_lines(plan.home_steps, plan.target_steps, 24,
                                              homed.board_features())),
              Lines{});
    EXPECT_EQ(homed.pointer(), (MoveStep{200 - 1056, 133 - 856}));
}

} // namespace
} // namespace qs::device
