// Absolute pointer moves against a scripted board and a scripted cursor, with time stepped on a
// manual clock: the cursor watches, the acceleration guard, the plans as they are sent, steering,
// homed moves and their failures, all exact and instant.

#include "device/cursor_watch.h"
#include "device/mouse_acceleration_guard.h"
#include "device/pointer_mover.h"
#include "device/serial_device.h"
#include "fake_serial_port.h"
#include "scripted_desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace qs::device {
namespace {

using platform::MouseParams;
using platform::ScreenPoint;
using test::FakeEnumerator;
using test::FakeLink;
using test::FakeSerialPort;
using test::ScriptedDesktop;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Cursor watches

class CursorWatchTest : public ::testing::Test {
protected:
    // Binds the waiting functions to the scripted cursor and the manual clock. Their sleep only
    // moves the clock, so a wait ends at once and its length can be read off the clock afterwards.
    CursorWatch watch()
    {
        return CursorWatch{&desk, &clock, [this](double s) { clock.advance(s); }};
    }
    // A cursor that sits at `from` and then visits the given points at the given times (seconds
    // after the start).
    void script(ScreenPoint from, std::vector<std::pair<double, ScreenPoint>> moves)
    {
        // Times in moves count from this moment, so one table entry works wherever the clock
        // stands when its case begins.
        const double start = clock.now();
        // Captures by value, because the script runs long after this call has returned.
        desk.set_script([=](double t) -> std::optional<ScreenPoint> {
            ScreenPoint at = from;
            // The last point whose time has come wins, so moves must be in time order. The 1e-9
            // absorbs rounding from summed sleeps, so that a move due at 5 ms is not missed at
            // 4.9999999.
            for (const auto& [when, p] : moves) {
                if (t - start + 1e-9 >= when) {
                    at = p;
                }
            }
            return at;
        });
    }

