// Absolute pointer moves end to end: the device writes plans over a real pseudo-terminal to the
// board emulator, whose reports move the simulated desktop's cursor at the board's pace (one per
// millisecond), with Windows' pointer acceleration on in the system settings.

#include "coords_test_support.h"
#include "recording_desktop.h"

#include "board_emulator/board_emulator.h"
#include "coords/pointer_target_resolver.h"
#include "device/serial_device.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs::coords {
namespace {

using platform::MouseParams;
using platform::ScreenPoint;
using platform::sim::SimDesktop;
using Lines = std::vector<std::string>;

// The board's mouse as the desktop sees it; the board types nothing in these scenarios.
class BoardMouse final : public emu::HidSink {
public:
    explicit BoardMouse(SimDesktop& desk) : desk_(desk) {}
    void key(const std::string&, bool) override {}
    void button(char, bool) override {}
    void wheel(int) override {}
    void move(int dx, int dy) override
    {
        if (dx != 0 || dy != 0) {
            desk_.post_mouse_move(desk_.board_mouse(), dx, dy);
        }
    }

private:
    SimDesktop& desk_;
};

constexpr MouseParams USER_PARAMS{6, 10, 1}; // Windows' defaults, "enhance pointer precision" on

class AbsoluteMoveScenario : public ::testing::Test {
protected:
    void start(unsigned dpi = 96)
    {
        auto options = testing::desk_with_monitor(dpi);
        options.mouse_params = USER_PARAMS;
        desk = std::make_unique<SimDesktop>(options);
        view = std::make_unique<testing::RecordingDesktop>(*desk);
        mouse = std::make_unique<BoardMouse>(*desk);
        board.set_hid_sink(mouse.get());
        ASSERT_TRUE(board.start()) << board.last_error();

        device::SerialDeviceDeps deps;
        deps.desktop = view.get();
        deps.console = [this](const std::string& line) {
            std::lock_guard lk(console_mutex);
            console.push_back(line);
        };
        dev = std::make_unique<device::SerialDevice>(std::move(deps));
        attach_pointer_target_resolver(*dev, view.get());
        ASSERT_TRUE(dev->connect_port(board.port_path())) << dev->last_error();
        board.clear_log();
    }
    void TearDown() override
    {
        if (dev) {
            dev->close();
        }
        board.stop();
        board.set_hid_sink(nullptr);
    }

    ScreenPoint cursor()
    {
        EXPECT_TRUE(desk->wait_idle(10.0));
        ScreenPoint p;
        EXPECT_TRUE(desk->cursor_pos(p));
        return p;
    }
    MouseParams params()
    {
        MouseParams p;
        EXPECT_TRUE(desk->get_mouse_params(p));
        return p;
    }
    Lines board_lines() const
    {
        Lines out;
        for (const auto& l : board.command_log()) {
            out.push_back(l.line);
        }
        return out;
    }
    Lines console_lines()
    {
        std::lock_guard lk(console_mutex);
        return console;
    }

    emu::BoardEmulator board;
    std::unique_ptr<SimDesktop> desk;
    std::unique_ptr<testing::RecordingDesktop> view;
    std::unique_ptr<BoardMouse> mouse;
    std::unique_ptr<device::SerialDevice> dev;
    std::mutex console_mutex;
    Lines console;
};

::testing::AssertionResult near(ScreenPoint got, ScreenPoint want, int tolerance = 2)
{
    if (std::abs(got.x - want.x) <= tolerance && std::abs(got.y - want.y) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "cursor at (" << got.x << ", " << got.y << "), wanted ("
                                         << want.x << ", " << want.y << ") within " << tolerance;
}

TEST_F(AbsoluteMoveScenario, FeedbackMovesLandWithAccelerationOnAndLeaveTheSettingsAsTheyWere)
{
    start();
    // A program at 100 % in front: targets are plain screen positions, steered with feedback.
    desk->set_foreground(desk->add_window(testing::target_window({200, 150}, 1600, 1000)));
    const ScreenPoint targets[] = {{3000, 1700}, {1925, 1083}, {10, 2150}, {3839, 0}, {1234, 567}};
    int writes = desk->mouse_params_writes();
    for (ScreenPoint t : targets) {
        SCOPED_TRACE(::testing::Message() << "target " << t.x << "," << t.y);
        ASSERT_TRUE(dev->move_abs(t.x, t.y)) << dev->last_error();
        EXPECT_TRUE(near(cursor(), t));
        EXPECT_EQ(params(), USER_PARAMS);
        writes += 2;
        EXPECT_EQ(desk->mouse_params_writes(), writes) << "switched off once, restored once";
    }
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(AbsoluteMoveScenario, SteeringStillLandsWhenTheSystemRefusesToSwitchAccelerationOff)
{
    start();
    view->refuse_params_write = true;
    ASSERT_TRUE(desk->set_cursor_pos({100, 100}));
    ASSERT_TRUE(dev->move_abs(2900, 1900)) << dev->last_error();
    EXPECT_TRUE(near(cursor(), {2900, 1900}));
    EXPECT_EQ(params(), USER_PARAMS);
}

TEST_F(AbsoluteMoveScenario, ATargetUnderTheCursorSendsNothing)
{
    start();
    ASSERT_TRUE(desk->set_cursor_pos({800, 600}));
    const int writes = desk->mouse_params_writes();
    for (ScreenPoint t : {ScreenPoint{800, 600}, ScreenPoint{802, 598}}) {
        EXPECT_TRUE(dev->move_abs(t.x, t.y)) << dev->last_error();
    }
    EXPECT_TRUE(board_lines().empty()) << ::testing::PrintToString(board_lines());
    EXPECT_EQ(desk->mouse_params_writes(), writes);
    EXPECT_EQ(cursor(), (ScreenPoint{800, 600}));
}

TEST_F(AbsoluteMoveScenario, HomedMoveIntoAScaledWindowPushesIntoItsCornerThenMovesItsUnits)
{
    // A 150 % monitor and a DPI-unaware program filling its top-left: 800 x 600 units shown as
    // 1200 x 900 pixels. The push ends in the client's corner because the screen's edge stops
    // it there; from there one count is one unit of the program.
    start(144);
    desk->set_foreground(desk->add_window(testing::target_window({0, 0}, 800, 600)));

    model::ActionModel captured_smaller; // captured while the window was 400 x 300 units
    captured_smaller.action_type = model::ActionType::mouse_move_abs;
    captured_smaller.x = 150;
    captured_smaller.y = 75;
    captured_smaller.coord_meta = nlohmann::ordered_json::parse(
        R"({"v":1,"mode":"client_home","client":[100,50,400,300],"exe":"target.exe",)"
        R"("class":"targetframe","dpi":[96,144]})");
    model::ActionModel plain; // a screen position inside the window, no metadata
    plain.action_type = model::ActionType::mouse_move_abs;
    plain.x = 300;
    plain.y = 150;

    for (const model::ActionModel* action : {&plain, &captured_smaller}) {
        SCOPED_TRACE(action->coord_meta.dump());
        ASSERT_TRUE(desk->set_cursor_pos({1000, 700}));
        board.clear_log();
        const int writes = desk->mouse_params_writes();
        const int counted_x = board.pointer_x();
        ASSERT_TRUE(dev->execute_action(*action)) << dev->last_error();
        ASSERT_TRUE(board.wait_for_line("SYNC", 10.0));
        // 200 x 100 units in either case (100 * 799 / 399 rounds to 200).
        EXPECT_EQ(cursor(), (ScreenPoint{200, 100}));
        const Lines lines = board_lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front(), "CBEGIN");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "WT|24"), 1);
        EXPECT_EQ(board.pointer_x() - counted_x, -1056 + 200) << "a push of unit width + 256";
        EXPECT_EQ(params(), USER_PARAMS);
        EXPECT_EQ(desk->mouse_params_writes(), writes + 2);
    }
    EXPECT_TRUE(console_lines().empty());
}

