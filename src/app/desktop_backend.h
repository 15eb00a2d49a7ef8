#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qs::app {

// The desktop the program's hooks, windows and key state go through, chosen once at start: the
// system's own on Windows; on Linux the X11 desktop when the session has an X display, and
// otherwise (Wayland, no display, or QUILLSTREAM_DESKTOP=quiet) the quiet stand-in without global
// input, said once in the log. Installed for the whole process while this object lives; it must
// outlive the window and its engine.
class DesktopBackend {
public:
    using LogFn = std::function<void(const std::string&)>;

    explicit DesktopBackend(LogFn log);
    ~DesktopBackend();
    DesktopBackend(const DesktopBackend&) = delete;
    DesktopBackend& operator=(const DesktopBackend&) = delete;

    // "win32", "x11" or "quiet".
    const std::string& name() const { return name_; }

    struct State;

private:
    std::unique_ptr<State> state_;
    std::string name_;
};

// Why a Linux session gets no global input, or "" when an X11 desktop should be tried. Reads the
// variables through `env` (getenv in the program).
std::string quiet_desktop_reason(const std::function<const char*(const char*)>& env);

} // namespace qs::app