    // Must stay declared before desk, which is built from it.
    platform::ManualClock clock{100.0};
    ScriptedDesktop desk{clock};
};

TEST_F(CursorWatchTest, WaitAfterPlanReturnsOnceThePointerRestsOrAtItsLimits)
{
    struct Case {
        const char* what;
        double max_wait;
        std::vector<std::pair<double, ScreenPoint>> moves;
        ScreenPoint expected;
        double expected_elapsed;
    };
    // A pointer that keeps moving every 2 ms for a long time.
    std::vector<std::pair<double, ScreenPoint>> restless;
    // 99 moves last 198 ms, well past the longest limit tested, so this pointer never comes to
    // rest.
    for (int i = 1; i < 100; ++i) {
        restless.push_back({i * 0.002, {10 + i, 10}});
    }
    // The times add up from the script: a move at 5 ms plus 8 ms of rest ends at 13, and one at 15
    // ends at 23, past the wait asked for. The restless pointer has made 27 moves of 2 ms when 55
    // ms are over, and 35 at 70 ms, which gives its expected x.
    const Case cases[] = {
        {"never moves: the wait is raised to 18 ms", 0.004, {}, {10, 10}, 0.018},
        {"moves once, then rests 8 ms", 0.016, {{0.005, {40, 10}}}, {40, 10}, 0.013},
        {"moved before the wait began", 0.016, {{0.0, {40, 12}}}, {40, 12}, 0.008},
        {"arrives late: the wait is pushed back", 0.016, {{0.015, {70, 10}}}, {70, 10}, 0.023},
        {"never rests: the hard limit of 55 ms", 0.016, restless, {10 + 27, 10}, 0.055},
        {"never rests, longer wait: max_wait + 20 ms", 0.05, restless, {10 + 35, 10}, 0.070},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script({10, 10}, c.moves);
        const double start = clock.now();
        const ScreenPoint got = wait_cursor_after_plan(watch(), 10, 10, c.max_wait);
        EXPECT_EQ(got, c.expected);
        EXPECT_NEAR(clock.now() - start, c.expected_elapsed, 0.0011);
    }
}

// With no position to read, the wait hands back the starting point it was given, after 10 ms
// raised to 18. The same point does not count as reached: an unreadable cursor never confirms a
// target.
TEST_F(CursorWatchTest, WaitAfterPlanSurvivesAnUnreadableCursor)
{
    desk.set_script([](double) { return std::nullopt; });
    const double start = clock.now();
    EXPECT_EQ(wait_cursor_after_plan(watch(), 3, 4, 0.01), (ScreenPoint{3, 4}));
    EXPECT_NEAR(clock.now() - start, 0.018, 0.0011);
    EXPECT_FALSE(cursor_within_target(watch(), 3, 4));
}

TEST_F(CursorWatchTest, ConfirmationNeedsEighteenStillMillisecondsOnTargetWithin55)
{
    struct Case {
        const char* what;
        ScreenPoint from;
        std::vector<std::pair<double, ScreenPoint>> moves;
        bool confirmed;
        double elapsed;
    };
    std::vector<std::pair<double, ScreenPoint>> jitter;  // one pixel back and forth: still
    std::vector<std::pair<double, ScreenPoint>> jumping; // two pixels every 10 ms: never still
    // Both paths stay within 2 pixels of the target all the time, so only their restlessness can
    // decide the result.
    for (int i = 1; i < 60; ++i) {
        jitter.push_back({i * 0.001, {200 + i % 2, 300}});
        jumping.push_back({i * 0.010, {200 - (i % 2) * 2, 300}});
    }
    // The tolerance holds for each axis, so (202, 298) passes with 2 pixels off on both while
    // (203, 300) fails. Arriving at 30 ms leaves time for the 18 still ones, 30 + 18 = 48, but
    // arriving at 40 would need 58 and the limit is 55.
    const Case cases[] = {
        {"resting 2 px off", {202, 298}, {}, true, 0.018},
        {"resting 3 px off", {203, 300}, {}, false, 0.055},
        {"one-pixel jitter", {200, 300}, jitter, true, 0.018},
        {"two-pixel jumps", {200, 300}, jumping, false, 0.055},
        {"arrives at 30 ms", {400, 300}, {{0.030, {200, 301}}}, true, 0.048},
        {"arrives at 40 ms: too late", {400, 300}, {{0.040, {200, 301}}}, false, 0.055},
        {"leaves at 10 ms", {200, 300}, {{0.010, {260, 300}}}, false, 0.055},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script(c.from, c.moves);
        const double start = clock.now();
        EXPECT_EQ(confirm_abs_position(watch(), 200, 300), c.confirmed);
        EXPECT_NEAR(clock.now() - start, c.elapsed, 0.0011);
    }
}

// ---------------------------------------------------------------------------------------------
// Acceleration guard

TEST(MouseAccelerationGuardTest, SwitchesOffOnlyWhatIsOnAndPutsItBack)
{
    struct Case {
        const char* what;
        MouseParams before;
        bool read_ok;
        bool write_ok;
        std::vector<MouseParams> writes;
        bool switched_off;
    };
    // A nonzero value in any place makes the guard write, even where the last one is already 0.
    // When the settings cannot be read it writes nothing, as it would not know what to put back.
    const Case cases[] = {
        {"on", {6, 10, 1}, true, true, {{0, 0, 0}, {6, 10, 1}}, true},
        {"already off", {0, 0, 0}, true, true, {}, false},
        {"thresholds only", {6, 10, 0}, true, true, {{0, 0, 0}, {6, 10, 0}}, true},
        {"unreadable", {6, 10, 1}, false, true, {}, false},
        {"write refused",
         {6, 10, 1},
         true,
         false,
         {{0, 0, 0}, {6, 10, 1}, {6, 10, 1}, {6, 10, 1}},
         false},
    };
    platform::ManualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new desktop for each case starts with no recorded writes; set_params() itself is not
        // recorded.
        ScriptedDesktop desk(clock);
        desk.set_params(c.before);
        desk.read_params_ok = c.read_ok;
        desk.write_params_ok = c.write_ok;
        {
            // The guard restores in its destructor, so the checks after this block see the
            // settings put back.
            MouseAccelerationGuard guard(desk);
            EXPECT_EQ(guard.switched_off(), c.switched_off);
            if (c.switched_off) {
                EXPECT_EQ(desk.params(), (MouseParams{0, 0, 0}));
            }
            // A refused write must not be "restored": only the first write is expected then.
            if (!c.write_ok) {
                // Writing works again before the guard is destroyed, so a restore attempted by
                // mistake would go through and show in the record.
                desk.write_params_ok = true;
            }
        }
        const std::vector<MouseParams> expected =
            c.write_ok ? c.writes : std::vector<MouseParams>{{0, 0, 0}};
        EXPECT_EQ(desk.params_writes, expected);
        EXPECT_EQ(desk.params(), c.before);
    }
}

