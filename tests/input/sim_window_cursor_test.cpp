// quillstream-sim with placed windows and a start cursor: an absolute move of a macro reports
// where the cursor came to rest, and a move recorded in a window follows that window.

#include "coords/coordinate_meta.h"
#include "harness/sim_runner.h"
#include "platform/sim/sim_desktop.h"
#include "quillstream_sim/sim_cli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qs::simtool {
namespace {

namespace fs = std::filesystem;
namespace sim = qs::platform::sim;

// Where a window stood when its move was recorded.
struct Placement {
    // The client area's top left corner on the screen: both values go into client_origin, so a
    // border or title bar plays no part in them.
    int left;
    int top;
    // 1.0 gives a DPI-aware window on a 96 dpi monitor; any other value gives a DPI-unaware one on
    // a monitor of 96 times that value.
    double scale;
};

// A "mouse_move_abs" action recorded at a client point of an "editor.exe" window placed as
// given, the way the recorder builds it. Without a placement: a bare screen position.
model::ActionModel recorded_move(const std::optional<Placement>& at, int x, int y)
{
    if (!at) {
        // With no window added to this desktop there is none to tie the point to, so the action
        // carries the screen position alone.
        sim::SimDesktop empty;
        return coords::make_mouse_abs_action(empty, x, y);
    }
    sim::SimDesktop::Options options;
    // The monitor's DPI must match the window's scale: 1.5 gives 144. The cast drops any fraction.
    options.monitors[0].dpi = static_cast<unsigned>(96 * at->scale);
    sim::SimDesktop desktop(options);
    sim::WindowSpec desc;
    desc.process_image = "C:\\Sim\\editor.exe";
    desc.class_name = "EditorWnd";
    desc.client_origin = {at->left, at->top};
    desc.client_width = 400;
    desc.client_height = 300;
    desc.dpi_aware = at->scale == 1.0;
    // make_mouse_abs_action is handed only the desktop and a point, so the window has to be on
    // that desktop before the call. The desktop dies on return; what is known of the placement
    // afterwards is what the action holds.
    desktop.set_foreground(desktop.add_window(desc));
    return coords::make_mouse_abs_action(desktop, x, y);
}

// Builds the --window value for the same window recorded_move sets up. Executable name, class and
// size must stay equal in both, so that a replay differs from the recording only in position and
// scale.
std::string window_arg(int left, int top, double scale)
{
    std::ostringstream text;
    text << "exe=editor.exe class=EditorWnd left=" << left << " top=" << top
         << " width=400 height=300 scale=" << scale << " foreground";
    return text.str();
}

// Runs the command line tool in this process: macros_with writes the macro file, run plays the
// script against it and captures both streams, and cursor_lines reads the positions back out of
// the captured output.
class SimWindowCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep tests that run at the same time out of each
        // other's directory.
        dir_ = fs::temp_directory_path() /
               ("qs-sim-window-" + std::to_string(::getpid()) + "-" + info->name());
        // A process id can come round again, so leftovers of an earlier run that never reached
        // TearDown are removed first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        script_ = dir_ / "s.txt";
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before it is read. Its f5 is the key macros_with maps to the macro.
        std::ofstream(script_) << "d:f5 t:20 u:f5";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string macros_with(const model::ActionModel& action)
    {
        nlohmann::ordered_json macro = {{"name", "go"},
                                        {"trigger_key", ""},
                                        {"macro_type", "once"},
                                        {"id", "m1"},
                                        {"on_press", nlohmann::ordered_json::array()}};
        macro["on_press"].push_back(action.to_dict());
        // The ids have to agree for f5 to reach the action: the active profile is p1, its mapping
        // sends f5 to m1, and m1 is the macro above, whose own trigger_key stays empty.
        nlohmann::ordered_json data = {
            {"version", 2},
            {"active_profile_id", "p1"},
            {"profiles", {{{"id", "p1"}, {"name", "p"}, {"mappings", {{"f5", "m1"}}}}}},
            {"macros", {macro}}};
        const fs::path path = dir_ / "macros.json";
        std::ofstream(path) << data.dump();
        return path.string();
    }

    int run(std::vector<std::string> args)
    {
        // Both streams are emptied so that a test calling this in a loop judges each call by its
        // own output.
        out_.str({});
        err_.str({});
        args.push_back(script_.string());
        return run_sim_cli(args, out_, err_);
    }

    // The "X,Y" of every cursor line, in order.
    std::vector<platform::ScreenPoint> cursor_lines() const
    {
        std::vector<platform::ScreenPoint> points;
        std::istringstream lines(out_.str());
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            long ms = -1;
            std::string source;
            std::string at;
            // A line of another shape fails to extract and leaves source empty or different, so it
            // is skipped. The position must hold no blank: "120 cursor 650,440" yields 650,440,
            // while "650, 440" would be cut after the comma.
            words >> ms >> source >> at;
            if (source != "cursor") {
                continue;
            }
            platform::ScreenPoint p;
            char comma = 0;
            std::istringstream xy(at);
            xy >> p.x >> comma >> p.y;
            // A malformed position fails the test but does not stop the parsing; its point is
            // still added, so the count of points matches the count of cursor lines.
            EXPECT_TRUE(xy && comma == ',') << line;
            points.push_back(p);
        }
        return points;
    }

    fs::path dir_;
    fs::path script_;
    std::ostringstream out_;
    std::ostringstream err_;
};

struct MoveCase {
    const char* name;
    // Empty for a move recorded with no window around it.
    std::optional<Placement> recorded_in;
    int x;
    int y; // screen point when recorded
    // Placement at replay time, independent of recorded_in.
    std::vector<std::string> extra_args;
    platform::ScreenPoint expected;
};

