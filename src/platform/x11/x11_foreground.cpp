#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_desktop_impl.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace qs::platform::x11 {

namespace {

// How often the input focus is looked at when no window manager announces the active window.
constexpr int FOCUS_POLL_MS = 200;

// Both WM_CLASS strings of the window or, for a child that has none (the focus without a
// window manager may sit on one), of the nearest parent that has them.
std::vector<std::string> class_strings(Display* display, Window window)
{
    std::vector<std::string> out;
    for (int depth = 0; depth < 64 && window != None; ++depth) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display, window, &hint) != 0) {
            for (char* text : {hint.res_name, hint.res_class}) {
                if (text != nullptr) {
                    if (*text != '\0') {
                        out.emplace_back(text);
                    }
                    XFree(text);
                }
            }
            return out;
        }
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
            break;
        }
        if (children != nullptr) {
            XFree(children);
        }
        window = parent == root ? None : parent;
    }
    return out;
}

class X11ForegroundWatch final : public ForegroundWatch {
public:
    X11ForegroundWatch(X11Desktop& desktop, Display* display, ForegroundListener listener)
        : desktop_(desktop), display_(display), listener_(std::move(listener))
    {
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            wake_[0] = wake_[1] = -1;
        }
        thread_ = std::thread([this] { run(); });
    }

    ~X11ForegroundWatch() override
    {
        stop_ = true;
        if (wake_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto n = write(wake_[1], &byte, 1);
        }
        thread_.join();
        XCloseDisplay(display_);
        for (int fd : wake_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

private:
    void run()
    {
        const Window root = DefaultRootWindow(display_);
        XSelectInput(display_, root, PropertyChangeMask);
        XFlush(display_);
        look();
        while (!stop_) {
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            poll(fds, wake_[0] >= 0 ? 2 : 1, FOCUS_POLL_MS);
            // A root property changed (with a window manager, _NET_ACTIVE_WINDOW) or the poll's
            // time is up: either way the foreground is read afresh below.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
            }
            if (!stop_) {
                look();
            }
        }
    }

    void look()
    {
        const NativeWindow window = desktop_.foreground_window();
        if (window == last_ || window == nullptr) {
            last_ = window;
            return;
        }
        last_ = window;
        ForegroundApp app = foreground_app_of(desktop_, window);
        for (std::string& name : class_strings(display_, window_of(window))) {
            if (std::find(app.names.begin(), app.names.end(), name) == app.names.end()) {
                app.names.push_back(std::move(name));
            }
        }
        try {
            listener_(app);
        } catch (...) {
            // The listener's own failure must not end the watch.
        }
    }

    X11Desktop& desktop_;
    Display* display_;
    ForegroundListener listener_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    NativeWindow last_ = nullptr;
    std::thread thread_;
};

} // namespace

std::unique_ptr<ForegroundWatch> X11Desktop::watch_foreground(ForegroundListener listener)
{
    std::string name;
    {
        std::lock_guard lk(impl_->query_mutex);
        name = DisplayString(impl_->query);
    }
    Display* own = XOpenDisplay(name.c_str());
    if (own == nullptr) {
        return nullptr;
    }
    return std::make_unique<X11ForegroundWatch>(*this, own, std::move(listener));
}

} // namespace qs::platform::x11
