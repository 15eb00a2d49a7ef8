#include "coords/coordinate_context.h"

#include "coords/half_even_rounding.h"
#include "model/key_names.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qs::coords {

namespace {

using platform::DesktopApi;
using platform::NativeWindow;
using platform::ScreenPoint;
using platform::ScreenRect;

// Measurements are taken as a per-monitor aware thread, whatever the caller's thread is set to:
// otherwise Windows would hand a DPI-unaware caller virtualised (scaled) rectangles and the
// units of this thread and the capture thread would not agree. The old context comes back on
// every way out.
class ThreadDpiAwarenessScope {
public:
    explicit ThreadDpiAwarenessScope(DesktopApi& desktop) : desktop_(desktop)
    {
        previous_ =
            desktop_.set_thread_dpi_awareness_context(platform::DPI_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    ~ThreadDpiAwarenessScope()
    {
        if (previous_) {
            desktop_.set_thread_dpi_awareness_context(*previous_);
        }
    }
    ThreadDpiAwarenessScope(const ThreadDpiAwarenessScope&) = delete;
    ThreadDpiAwarenessScope& operator=(const ThreadDpiAwarenessScope&) = delete;

private:
    DesktopApi& desktop_;
    std::optional<std::intptr_t> previous_;
};

bool fits_int(std::int64_t v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

int effective_monitor_dpi(DesktopApi& desktop, NativeWindow window)
{
    unsigned dpi = desktop.dpi_for_monitor_of_window(window).value_or(0U);
    if (dpi == 0) {
        dpi = desktop.dpi_for_system(); // systems before per-monitor DPI
    }
    if (dpi == 0) {
        dpi = 96;
    }
    return static_cast<int>(
        std::clamp<unsigned>(dpi, static_cast<unsigned>(MIN_MONITOR_DPI), MAX_MONITOR_DPI));
}

std::optional<CoordinateContext> measure(DesktopApi& desktop, NativeWindow window)
{
    ThreadDpiAwarenessScope aware(desktop);

    ScreenRect client;
    if (!desktop.client_rect(window, client)) {
        return std::nullopt;
    }
    const std::int64_t native_width = client.width();
    const std::int64_t native_height = client.height();
    if (native_width <= 1 || native_height <= 1) {
        return std::nullopt; // minimised or collapsed: there is nothing to aim into
    }

    ScreenPoint top_left{0, 0};
    ScreenPoint bottom_right{client.width(), client.height()};
    if (!desktop.client_to_screen(window, top_left) ||
        !desktop.client_to_screen(window, bottom_right)) {
        return std::nullopt;
    }
    const std::int64_t screen_width = std::int64_t{bottom_right.x} - top_left.x;
    const std::int64_t screen_height = std::int64_t{bottom_right.y} - top_left.y;
    if (screen_width <= 1 || screen_height <= 1 || !fits_int(screen_width) ||
        !fits_int(screen_height)) {
        return std::nullopt;
    }

    CoordinateContext ctx;
    ctx.hwnd = window;
    ctx.left = top_left.x;
    ctx.top = top_left.y;
    ctx.right = bottom_right.x;
    ctx.bottom = bottom_right.y;
    ctx.screen_width = static_cast<int>(screen_width);
    ctx.screen_height = static_cast<int>(screen_height);

    ctx.monitor_dpi = effective_monitor_dpi(desktop, window);
    const unsigned window_dpi = desktop.dpi_for_window(window);
    ctx.window_dpi =
        window_dpi == 0 || !fits_int(window_dpi) ? ctx.monitor_dpi : static_cast<int>(window_dpi);
    ctx.monitor_scale = ctx.monitor_dpi / 96.0;

    // A stretched (DPI-unaware) window shows up either as a screen rectangle larger than its
    // client rectangle or, on systems that already virtualise the client rectangle, as a window
    // DPI below the monitor's; whichever says more wins.
    const double scale =
        std::max({1.0, static_cast<double>(screen_width) / native_width,
                  static_cast<double>(screen_height) / native_height,
                  static_cast<double>(ctx.monitor_dpi) / std::max(1, ctx.window_dpi)});
    ctx.coordinate_scale = std::min(MAX_COORDINATE_SCALE, scale);
    ctx.unit_width = std::max(2, static_cast<int>(round_half_even(
                                     static_cast<double>(screen_width) / ctx.coordinate_scale)));
    ctx.unit_height = std::max(2, static_cast<int>(round_half_even(
                                      static_cast<double>(screen_height) / ctx.coordinate_scale)));

    std::uint32_t pid = 0;
    if (desktop.window_thread_process_id(window, &pid) == 0) {
        return std::nullopt; // the window went away while it was measured
    }
    ctx.pid = pid;
    ctx.class_name = model::lower_trimmed(desktop.class_name(window));
    ctx.exe = pid == 0 ? std::string{} : process_file_name(desktop.process_image_path(pid));
    return ctx;
}

} // namespace

std::string process_file_name(const std::string& image_path)
{
    const std::size_t slash = image_path.find_last_of("\\/");
    return model::lower_trimmed(slash == std::string::npos
                                    ? std::string_view(image_path)
                                    : std::string_view(image_path).substr(slash + 1));
}

platform::ScreenPoint get_cursor_pos(platform::DesktopApi& desktop)
{
    ScreenPoint p;
    if (!desktop.cursor_pos(p)) {
        return {};
    }
    return p;
}

platform::ScreenPoint get_cursor_pos()
{
    return get_cursor_pos(platform::desktop_api());
}

std::optional<CoordinateContext> get_window_client_coordinate_context(platform::DesktopApi& desktop,
                                                                      platform::NativeWindow hwnd)
{
    NativeWindow window = hwnd != nullptr ? hwnd : desktop.foreground_window();
    if (window == nullptr) {
        return std::nullopt;
    }
    return measure(desktop, window);
}

std::optional<CoordinateContext> get_window_client_coordinate_context(platform::NativeWindow hwnd)
{
    return get_window_client_coordinate_context(platform::desktop_api(), hwnd);
}

std::optional<CoordinateContext> coordinate_context_for_point(platform::DesktopApi& desktop, int x,
                                                              int y)
{
    if (auto front = get_window_client_coordinate_context(desktop);
        front && front->contains(x, y)) {
        return front;
    }
    const NativeWindow under = desktop.window_from_point(ScreenPoint{x, y});
    if (under == nullptr) {
        return std::nullopt;
    }
    // The point may be over a child control; the context belongs to its top-level window.
    NativeWindow root = desktop.root_window(under);
    if (root == nullptr) {
        root = under;
    }
    if (auto ctx = measure(desktop, root); ctx && ctx->contains(x, y)) {
        return ctx;
    }
    return std::nullopt;
}

std::optional<CoordinateContext> coordinate_context_for_point(int x, int y)
{
    return coordinate_context_for_point(platform::desktop_api(), x, y);
}

} // namespace qs::coords
