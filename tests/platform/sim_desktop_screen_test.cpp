// The pointer and the windows of the simulated desktop: relative moves pushed around by the
// acceleration setting and held at the screen edges, and the window facts the coordinate code
// measures (client areas, DPI scaling, processes, classes).

#include "hook_thread.h"

#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_pointer.h"

#include <gtest/gtest.h>

namespace qs::platform::sim {
namespace {

TEST(SimPointerTest, AccelerationDistortsRelativeMovesWhileItIsOn)
{
    struct Case {
        MouseParams params;
        int dx, dy;
        ScreenPoint expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, 100, -50, {100, -50}}, // off: moves land as sent
        {{6, 10, 1}, 6, 0, {6, 0}},        // not above the first threshold
        {{6, 10, 1}, 7, 3, {14, 6}},       // either axis above it doubles both
        {{6, 10, 1}, -2, -40, {-4, -80}},  // level 1 never doubles twice
        {{6, 10, 2}, 11, 1, {44, 4}},      // level 2 doubles again above the second
        {{6, 10, 2}, 8, 0, {16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.dx << "," << c.dy << " at level " << c.params.acceleration);
        EXPECT_EQ(accelerated_move(c.dx, c.dy, c.params), c.expected);
    }
}

class SimScreenTest : public ::testing::Test {
protected:
    SimDesktop::Options two_monitors()
    {
        SimDesktop::Options o;
        o.monitors = {MonitorSpec{{0, 0, 1920, 1080}, 96}, MonitorSpec{{1920, 0, 3840, 1080}, 144}};
        o.mouse_params = {0, 0, 0};
        o.hook_timeout_seconds = 5.0;
        return o;
    }
    SimDesktop desk{two_monitors()};

