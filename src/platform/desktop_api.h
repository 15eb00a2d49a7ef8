#pragma once

#include "platform/instance_api.h"
#include "platform/win_values.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qs::platform {

struct ScreenPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0; // exclusive
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(ScreenPoint p) const
    {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The three integers of SPI_GETMOUSE / SPI_SETMOUSE: two thresholds and the acceleration level
// (0 off, 1 doubling above the first threshold, 2 also doubling again above the second).
struct MouseParams {
    int threshold1 = 0;
    int threshold2 = 0;
    int acceleration = 0;
    friend bool operator==(const MouseParams&, const MouseParams&) = default;
};

// The application that came to the foreground.
struct ForegroundApp {
    NativeWindow window = nullptr;
    std::uint32_t pid = 0; // 0 when the system did not say
    // The names a profile may link the program by: the image file name on Windows ("game.exe");
    // on X11 the process name and both WM_CLASS strings. Empty: the program could not be read
    // (a process the program may not open), which links to no profile.
    std::vector<std::string> names;
    friend bool operator==(const ForegroundApp&, const ForegroundApp&) = default;
};

using ForegroundListener = std::function<void(const ForegroundApp&)>;

// A running foreground watch; destroying it ends the watch (no call of its listener runs or
// follows once the destructor returned).
class ForegroundWatch {
public:
    virtual ~ForegroundWatch() = default;
};

// Windows, the cursor, pointer settings and software input, shaped after the user32 / shcore
// calls they stand for. Every call may be made from any thread. The DPI calls that newer Windows
// versions added answer "not available" (nullopt or 0) on a system without them, so callers keep
// their documented fallbacks.
class DesktopApi {
public:
    virtual ~DesktopApi() = default;

    // GetForegroundWindow; nullptr when no window is in front.
    virtual NativeWindow foreground_window() = 0;
    // GetWindowThreadProcessId: the window's thread id, 0 for a window that does not exist;
    // the process id goes to *pid when given.
    virtual std::uint32_t window_thread_process_id(NativeWindow window, std::uint32_t* pid) = 0;
    // GetClientRect: the client area in the window's own units (left and top are 0).
    virtual bool client_rect(NativeWindow window, ScreenRect& out) = 0;
    // ClientToScreen
    virtual bool client_to_screen(NativeWindow window, ScreenPoint& point) = 0;
    // MonitorFromWindow(MONITOR_DEFAULTTONEAREST) + GetDpiForMonitor(MDT_EFFECTIVE_DPI), x value.
    virtual std::optional<unsigned> dpi_for_monitor_of_window(NativeWindow window) = 0;
    // GetDpiForWindow; 0 when the system lacks it or it fails.
    virtual unsigned dpi_for_window(NativeWindow window) = 0;
    // GetDpiForSystem; 0 when the system lacks it.
    virtual unsigned dpi_for_system() = 0;
    // SetThreadDpiAwarenessContext: the previous context, or nullopt when the system lacks the
    // call or refuses the context.
    virtual std::optional<std::intptr_t>
    set_thread_dpi_awareness_context(std::intptr_t context) = 0;
    // GetClassNameW as UTF-8; "" on failure.
    virtual std::string class_name(NativeWindow window) = 0;
    // OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION) + QueryFullProcessImageNameW as UTF-8; "" on
    // failure.
    virtual std::string process_image_path(std::uint32_t pid) = 0;
    // WindowFromPoint; nullptr over no window.
    virtual NativeWindow window_from_point(ScreenPoint point) = 0;
    // GetAncestor(GA_ROOT); nullptr when the window has none.
    virtual NativeWindow root_window(NativeWindow window) = 0;

    // GetCursorPos / SetCursorPos
    virtual bool cursor_pos(ScreenPoint& out) = 0;
    virtual bool set_cursor_pos(ScreenPoint point) = 0;
    // SystemParametersInfoW(SPI_GETMOUSE / SPI_SETMOUSE); the write neither updates the user
    // profile nor broadcasts the change.
    virtual bool get_mouse_params(MouseParams& out) = 0;
    virtual bool set_mouse_params(const MouseParams& params) = 0;

    // keybd_event / mouse_event: software input, which the low-level hooks see with the injected
    // flag and the given extra info. Neither waits for the hooks.
    virtual void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                             std::uintptr_t extra_info) = 0;
    virtual void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy,
                             std::uint32_t data, std::uintptr_t extra_info) = 0;

    // Tells `listener` about every application that comes to the foreground from now on, on a
    // thread of the backend's, one call at a time (SetWinEventHook(EVENT_SYSTEM_FOREGROUND) on
    // Windows). nullptr where the desktop cannot watch: profiles then never follow programs.
    virtual std::unique_ptr<ForegroundWatch> watch_foreground(ForegroundListener listener);
};

// The file name of an image path, either separator ("C:\\Games\\game.exe" → "game.exe").
std::string image_file_name(const std::string& path);

// The foreground report of `window`: its process id and its image file name, when the process
// could be read (another user's or a protected process stays unnamed, so it links to no profile).
ForegroundApp foreground_app_of(DesktopApi& desktop, NativeWindow window);

// The backend in force: the one installed with set_desktop_api, else the system's own (Win32 on
// Windows; a quiet stand-in without input elsewhere). Safe from any thread.
DesktopApi& desktop_api();
// Installs a backend for the whole process; nullptr goes back to the system's own. The backend
// must outlive every caller.
void set_desktop_api(DesktopApi* backend);

} // namespace qs::platform
