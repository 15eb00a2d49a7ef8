// Measuring windows on the simulated desktop: client areas in screen pixels and window units,
// DPI with the fallbacks of older systems, process and class names, the window under a point,
// and the metadata a captured point is stored with.

#include "coords_test_support.h"

#include "coords/coordinate_context.h"
#include "coords/coordinate_meta.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qs::coords {
namespace {

using platform::NativeWindow;
using platform::ScreenPoint;
using platform::sim::SimDesktop;
using platform::sim::WindowSpec;
using testing::desk_with_monitor;
using testing::target_window;

TEST(CoordinateContext, AnUnawareWindowOnA150PercentMonitorIsMeasuredInItsOwnUnits)
{
    SimDesktop desk(desk_with_monitor(144));
    WindowSpec desc = target_window({300, 200}, 800, 600);
    desc.class_name = "  Legacy_Frame ";
    desc.process_image = "C:\\Apps\\Old Tools\\Legacy.EXE ";
    const NativeWindow w = desk.add_window(desc);
    desk.set_foreground(w);

    const auto ctx = get_window_client_coordinate_context(desk);
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ(ctx->hwnd, w);
    EXPECT_NE(ctx->pid, 0u);
    EXPECT_EQ((ScreenPoint{ctx->left, ctx->top}), (ScreenPoint{300, 200}));
    EXPECT_EQ((ScreenPoint{ctx->right, ctx->bottom}), (ScreenPoint{1500, 1100}));
    EXPECT_EQ((ScreenPoint{ctx->screen_width, ctx->screen_height}), (ScreenPoint{1200, 900}));
    EXPECT_DOUBLE_EQ(ctx->coordinate_scale, 1.5);
    EXPECT_EQ((ScreenPoint{ctx->unit_width, ctx->unit_height}), (ScreenPoint{800, 600}));
    EXPECT_EQ(ctx->monitor_dpi, 144);
    EXPECT_EQ(ctx->window_dpi, 96);
    EXPECT_DOUBLE_EQ(ctx->monitor_scale, 1.5);
    EXPECT_EQ(ctx->exe, "legacy.exe");
    EXPECT_EQ(ctx->class_name, "legacy_frame");

    // A point 300 screen pixels right of the client's left edge is 200 units in.
    const auto meta = build_coordinate_meta(desk, 600, 351);
    EXPECT_EQ(meta.dump(), R"({"v":1,"mode":"client_home","client":[200,101,800,600],)"
                           R"("exe":"legacy.exe","class":"legacy_frame","dpi":[96,144]})");
}

TEST(CoordinateContext, DpiAndScaleFollowWhatTheSystemCanTell)
{
    struct Case {
        const char* what;
        unsigned monitor_dpi;
        bool aware;
        SimDesktop::DpiSupport support;
        int expect_monitor_dpi, expect_window_dpi;
        double expect_scale;
        int expect_unit_width; // of a client 400 units wide
    };
    const SimDesktop::DpiSupport all{};
    const SimDesktop::DpiSupport no_monitor{false, true, true, true};
    const SimDesktop::DpiSupport nothing{false, false, false, false};
    const Case cases[] = {
        {"plain 100 %", 96, true, all, 96, 96, 1.0, 400},
        {"an aware window at 150 % is not stretched", 144, true, all, 144, 144, 1.0, 400},
        {"unaware at 150 %", 144, false, all, 144, 96, 1.5, 400},
        {"without GetDpiForMonitor the system DPI stands in", 144, false, no_monitor, 144, 96, 1.5,
         400},
        // Nothing to ask: 96 for both, but the stretched rectangle still tells the scale.
        {"an old system answers nothing", 144, false, nothing, 96, 96, 1.5, 400},
        {"unaware at 300 %", 288, false, all, 288, 96, 3.0, 400},
        // 500 % stretches by 5, more than any real scale: units are then counted at 4.
        {"the scale stops at 4", 480, false, all, 480, 96, 4.0, 500},
        {"a monitor DPI above 768 is held there", 1000, true, all, 768, 1000, 1.0, 400},
        {"a monitor DPI below 48 is raised", 24, true, all, 48, 24, 2.0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimDesktop desk(desk_with_monitor(c.monitor_dpi));
        desk.set_dpi_support(c.support);
        WindowSpec desc = target_window({40, 40}, 400, 300);
        desc.dpi_aware = c.aware;
        desk.set_foreground(desk.add_window(desc));

        const auto ctx = get_window_client_coordinate_context(desk);
        ASSERT_TRUE(ctx.has_value());
        EXPECT_EQ(ctx->monitor_dpi, c.expect_monitor_dpi);
        EXPECT_EQ(ctx->window_dpi, c.expect_window_dpi);
        EXPECT_DOUBLE_EQ(ctx->coordinate_scale, c.expect_scale);
        EXPECT_DOUBLE_EQ(ctx->monitor_scale, c.expect_monitor_dpi / 96.0);
        EXPECT_EQ(ctx->unit_width, c.expect_unit_width);
    }
}

// Passes every call on to the simulated desktop and notes the calling thread's DPI awareness
// whenever a window's geometry is read.
class AwarenessSpy final : public platform::DesktopApi {
public:
    explicit AwarenessSpy(SimDesktop& desk) : d_(desk) {}
    std::vector<std::intptr_t> seen;

    NativeWindow foreground_window() override { return d_.foreground_window(); }
    std::uint32_t window_thread_process_id(NativeWindow w, std::uint32_t* pid) override
    {
        return d_.window_thread_process_id(w, pid);
    }
    bool client_rect(NativeWindow w, platform::ScreenRect& out) override
    {
        seen.push_back(SimDesktop::thread_dpi_awareness_context());
        return d_.client_rect(w, out);
    }
    bool client_to_screen(NativeWindow w, ScreenPoint& p) override
    {
        seen.push_back(SimDesktop::thread_dpi_awareness_context());
        return d_.client_to_screen(w, p);
    }
    std::optional<unsigned> dpi_for_monitor_of_window(NativeWindow w) override
    {
        return d_.dpi_for_monitor_of_window(w);
    }
    unsigned dpi_for_window(NativeWindow w) override { return d_.dpi_for_window(w); }
    unsigned dpi_for_system() override { return d_.dpi_for_system(); }
    std::optional<std::intptr_t> set_thread_dpi_awareness_context(std::intptr_t c) override
    {
        return d_.set_thread_dpi_awareness_context(c);
    }
    std::string class_name(NativeWindow w) override { return d_.class_name(w); }
    std::string process_image_path(std::uint32_t pid) override
    {
        return d_.process_image_path(pid);
    }
    NativeWindow window_from_point(ScreenPoint p) override { return d_.window_from_point(p); }
    NativeWindow root_window(NativeWindow w) override { return d_.root_window(w); }
    bool cursor_pos(ScreenPoint& out) override { return d_.cursor_pos(out); }
    bool set_cursor_pos(ScreenPoint p) override { return d_.set_cursor_pos(p); }
    bool get_mouse_params(platform::MouseParams& out) override { return d_.get_mouse_params(out); }
    bool set_mouse_params(const platform::MouseParams& p) override
    {
        return d_.set_mouse_params(p);
    }
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                     std::uintptr_t extra) override
    {
        d_.keybd_event(vk, scan, flags, extra);
    }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                     std::uintptr_t extra) override
    {
        d_.mouse_event(flags, dx, dy, data, extra);
    }

private:
    SimDesktop& d_;
};

