#include "app/desktop_backend.h"

#include "platform/async_key_state.h"
#include "platform/desktop_api.h"
#include "platform/input_hooks.h"

#ifdef QS_HAVE_X11_DESKTOP
#include "platform/x11/x11_desktop.h"
#endif

#include <cstdlib>
#include <cstring>

namespace qs::app {

struct DesktopBackend::State {
#ifdef QS_HAVE_X11_DESKTOP
    std::unique_ptr<platform::x11::X11Desktop> x11;
#endif
};

std::string quiet_desktop_reason(const std::function<const char*(const char*)>& env)
{
    auto value = [&](const char* name) {
        const char* text = env(name);
        return std::string(text ? text : "");
    };
    if (value("QUILLSTREAM_DESKTOP") == "quiet") {
        return "QUILLSTREAM_DESKTOP=quiet";
    }
    // XWayland shows an X server, but only the X programs' input passes through it: the keys of
    // every Wayland window would be invisible, so the triggers would work only now and then.
    if (value("XDG_SESSION_TYPE") == "wayland" ||
        (value("DISPLAY").empty() && !value("WAYLAND_DISPLAY").empty())) {
        return "a Wayland session has no global keyboard or mouse hooks";
    }
    if (value("DISPLAY").empty()) {
        return "no X display (DISPLAY is not set)";
    }
    return {};
}

DesktopBackend::DesktopBackend(LogFn log) : state_(std::make_unique<State>())
{
#ifdef _WIN32
    (void)log;
    name_ = "win32";
#else
    name_ = "quiet";
    std::string reason = quiet_desktop_reason([](const char* name) { return std::getenv(name); });
#ifdef QS_HAVE_X11_DESKTOP
    if (reason.empty()) {
        std::string error;
        state_->x11 = platform::x11::X11Desktop::open("", log, &error);
        if (state_->x11) {
            platform::set_input_hooks(state_->x11.get());
            platform::set_desktop_api(state_->x11.get());
            platform::set_async_key_state(state_->x11.get());
            name_ = "x11";
            if (log) {
                log("[x11] global input through the X server: triggers are grabbed, every other "
                    "key passes natively");
            }
            return;
        }
        reason = error;
    }
#else
    if (reason.empty()) {
        reason = "this build has no X11 desktop (install libx11-dev, libxi-dev, libxtst-dev)";
    }
#endif
    if (log) {
        log("[x11] running without global input: " + reason);
    }
#endif
}

DesktopBackend::~DesktopBackend()
{
#ifdef QS_HAVE_X11_DESKTOP
    if (state_->x11) {
        platform::set_async_key_state(nullptr);
        platform::set_desktop_api(nullptr);
        platform::set_input_hooks(nullptr);
        state_->x11.reset();
    }
#endif
}

} // namespace qs::app