    ScreenPoint cursor()
    {
        ScreenPoint p;
        EXPECT_TRUE(desk.cursor_pos(p));
        return p;
    }
};

TEST_F(SimScreenTest, RelativeMovesFromTheBoardAreClippedAtTheScreenEdges)
{
    const auto board = desk.board_mouse();
    struct Case {
        ScreenPoint start;
        int dx, dy;
        ScreenPoint expected;
    };
    const Case cases[] = {
        {{100, 100}, -127, -127, {0, 0}},      // into the top-left corner
        {{3830, 500}, 127, 0, {3839, 500}},    // the right edge is the last pixel
        {{1900, 1070}, 60, 127, {1960, 1079}}, // across monitors, held at the bottom
        {{500, 500}, 10, -20, {510, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.start.x << "," << c.start.y << " by " << c.dx << "," << c.dy);
        ASSERT_TRUE(desk.set_cursor_pos(c.start));
        EXPECT_TRUE(desk.mouse_move(board, c.dx, c.dy).handled);
        EXPECT_EQ(cursor(), c.expected);
    }
}

TEST_F(SimScreenTest, AccelerationAppliesToRelativeInputOnlyAndASwallowedMoveStaysPut)
{
    ASSERT_TRUE(desk.set_mouse_params({6, 10, 1}));
    ASSERT_TRUE(desk.set_cursor_pos({500, 500}));
    desk.mouse_move(desk.board_mouse(), 20, 0);
    EXPECT_EQ(cursor(), (ScreenPoint{540, 500}));

    // Software relative moves are accelerated too; absolute ones are not.
    desk.mouse_event(mouse_flag::MOVE, 0, 8, 0, 0);
    ASSERT_TRUE(desk.wait_idle(10.0));
    EXPECT_EQ(cursor(), (ScreenPoint{540, 516}));
    desk.mouse_event(mouse_flag::MOVE | mouse_flag::MOVE_ABSOLUTE, 32768, 32768, 0, 0);
    ASSERT_TRUE(desk.wait_idle(10.0));
    EXPECT_EQ(cursor(), (ScreenPoint{960, 540})) << "normalised over the primary monitor";

    // The guard's way: switched off, the same move lands exactly.
    MouseParams saved;
    ASSERT_TRUE(desk.get_mouse_params(saved));
    ASSERT_TRUE(desk.set_mouse_params({0, 0, 0}));
    desk.mouse_move(desk.board_mouse(), 20, 0);
    EXPECT_EQ(cursor(), (ScreenPoint{980, 540}));
    ASSERT_TRUE(desk.set_mouse_params(saved));
    EXPECT_EQ(desk.mouse_params_writes(), 3);
    EXPECT_FALSE(desk.set_mouse_params({1, 2, 3})) << "no level 3 exists";

    testing::HookThread hook(desk, nullptr, [](int, std::uintptr_t wparam, const MouseHookRecord&) {
        return std::intptr_t{wparam == wm::MOUSEMOVE ? 1 : 0};
    });
    EXPECT_TRUE(desk.mouse_move(desk.board_mouse(), 5, 5).swallowed);
    EXPECT_EQ(cursor(), (ScreenPoint{980, 540}));
}

TEST_F(SimScreenTest, AnUnawareWindowOnA150PercentMonitorIsScaledByWindows)
{
    WindowSpec desc;
    desc.class_name = "LegacyApp";
    desc.process_image = "C:\\Apps\\Legacy\\Legacy.EXE";
    desc.client_origin = {2000, 100};
    desc.client_width = 800;
    desc.client_height = 600;
    desc.dpi_aware = false;
    const NativeWindow w = desk.add_window(desc);
    desk.set_foreground(w);

    ScreenRect client;
    ASSERT_TRUE(desk.client_rect(w, client));
    EXPECT_EQ(client, (ScreenRect{0, 0, 800, 600}));
    ScreenPoint corner{800, 600};
    ASSERT_TRUE(desk.client_to_screen(w, corner));
    EXPECT_EQ(corner, (ScreenPoint{3200, 1000}));
    EXPECT_EQ(desk.dpi_for_monitor_of_window(w), 144u);
    EXPECT_EQ(desk.dpi_for_window(w), 96u);
    EXPECT_EQ(desk.dpi_for_system(), 96u);

    std::uint32_t pid = 0;
    EXPECT_NE(desk.window_thread_process_id(w, &pid), 0u);
    EXPECT_EQ(desk.process_image_path(pid), desc.process_image);
    EXPECT_EQ(desk.class_name(w), "LegacyApp");
    EXPECT_EQ(desk.foreground_window(), w);

    // An aware window on the same monitor is not stretched and reports the monitor's DPI.
    WindowSpec aware = desc;
    aware.dpi_aware = true;
    aware.client_origin = {2000, 800};
    const NativeWindow a = desk.add_window(aware);
    ScreenPoint a_corner{800, 200};
    ASSERT_TRUE(desk.client_to_screen(a, a_corner));
    EXPECT_EQ(a_corner, (ScreenPoint{2800, 1000}));
    EXPECT_EQ(desk.dpi_for_window(a), 144u);
}

TEST_F(SimScreenTest, WindowFromPointFindsTheTopmostWindowAndChildrenLeadToTheirRoot)
{
    WindowSpec back_spec;
    back_spec.client_origin = {0, 0};
    back_spec.client_width = 1000;
    back_spec.client_height = 1000;
    const NativeWindow back = desk.add_window(back_spec);
    WindowSpec front_spec;
    front_spec.client_origin = {500, 500};
    front_spec.client_width = 300;
    front_spec.client_height = 300;
    const NativeWindow front = desk.add_window(front_spec);
    WindowSpec child_spec;
    child_spec.parent = front;
    child_spec.client_origin = {520, 520};
    child_spec.client_width = 50;
    child_spec.client_height = 50;
    const NativeWindow child = desk.add_window(child_spec);

    EXPECT_EQ(desk.window_from_point({530, 530}), child);
    EXPECT_EQ(desk.root_window(child), front);
    EXPECT_EQ(desk.window_from_point({700, 700}), front);
    EXPECT_EQ(desk.window_from_point({100, 100}), back);
    EXPECT_EQ(desk.window_from_point({1500, 100}), nullptr);

    desk.set_foreground(back); // brought to the top
    EXPECT_EQ(desk.window_from_point({700, 700}), back);

    desk.close_window(front);
    EXPECT_EQ(desk.root_window(child), nullptr) << "children close with their parent";
    ScreenRect gone;
    EXPECT_FALSE(desk.client_rect(front, gone));
    EXPECT_EQ(desk.window_thread_process_id(front, nullptr), 0u);
    EXPECT_EQ(desk.class_name(front), "");
}

TEST_F(SimScreenTest, OlderWindowsLacksTheNewerDpiCalls)
{
    const NativeWindow w = desk.add_window({});
    desk.set_dpi_support({false, false, false, false});
    EXPECT_EQ(desk.dpi_for_monitor_of_window(w), std::nullopt);
    EXPECT_EQ(desk.dpi_for_window(w), 0u);
    EXPECT_EQ(desk.dpi_for_system(), 0u);
    EXPECT_EQ(desk.set_thread_dpi_awareness_context(DPI_CONTEXT_PER_MONITOR_AWARE_V2),
              std::nullopt);

    desk.set_dpi_support({});
    const std::intptr_t before = SimDesktop::thread_dpi_awareness_context();
    const auto previous = desk.set_thread_dpi_awareness_context(-1);
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(*previous, before);
    EXPECT_EQ(SimDesktop::thread_dpi_awareness_context(), -1);
    ASSERT_TRUE(desk.set_thread_dpi_awareness_context(*previous).has_value());
    EXPECT_EQ(SimDesktop::thread_dpi_awareness_context(), before);
    EXPECT_EQ(desk.set_thread_dpi_awareness_context(12345), std::nullopt);
}

} // namespace
} // namespace qs::platform::sim
