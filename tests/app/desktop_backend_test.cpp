// Which Linux sessions get the X11 desktop and which run without global input.
#include "app/desktop_backend.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qs::app {
namespace {

TEST(DesktopBackendChoice, OnlyAnXSessionGetsGlobalInput)
{
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string reason_contains; // "" for the X11 desktop
    };
    const Case cases[] = {
        {"an X session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, ""},
        {"a display without a session type (Xvfb, ssh -X)", {{"DISPLAY", ":5"}}, ""},
        {"a Wayland session, even with XWayland",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
         "Wayland"},
        {"Wayland without a session type", {{"WAYLAND_DISPLAY", "wayland-0"}}, "Wayland"},
        {"no display at all", {}, "DISPLAY is not set"},
        {"asked to stay quiet",
         {{"DISPLAY", ":0"}, {"QUILLSTREAM_DESKTOP", "quiet"}},
         "QUILLSTREAM_DESKTOP=quiet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reason = quiet_desktop_reason([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        if (c.reason_contains.empty()) {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_NE(reason.find(c.reason_contains), std::string::npos) << reason;
        }
    }
}

} // namespace
} // namespace qs::app