TEST_F(AbsoluteMoveScenario, TwoMacrosMovingAtOnceMoveOneAfterTheOther)
{
    start();
    ASSERT_TRUE(desk->set_cursor_pos({1920, 1080}));
    const ScreenPoint targets[2] = {{300, 300}, {3500, 1900}};
    bool ok[2] = {false, false};
    std::barrier go(2);
    std::vector<std::thread> runners;
    std::thread::id ids[2];
    for (int i = 0; i < 2; ++i) {
        runners.emplace_back([&, i] {
            ids[i] = std::this_thread::get_id();
            go.arrive_and_wait();
            ok[i] = dev->move_abs(targets[i].x, targets[i].y);
        });
    }
    for (auto& t : runners) {
        t.join();
    }
    EXPECT_TRUE(ok[0] && ok[1]) << dev->last_error();
    // Every cursor reading of one move comes before every reading of the other.
    const auto readers = view->cursor_readers();
    ASSERT_FALSE(readers.empty());
    int switches = 0;
    for (std::size_t i = 1; i < readers.size(); ++i) {
        switches += readers[i] != readers[i - 1] ? 1 : 0;
    }
    EXPECT_EQ(switches, 1) << "the moves were interleaved";
    const ScreenPoint last = readers.back() == ids[0] ? targets[0] : targets[1];
    EXPECT_TRUE(near(cursor(), last));
    EXPECT_EQ(params(), USER_PARAMS);
}

TEST_F(AbsoluteMoveScenario, ABoardThatNeverAnswersSyncIsBoundedAndReported)
{
    start();
    ASSERT_TRUE(desk->set_cursor_pos({500, 500}));
    board.set_sync_replies(false);

    // Its reports still move the pointer: the move lands after one sync time-out.
    const platform::SteadyClock& clock = platform::SteadyClock::instance();
    double t0 = clock.now();
    EXPECT_TRUE(dev->move_abs(1500, 900)) << dev->last_error();
    EXPECT_GE(clock.now() - t0, 3.25);
    EXPECT_TRUE(near(cursor(), {1500, 900}));
    EXPECT_TRUE(console_lines().empty());

    // Its reports get lost too: the first coarse and the first fine pass each wait out one
    // time-out, then the move gives up and says where the pointer is.
    board.set_hid_sink(nullptr);
    t0 = clock.now();
    EXPECT_FALSE(dev->move_abs(2500, 300));
    const double took = clock.now() - t0;
    EXPECT_GE(took, 2 * 3.25);
    EXPECT_LT(took, 2 * 3.25 + 4.0) << "far beyond two sync time-outs";
    const ScreenPoint at = cursor();
    EXPECT_EQ(console_lines(), (Lines{"  ! 좌표 이동 실패 / 목표 X:2500, Y:300 / 현재 X:" +
                                      std::to_string(at.x) + ", Y:" + std::to_string(at.y)}));
    EXPECT_NE(dev->last_error().find("output sync timeout"), std::string::npos)
        << dev->last_error();
    EXPECT_EQ(params(), USER_PARAMS);
    EXPECT_TRUE(dev->is_connected());
}

} // namespace
} // namespace qs::coords