TEST(MouseAccelerationGuardTest, RestoresWhenTheGuardedWorkThrows)
{
    platform::ManualClock clock;
    ScriptedDesktop desk(clock);
    desk.set_params({4, 12, 2});
    try {
        // Lives inside the try block, so unwinding destroys it before the settings are checked.
        MouseAccelerationGuard guard(desk);
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(desk.params(), (MouseParams{4, 12, 2}));
}

// ---------------------------------------------------------------------------------------------
// The device with a scripted board whose reports move the scripted cursor

class PointerMoveTest : public ::testing::Test {
protected:
    // Starts without a resolver, so targets are plain screen points. A test that needs one calls
    // make_device() again before connect(), as that replaces the device.
    void SetUp() override { make_device({}); }

    // Gives the device fakes for its surroundings: sleeping is logged and moves the clock, console
    // lines are collected, and the desktop is the scripted one.
    void make_device(PointerTargetResolver resolver)
    {
        SerialDeviceDeps deps;
        deps.enumerator = enumerator;
        // Each call makes a new port over the same map, so a link that connect() adds later is
        // found when the port opens.
        deps.port_factory = [this] { return std::make_unique<FakeSerialPort>(links); };
        deps.clock = &clock;
        deps.sleep = [this](double s) {
            sleeps.push_back(s);
            clock.advance(s);
        };
        deps.desktop = &desk;
        deps.console = [this](const std::string& line) { console.push_back(line); };
        deps.resolve_pointer_target = std::move(resolver);
        dev = std::make_unique<SerialDevice>(std::move(deps));
    }

    // A board with `tokens`; its moves reach the cursor unless `moves` is false, and it answers
    // sync requests unless `sync` is false.
    std::shared_ptr<FakeLink> connect(const std::string& tokens)
    {
        auto link = std::make_shared<FakeLink>(clock);
        links["COM7"] = link;
        enumerator->ports = {PortInfo{"COM7", 0x2341, 0x8036, "", "", ""}};
        const std::string identity = "KESTREL_QUILL_STREAM_V1 " + tokens;
        // Captures this, so sync, moves and late are looked up at each line and a test can flip
        // them after connecting; the identity is fixed as a copy.
        link->respond = [this, identity](const std::string& l) -> Lines {
            if (l == "IDENTIFY") {
                return {identity};
            }
            // Echoes the whole request, so SYNC gets OK|SYNC and a request with an id gets that id
            // back.
            if (l.rfind("SYNC", 0) == 0) {
                return sync ? Lines{"OK|" + l} : Lines{};
            }
            int dx = 0;
            int dy = 0;
            int count = 0;
            const auto report = [&] { late ? desk.report_later(dx, dy) : desk.report(dx, dy); };
            if (moves && std::sscanf(l.c_str(), "MV|%d|%d", &dx, &dy) == 2) {
                report();
            } else if (moves && std::sscanf(l.c_str(), "MB|%d|%d|%d", &dx, &dy, &count) == 3) {
                // MB|127|0|10 stands for ten reports of (127, 0), not for one large report.
                for (int i = 0; i < count; ++i) {
                    report();
                }
            }
            return {};
        };
        EXPECT_TRUE(dev->auto_connect()) << dev->last_error();
        // Drops what connecting sent and slept, so a test sees only its own traffic.
        link->lines.clear();
        sleeps.clear();
        return link;
    }

    // Counts lines that begin with prefix, so "SYNC" also finds requests that carry an id.
    static long count_prefix(const Lines& lines, const std::string& prefix)
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    platform::ManualClock clock{1000.0};
    ScriptedDesktop desk{clock};
    std::map<std::string, std::shared_ptr<FakeLink>> links;
    std::shared_ptr<FakeEnumerator> enumerator = std::make_shared<FakeEnumerator>();
    std::vector<double> sleeps;
    std::vector<std::string> console;
    bool sync = true;
    bool moves = true;
    bool late = false; // reports reach the system only when the cursor is next read
    // Declared last and so destroyed first, while the clock, desktop and links it points to still
    // exist.
    std::unique_ptr<SerialDevice> dev;
};

TEST_F(PointerMoveTest, PlansGoOutWithTheBoardsFeaturesAndWaitForItsSync)
{
    struct Case {
        const char* tokens;
        Lines lines; // of a plan of 25 steps of (127, 0)
    };
    // With FAST, equal steps are packed at most ten to a line, so 25 become 10 + 10 + 5; without
    // it each step is its own MV line. CDIRECT adds the opening CBEGIN, and a board without a sync
    // feature gets no request at the end.
    const Case cases[] = {
        {"SYNC FAST CDIRECT", {"CBEGIN", "MB|127|0|10", "MB|127|0|10", "MB|127|0|5", "SYNC"}},
        {"SYNCID", Lines(25, "MV|127|0")},
        {"FAST", {"MB|127|0|10", "MB|127|0|10", "MB|127|0|5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        auto link = connect(c.tokens);
        ASSERT_TRUE(dev->send_move_plan(MovePlan(25, MoveStep{127, 0})));
        Lines expected = c.lines;
        if (std::string(c.tokens) == "SYNCID") {
            // The device picks the id, so it is taken from the line really sent; substr(5) skips
            // "SYNC|".
            expected.push_back("SYNC|" + link->lines.back().substr(5));
        }
        EXPECT_EQ(link->lines, expected);
        link->lines.clear();
        EXPECT_TRUE(dev->send_move_plan({})) << "an empty plan is done without a word";
        EXPECT_TRUE(link->lines.empty());
        dev->close();
    }
}

TEST_F(PointerMoveTest, ASilentBoardCostsThePlansSyncTimeOut)
{
    auto link = connect("SYNC CDIRECT");
    // Switched off only after connect(), so the connection itself is made with a board that
    // answers.
    sync = false;
    struct Case {
        const char* what;
        std::function<bool()> send;
        double timeout;
    };
    // A homed plan waits 1.8 s plus 20 ms a step, up to 5 s. 12000 counts in steps of 127 make 95
    // steps and so 3.7 s. 20000 would take 158 steps, but each part stops at 96; the 192 steps
    // would come to 5.64 s and are held to 5.
    const Case cases[] = {
        {"short plan", [&] { return dev->send_move_plan(build_move_plan(300, 0, 127)); }, 3.25},
        {"homed, 95 steps",
         [&] {
             const auto plan = build_homed_move_plan(12000, 0, 0, 0);
             return dev->send_homed_move_plan(plan.home_steps, plan.target_steps);
         },
         1.8 + 95 * 0.02},
        {"homed, 96 + 96 steps",
         [&] {
             const auto plan = build_homed_move_plan(20000, 0, 20000, 0);
             return dev->send_homed_move_plan(plan.home_steps, plan.target_steps);
         },
         5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double start = clock.now();
        EXPECT_FALSE(c.send());
        EXPECT_NEAR(clock.now() - start, c.timeout, 0.011);
        EXPECT_EQ(dev->last_error(), "output sync timeout");
        EXPECT_TRUE(dev->is_connected()) << "a late board is not a lost board";
    }
}

TEST_F(PointerMoveTest, HomedPlanWaitsBetweenPushAndMoveAndIsNeverChecked)
{
    make_device([](const model::ActionModel*, int, int) {
        // After the mode come the point within the window, the point on the screen and the size of
        // the push: this target is pushed by (-1056, -856) and then moved by (200, 100).
        return PointerTarget{PointerTarget::Mode::homed, 200, 100, 300, 150, 1056, 856};
    });
    auto link = connect("SYNC FAST CDIRECT");
    moves = false; // the pointer goes nowhere, and a homed move does not look
    ASSERT_TRUE(dev->move_abs(300, 150));
    const Lines& l = link->lines;
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.front(), "CBEGIN");
    const auto wt = std::find(l.begin(), l.end(), "WT|24");
    ASSERT_NE(wt, l.end());
    EXPECT_EQ(count_prefix(l, "WT|"), 1);
    // Push of (-1056, -856), then (200, 100), as the plans lay them out.
    const auto home = build_homed_move_plan(1056, 856, 200, 100);
    // Built with the same plan functions the device uses, so this test is about how the two parts
    // are joined, not about the single steps.
    Lines expected{"CBEGIN"};
    for (auto& line : move_plan_lines(home.home_steps, dev->features())) {
        expected.push_back(line);
    }
    expected.push_back("WT|24");
    for (auto& line : move_plan_lines(home.target_steps, dev->features())) {
        expected.push_back(line);
    }
    // The closing line is taken from the real output, so the comparison covers what comes before
    // it.
    expected.push_back(l.back());
    EXPECT_EQ(l, expected);
    EXPECT_EQ(count_prefix(l, "CEND"), 0) << "the runner closes the section after its list";
    EXPECT_TRUE(console.empty());
    // The settings the desktop began with have to be back after the move.
    EXPECT_EQ(desk.params(), (MouseParams{6, 10, 1}));
}

TEST_F(PointerMoveTest, HomedMoveLetsLateReportsLandBeforeAccelerationComesBack)
{
    make_device([](const model::ActionModel*, int, int) {
        return PointerTarget{PointerTarget::Mode::homed, 200, 100, 300, 150, 1056, 856};
    });
    auto link = connect("SYNC FAST CDIRECT");
    late = true;
    // No screen edge stops this cursor, so all counts add up: 1000 - 1056 + 200 = 144 and 700 -
    // 856 + 100 = -56. A single report landing after acceleration was back would change the sum.
    desk.place({1000, 700});
    ASSERT_TRUE(dev->move_abs(300, 150)) << dev->last_error();
    // Every count one pixel: none of the reports was doubled by acceleration.
    EXPECT_EQ(desk.settled_cursor(), (ScreenPoint{1000 - 1056 + 200, 700 - 856 + 100}));
    EXPECT_EQ(desk.params(), (MouseParams{6, 10, 1}));
}

TEST_F(PointerMoveTest, HomedMoveTriesTwiceClosingTheSectionEachTimeThenReports)
{
    make_device([](const model::ActionModel*, int, int) {
        return PointerTarget{PointerTarget::Mode::homed, 640, 360, 960, 540, 1536, 976};
    });
    auto link = connect("SYNC CDIRECT");
    sync = false;
    const double start = clock.now();
    EXPECT_FALSE(dev->move_abs(960, 540));
    const auto home = build_homed_move_plan(1536, 976, 640, 360);
    // The time-out of one attempt, which depends on the steps of both parts together.
    const double one =
        homed_move_plan_sync_timeout(home.home_steps.size() + home.target_steps.size());
    // Two full time-outs with one pause between them.
    EXPECT_NEAR(clock.now() - start, 2 * one + HOMED_RETRY_PAUSE_S, 0.03);
    EXPECT_EQ(count_prefix(link->lines, "CBEGIN"), 2);
    // Each attempt opened a section with CBEGIN and got no word that its list was finished, so the
    // device closes it explicitly before going on.
    EXPECT_EQ(count_prefix(link->lines, "CEND"), 2);
    EXPECT_EQ(link->lines.back(), "CEND");
    // The pause falls between the attempts only; after the last one there is nothing left to wait
    // for.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), HOMED_RETRY_PAUSE_S), 1);
    // The message names the point within the window, (640, 360), not the screen point passed to
    // move_abs().
    EXPECT_EQ(console, (Lines{"  ! 좌표 이동 실패 / 창 기준 직접 이동 X:640, Y:360"}));
    EXPECT_NE(dev->last_error().find("output sync timeout"), std::string::npos)
        << dev->last_error();
    EXPECT_EQ(desk.params(), (MouseParams{6, 10, 1})) << "acceleration back after a failure";
}

TEST_F(PointerMoveTest, SteeringCorrectsAPointerThatTravelsMoreThanOnePixelPerCount)
{
    // Acceleration cannot be switched off here and every count travels 1.5 pixels: the coarse
    // passes overshoot, the finer ones bring the pointer in.
    auto link = connect("SYNC FAST CDIRECT");
    desk.gain = 1.5;
    // With the write refused the guard changes nothing, so the move has to succeed by reading the
    // cursor and correcting.
    desk.write_params_ok = false;
    desk.place({100, 100});
    ASSERT_TRUE(dev->move_abs(1337, 911)) << dev->last_error();
    const ScreenPoint at = desk.cursor();
    // Two pixels on each axis is the tolerance the confirmation uses.
    EXPECT_LE(std::abs(at.x - 1337), 2);
    EXPECT_LE(std::abs(at.y - 911), 2);
    // Each plan opens with one CBEGIN on this board, so their number is the number of passes.
    EXPECT_GT(count_prefix(link->lines, "CBEGIN"), 1) << "more than one pass was needed";
    EXPECT_TRUE(console.empty());
}

TEST_F(PointerMoveTest, APointerThatNeverArrivesFailsWithinBoundsAndSaysWhere)
{
    struct Case {
        const char* what;
        bool sync;
        double at_most; // seconds on the manual clock
    };
    // 7 + 1 + 4 + 1 = 13 waits of at most 55 ms come to 0.715 s, plus 0.1 s of slack. In the
    // second case only two plans are sent before giving up: 6.5 s of time-outs, two waits and the
    // same slack.
    const Case cases[] = {
        // Seven passes, a confirmation, four passes, a confirmation: each at most 55 ms.
        {"reports dropped", true, 13 * 0.055 + 0.1},
        // The first coarse pass and the first fine pass each cost a sync time-out.
        {"reports dropped, sync never answered", false, 2 * 3.25 + 2 * 0.055 + 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console.clear();
        auto link = connect("SYNC FAST");
        // Set after connect(), which needs no silent board; the same goes for moves.
        sync = c.sync;
        moves = false;
        desk.place({10, 20});
        const double start = clock.now();
        EXPECT_FALSE(dev->move_abs(700, 400));
        EXPECT_LE(clock.now() - start, c.at_most);
        // The reported current position is still where the cursor was placed, since no report
        // reached it.
        EXPECT_EQ(console, (Lines{"  ! 좌표 이동 실패 / 목표 X:700, Y:400 / 현재 X:10, Y:20"}));
        EXPECT_NE(dev->last_error().find("X:700, Y:400"), std::string::npos) << dev->last_error();
        if (!c.sync) {
            EXPECT_GE(clock.now() - start, 2 * 3.25);
            EXPECT_NE(dev->last_error().find("output sync timeout"), std::string::npos);
        }
        EXPECT_EQ(desk.params(), (MouseParams{6, 10, 1}));
        dev->close();
        // The next case connects before it sets its own values, so the board has to answer again
        // by then.
        sync = true;
        moves = true;
    }
}

TEST_F(PointerMoveTest, NothingIsSentWhenThePointerIsAlreadyThereOrNoBoardIsConnected)
{
    desk.place({640, 480});
    // The pointer is already on the target, but a missing board is reported first.
    EXPECT_FALSE(dev->move_abs(640, 480)) << "no board";
    EXPECT_EQ(console, (Lines{"  ! 좌표 이동 실패 / 아두이노 연결 없음"}));
    EXPECT_NE(dev->last_error().find("no board"), std::string::npos);

    console.clear();
    auto link = connect("SYNC FAST CDIRECT");
    // The second target is 2 pixels away on both axes, just inside the tolerance, so it counts as
    // reached.
    for (ScreenPoint target : {ScreenPoint{640, 480}, ScreenPoint{642, 478}}) {
        EXPECT_TRUE(dev->move_abs(target.x, target.y));
    }
    EXPECT_TRUE(link->lines.empty());
    // An empty record shows that the acceleration guard was not even tried, not merely that it
    // restored the settings.
    EXPECT_TRUE(desk.params_writes.empty()) << "no reason to touch the system settings";
    EXPECT_TRUE(console.empty());
}

TEST_F(PointerMoveTest, TheResolverSeesThePlayedActionAndItsFailuresFallBackToTheScreenPoint)
{
    std::vector<std::string> seen;
    bool throw_now = false;
    make_device(
        [&](const model::ActionModel* action, int x, int y) -> std::optional<PointerTarget> {
            // Notes the action's metadata with the point, so the list shows both what the resolver
            // was told and how often it was asked; a move without an action would show as null.
            seen.push_back((action != nullptr ? action->coord_meta.dump() : "null") + " " +
                           std::to_string(x) + "," + std::to_string(y));
            if (throw_now) {
                throw std::runtime_error("window went away");
            }
            // Lies well away from the action's own (900, 800), so the final cursor position tells
            // which of the two was used.
            return PointerTarget{PointerTarget::Mode::feedback, 300, 200, 300, 200, 0, 0};
        });
    auto link = connect("SYNC FAST");
    model::ActionModel action;
    action.action_type = model::ActionType::mouse_move_abs;
    action.x = 900;
    action.y = 800;
    action.coord_meta = {{"mode", "client_home"}};
    ASSERT_TRUE(dev->execute_action(action)) << dev->last_error();
    EXPECT_EQ(desk.cursor(), (ScreenPoint{300, 200})) << "the resolved position wins";
    throw_now = true;
    ASSERT_TRUE(dev->execute_action(action)) << dev->last_error();
    // The resolver threw, yet the action succeeds and goes to its own coordinates.
    EXPECT_EQ(desk.cursor(), (ScreenPoint{900, 800}));
    // Two entries for two actions: the resolver is asked once for each, and the exception did not
    // lead to a second try.
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"mode":"client_home"} 900,800)",
                                              R"({"mode":"client_home"} 900,800)"}));
}

TEST_F(PointerMoveTest, FarTargetsTakeSeveralPlansFromWhereThePointerReallyIs)
{
    auto link = connect("SYNC FAST");
    desk.place({0, 0});
    // One plan covers at most 96 * 127 = 12192 counts, so 20000 needs at least a second one for
    // the remaining 7808.
    ASSERT_TRUE(dev->move_abs(20000, 5)) << dev->last_error();
    EXPECT_EQ(desk.cursor(), (ScreenPoint{20000, 5}));
    // 96 steps of 127 per plan at most.
    EXPECT_GE(count_prefix(link->lines, "SYNC"), 2);
}

} // namespace
} // namespace qs::device
