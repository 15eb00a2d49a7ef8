#include "platform/x11/x11_desktop_impl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qs::platform::x11 {

// ---------------------------------------------------------------------------------------------
// DesktopApi

namespace {

// A window property of 32-bit items; empty when missing.
std::vector<unsigned long> property32(Display* display, Window window, const char* name, Atom type)
{
    std::vector<unsigned long> out;
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None) {
        return out;
    }
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, atom, 0, 64, False, type, &actual, &format, &items,
                           &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + items);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return out;
}

// The child of the root that holds the window (its top-level frame); None when it is gone.
Window top_level_of(Display* display, Window window)
{
    Window current = window;
    for (int depth = 0; depth < 64 && current != None; ++depth) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count)) {
            return None;
        }
        if (children != nullptr) {
            XFree(children);
        }
        if (parent == root || parent == None) {
            return current;
        }
        current = parent;
    }
    return None;
}

bool window_exists(Display* display, Window window)
{
    XWindowAttributes attributes;
    return window != None && XGetWindowAttributes(display, window, &attributes) != 0;
}

unsigned display_dpi(Display* display)
{
    // Desktops publish their scale as Xft.dpi; without it X's own notion is 96 per inch.
    if (const char* resources = XResourceManagerString(display)) {
        const char* found = std::strstr(resources, "Xft.dpi:");
        if (found != nullptr) {
            const double dpi = std::atof(found + std::strlen("Xft.dpi:"));
            if (dpi >= 48 && dpi <= 480) {
                return static_cast<unsigned>(std::lround(dpi));
            }
        }
    }
    return 96;
}

} // namespace

NativeWindow X11Desktop::foreground_window()
{
    std::lock_guard lk(impl_->query_mutex);
    Display* d = impl_->query;
    const auto active = property32(d, impl_->root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active.empty() && active[0] != None && window_exists(d, active[0])) {
        return native_of(active[0]);
    }
    // No window manager: the keyboard focus is the window in front.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == impl_->root) {
        return nullptr;
    }
    return native_of(focus);
}

std::uint32_t X11Desktop::window_thread_process_id(NativeWindow window, std::uint32_t* pid)
{
    std::lock_guard lk(impl_->query_mutex);
    Display* d = impl_->query;
    Window w = window_of(window);
    if (!window_exists(d, w)) {
        return 0;
    }
    // _NET_WM_PID sits on the client window; with a window manager the frame above it has none.
    std::uint32_t found = 0;
    for (Window current = w; current != None && found == 0;) {
        const auto value = property32(d, current, "_NET_WM_PID", XA_CARDINAL);
        if (!value.empty()) {
            found = static_cast<std::uint32_t>(value[0]);
            break;
        }
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, current, &root, &parent, &children, &count)) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        current = parent == root ? None : parent;
    }
    if (pid != nullptr) {
        *pid = found;
    }
    // X windows belong to no thread; the process id stands in, 1 when it is unknown.
    return found != 0 ? found : 1;
}

bool X11Desktop::client_rect(NativeWindow window, ScreenRect& out)
{
    std::lock_guard lk(impl_->query_mutex);
    XWindowAttributes attributes;
    if (window == nullptr || !XGetWindowAttributes(impl_->query, window_of(window), &attributes)) {
        return false;
    }
    out = ScreenRect{0, 0, attributes.width, attributes.height};
    return true;
}

bool X11Desktop::client_to_screen(NativeWindow window, ScreenPoint& point)
{
    std::lock_guard lk(impl_->query_mutex);
    int x = 0;
    int y = 0;
    Window child = None;
    if (window == nullptr || !XTranslateCoordinates(impl_->query, window_of(window), impl_->root,
                                                    point.x, point.y, &x, &y, &child)) {
        return false;
    }
    point = ScreenPoint{x, y};
    return true;
}

std::optional<unsigned> X11Desktop::dpi_for_monitor_of_window(NativeWindow)
{
    std::lock_guard lk(impl_->query_mutex);
    return display_dpi(impl_->query);
}

unsigned X11Desktop::dpi_for_window(NativeWindow window)
{
    std::lock_guard lk(impl_->query_mutex);
    return window_exists(impl_->query, window_of(window)) ? display_dpi(impl_->query) : 0;
}

unsigned X11Desktop::dpi_for_system()
{
    std::lock_guard lk(impl_->query_mutex);
    return display_dpi(impl_->query);
}

std::optional<std::intptr_t> X11Desktop::set_thread_dpi_awareness_context(std::intptr_t)
{
    // X coordinates are device pixels already.
    return std::nullopt;
}

std::string X11Desktop::class_name(NativeWindow window)
{
    std::lock_guard lk(impl_->query_mutex);
    XClassHint hint{nullptr, nullptr};
    if (window == nullptr || !XGetClassHint(impl_->query, window_of(window), &hint)) {
        return {};
    }
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) {
        XFree(hint.res_name);
    }
    if (hint.res_class) {
        XFree(hint.res_class);
    }
    return name;
}

std::string X11Desktop::process_image_path(std::uint32_t pid)
{
    if (pid == 0) {
        return {};
    }
    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

NativeWindow X11Desktop::window_from_point(ScreenPoint point)
{
    std::lock_guard lk(impl_->query_mutex);
    Display* d = impl_->query;
    Window from = impl_->root;
    int x = point.x;
    int y = point.y;
    Window found = None;
    // Down to the deepest window under the point, as WindowFromPoint answers a child control.
    for (int depth = 0; depth < 64; ++depth) {
        Window child = None;
        int cx = 0;
        int cy = 0;
        if (!XTranslateCoordinates(d, from, from, x, y, &cx, &cy, &child) || child == None) {
            break;
        }
        int nx = 0;
        int ny = 0;
        Window ignored = None;
        XTranslateCoordinates(d, from, child, x, y, &nx, &ny, &ignored);
        found = child;
        from = child;
        x = nx;
        y = ny;
    }
    return native_of(found);
}

NativeWindow X11Desktop::root_window(NativeWindow window)
{
    std::lock_guard lk(impl_->query_mutex);
    return native_of(top_level_of(impl_->query, window_of(window)));
}

} // namespace qs::platform::x11