TEST(CoordinateContext, MeasuringRunsDpiAwareAndRestoresTheThreadsContext)
{
    SimDesktop desk(desk_with_monitor(144));
    desk.set_foreground(desk.add_window(target_window({0, 0}, 100, 100)));
    AwarenessSpy spy(desk);
    ASSERT_TRUE(desk.set_thread_dpi_awareness_context(-1).has_value()); // an unaware caller

    EXPECT_TRUE(get_window_client_coordinate_context(spy).has_value());
    EXPECT_EQ(spy.seen, std::vector<std::intptr_t>(3, platform::DPI_CONTEXT_PER_MONITOR_AWARE_V2));
    EXPECT_EQ(SimDesktop::thread_dpi_awareness_context(), -1);
    // A vanished window is a failure on the way and must restore the context just the same.
    EXPECT_FALSE(
        get_window_client_coordinate_context(spy, reinterpret_cast<NativeWindow>(0x7)).has_value());
    EXPECT_EQ(SimDesktop::thread_dpi_awareness_context(), -1);

    // A system without the call measures in whatever context the thread has.
    desk.set_dpi_support({true, true, true, false});
    spy.seen.clear();
    EXPECT_TRUE(get_window_client_coordinate_context(spy).has_value());
    EXPECT_EQ(spy.seen, std::vector<std::intptr_t>(3, -1));
    EXPECT_EQ(SimDesktop::thread_dpi_awareness_context(), -1);

    desk.set_dpi_support({});
    desk.set_thread_dpi_awareness_context(platform::DPI_CONTEXT_PER_MONITOR_AWARE_V2);
}

