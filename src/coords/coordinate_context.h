#pragma once

#include "platform/desktop_api.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qs::coords {

// One top-level window measured at one moment, in physical screen pixels (the process is
// per-monitor DPI aware) and in the window's own coordinate unit, which differs from screen
// pixels when Windows stretches a DPI-unaware window.
struct CoordinateContext {
    platform::NativeWindow hwnd = nullptr;
    std::uint32_t pid = 0;
    int left = 0; // client area's top-left corner on the screen
    int top = 0;
    int right = 0; // bottom-right corner, exclusive
    int bottom = 0;
    int screen_width = 0;
    int screen_height = 0;
    int unit_width = 2; // client size in window units, at least 2
    int unit_height = 2;
    double coordinate_scale = 1.0; // screen pixels per window unit, 1.0 … 4.0
    int monitor_dpi = 96;          // 48 … 768
    int window_dpi = 96;
    double monitor_scale = 1.0; // monitor_dpi / 96
    std::string exe;            // image file name, trimmed and lower-cased; "" when unreadable
    std::string class_name;     // trimmed and lower-cased

    bool contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
};

inline constexpr int MIN_MONITOR_DPI = 48;
inline constexpr int MAX_MONITOR_DPI = 768;
inline constexpr double MAX_COORDINATE_SCALE = 4.0;

// The cursor position in screen pixels; (0, 0) when the system cannot tell.
platform::ScreenPoint get_cursor_pos(platform::DesktopApi& desktop);
platform::ScreenPoint get_cursor_pos();

// Measures `hwnd`, or the foreground window when none is given. Nothing when there is no window
// or any of the calls fails: callers then fall back on plain screen positions.
std::optional<CoordinateContext>
get_window_client_coordinate_context(platform::DesktopApi& desktop,
                                     platform::NativeWindow hwnd = nullptr);
std::optional<CoordinateContext>
get_window_client_coordinate_context(platform::NativeWindow hwnd = nullptr);

// The context of the window whose client area holds the point: the foreground window when it
// does, else the top-level window under the point.
std::optional<CoordinateContext> coordinate_context_for_point(platform::DesktopApi& desktop, int x,
                                                              int y);
std::optional<CoordinateContext> coordinate_context_for_point(int x, int y);

// The file name of an image path, after the last '\' or '/', trimmed and lower-cased.
std::string process_file_name(const std::string& image_path);

} // namespace qs::coords