TEST_F(SimWindowCursorTest, AbsoluteMovesReportWhereTheCursorRests)
{
    // In the last case the point 250,190 lies 50,40 inside a window at 200,150; with the window
    // now at 600,400 the cursor must rest at 650,440. Each start cursor is far from the expected
    // point, so a move that never happened cannot pass.
    const MoveCase cases[] = {
        {"bare screen position", std::nullopt, 700, 500, {"--cursor", "10,10"}, {700, 500}},
        {"window where it was recorded",
         Placement{200, 150, 1.0},
         250,
         190,
         {"--cursor", "1500,900", "--window", window_arg(200, 150, 1.0)},
         {250, 190}},
        {"window moved since",
         Placement{200, 150, 1.0},
         250,
         190,
         {"--cursor", "20,1000", "--window", window_arg(600, 400, 1.0)},
         {650, 440}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--macros",
                                         macros_with(recorded_move(c.recorded_in, c.x, c.y))};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        ASSERT_EQ(run(args), 0) << err_.str();
        const auto points = cursor_lines();
        // The macro holds a single move, so a second cursor line would be an error too. The
        // assertion also guards the indexing below.
        ASSERT_EQ(points.size(), 1u) << out_.str();
        EXPECT_LE(std::abs(points[0].x - c.expected.x), 2) << out_.str();
        EXPECT_LE(std::abs(points[0].y - c.expected.y), 2) << out_.str();
    }
}

// A scaled window is a DPI-unaware one on a monitor of that DPI: its units stretch on the screen,
// and a point recorded in it maps back to the unit it was recorded at.
TEST(SimWindowOptionTest, ScaledWindowsAreStretchedByTheirMonitor)
{
    SimWindowOption window;
    std::string error;
    ASSERT_TRUE(parse_window_option(
        "  exe=game.exe   class=GameWnd left=300 top=200 width=400 height=300 scale=1.5 foreground",
        window, &error))
        << error;
    SimRunner::Options options;
    // Only the desktop's geometry is examined and no script is played, so the run needs no board.
    options.board = false;
    options.windows = {window};
    options.cursor = platform::ScreenPoint{450, 320};
    SimRunner runner(options);
    ASSERT_TRUE(runner.start(&error)) << error;
    sim::SimDesktop& desk = runner.desktop();
    const platform::NativeWindow front = desk.foreground_window();
    // The runner has a target window of its own; the foreground word must put the placed window in
    // front of it.
    ASSERT_NE(front, runner.target());
    const platform::ScreenRect rect = desk.client_screen_rect(front);
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.top, 200);
    // 400 units at scale 1.5 cover 600 pixels, so the right edge is 300 + 600; the height of 300
    // covers 450, from 200 to 650.
    EXPECT_EQ(rect.right, 900);
    EXPECT_EQ(rect.bottom, 650);
    EXPECT_EQ(desk.dpi_for_monitor_of_window(front), 144u);
    EXPECT_EQ(desk.class_name(front), "GameWnd");
    platform::ScreenPoint cursor;
    ASSERT_TRUE(desk.cursor_pos(cursor));
    EXPECT_EQ(cursor, (platform::ScreenPoint{450, 320}));
    const auto meta = coords::build_coordinate_meta(desk, 450, 320);
    EXPECT_EQ(meta.value("exe", ""), "game.exe");
    // The cursor is 150,120 pixels from the client corner, and dividing by 1.5 gives 100,80. The
    // size is likewise in the window's own units, 400 by 300.
    EXPECT_EQ(meta["client"], nlohmann::ordered_json::parse("[100, 80, 400, 300]"));
}

TEST_F(SimWindowCursorTest, BadWindowOrCursorValuesExitWithAMessage)
{
    // The macro file is valid, so the exit code can only come from the option under test.
    const std::string macros = macros_with(recorded_move(std::nullopt, 10, 10));
    // Each message is a fragment looked up in the error output. In the last row both windows are
    // acceptable alone; it is the pair of 1.5 and 2 that is refused.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--window", "exe=a.exe left=1 top=2 width=30"}, "height= is missing"},
        {{"--window", "left=1 top=2 width=30 height=40 colour=red"}, "unknown field colour"},
        {{"--window", "left=1 top=2 width=30 height=40 bogus"}, "unknown field bogus"},
        {{"--window", "left=x1 top=2 width=30 height=40"}, "left must be a whole number"},
        {{"--window", "left=1 top=2 width=0 height=40"}, "width must be a whole number"},
        {{"--window", "left=1 top=2 width=30 height=40 scale=0.5"}, "scale must be a number"},
        {{"--window", "left=1 top=2 width=30 height=40 scale=1.5x"}, "scale must be a number"},
        {{"--window", "left=1 left=2 top=2 width=30 height=40"}, "left given twice"},
        {{"--window", "left=1 top=2 width=30 height=40 foreground=yes"}, "foreground takes no"},
        {{"--window", "exe= left=1 top=2 width=30 height=40"}, "exe needs a name"},
        {{"--cursor", "12"}, "bad --cursor"},
        {{"--cursor", "12,y"}, "bad --cursor"},
        {{"--window", "left=1 top=2 width=30 height=40 scale=1.5", "--window",
          "left=500 top=2 width=30 height=40 scale=2"},
         "share one scale"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--macros", macros};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        // Refusal has to come before anything is played, so not even a first event line may
        // appear.
        EXPECT_EQ(out_.str(), "");
    }
}

} // namespace
} // namespace qs::simtool