TEST(CoordinateContext, NothingIsMeasuredWithoutAUsableWindow)
{
    SimDesktop desk(desk_with_monitor(96));
    EXPECT_FALSE(get_window_client_coordinate_context(desk).has_value()) << "bare desktop";

    const NativeWindow thin = desk.add_window(target_window({10, 10}, 1, 300));
    desk.set_foreground(thin);
    EXPECT_FALSE(get_window_client_coordinate_context(desk).has_value()) << "collapsed client";

    const NativeWindow closed = desk.add_window(target_window({10, 10}, 300, 300));
    desk.close_window(closed);
    EXPECT_FALSE(get_window_client_coordinate_context(desk, closed).has_value());

    // A process that cannot be opened leaves the name empty; the window still measures.
    WindowSpec locked = target_window({10, 10}, 300, 300);
    locked.process_image = "";
    const auto ctx = get_window_client_coordinate_context(desk, desk.add_window(locked));
    ASSERT_TRUE(ctx.has_value());
    EXPECT_EQ(ctx->exe, "");
}

TEST(CoordinateContext, TheWindowUnderAPointIsTheForegroundOneOrTheTopLevelWindowThere)
{
    SimDesktop desk(desk_with_monitor(96));
    WindowSpec back = target_window({100, 100}, 400, 300);
    back.class_name = "BackWindow";
    const NativeWindow behind = desk.add_window(back);
    WindowSpec child_spec = target_window({150, 150}, 50, 50);
    child_spec.class_name = "Button";
    child_spec.parent = behind;
    desk.add_window(child_spec);
    WindowSpec front_spec = target_window({1000, 100}, 400, 300);
    front_spec.class_name = "FrontWindow";
    desk.set_foreground(desk.add_window(front_spec));

    struct Case {
        ScreenPoint point;
        std::optional<std::string> class_name;
    };
    const Case cases[] = {
        {{1000, 100}, "frontwindow"}, // the foreground's first pixel
        {{1399, 399}, "frontwindow"}, // and its last
        {{1400, 399}, std::nullopt},  // one past it, over the bare desktop
        {{300, 300}, "backwindow"},   // a window behind the foreground one
        {{160, 160}, "backwindow"},   // over a child control: its top-level window
        {{99, 100}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y);
        const auto ctx = coordinate_context_for_point(desk, c.point.x, c.point.y);
        ASSERT_EQ(ctx.has_value(), c.class_name.has_value());
        if (ctx) {
            EXPECT_EQ(ctx->class_name, *c.class_name);
        }
    }
}

TEST(CoordinateMeta, CapturedPointsAreClampedIntoTheClientAndDesktopPointsCarryNone)
{
    SimDesktop desk(desk_with_monitor(96));
    WindowSpec desc = target_window({100, 100}, 400, 300);
    desc.process_image = "D:\\Games\\Game.exe";
    desk.set_foreground(desk.add_window(desc));

    const model::ActionModel inside = make_mouse_abs_action(desk, 499, 399);
    EXPECT_EQ(inside.action_type, model::ActionType::mouse_move_abs);
    EXPECT_EQ((ScreenPoint{inside.x, inside.y}), (ScreenPoint{499, 399}));
    EXPECT_EQ(inside.coord_meta["client"].dump(), "[399,299,400,300]");
    EXPECT_EQ(inside.coord_meta["exe"], "game.exe");

    // On the bare desktop the action keeps its screen position only, and is stored without
    // the metadata key.
    const model::ActionModel outside = make_mouse_abs_action(desk, 1700, 900);
    EXPECT_EQ((ScreenPoint{outside.x, outside.y}), (ScreenPoint{1700, 900}));
    EXPECT_TRUE(outside.coord_meta.empty());
    EXPECT_FALSE(outside.to_dict().contains("coord_meta"));
}

TEST(CoordinateMeta, TheProcessWideDesktopIsUsedWhenNoneIsGiven)
{
    SimDesktop desk(desk_with_monitor(96));
    platform::sim::SimDesktopInstallation installed(desk);
    desk.set_foreground(desk.add_window(target_window({100, 100}, 400, 300)));
    ASSERT_TRUE(desk.set_cursor_pos({150, 120}));

    const ScreenPoint cursor = get_cursor_pos();
    EXPECT_EQ(cursor, (ScreenPoint{150, 120}));
    const model::ActionModel action = make_mouse_abs_action(cursor.x, cursor.y);
    EXPECT_EQ(action.coord_meta["client"].dump(), "[50,20,400,300]");
}

TEST(CoordinateMeta, ProcessFileNames)
{
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\Program Files\\App\\App.EXE", "app.exe"},
        {"/usr/bin/Tool", "tool"},
        {"C:\\Mixed/Seps\\Last.exe  ", "last.exe"},
        {"bare.EXE", "bare.exe"},
        {"C:\\trailing\\", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(process_file_name(c.path), c.name) << c.path;
    }
}

} // namespace
} // namespace qs::coords
