#include "app/display_loss_guard.h"

#include "device/serial_device.h"

#ifdef QS_HAVE_X11_DESKTOP
#include "platform/input_hooks.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_display_loss.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#endif

namespace qs::app {

#ifdef QS_HAVE_X11_DESKTOP
namespace {

std::atomic<platform::x11::X11Desktop*> guarded_desktop{nullptr};

// Qt's X11 plugin answers a broken connection with exit(1) from the GUI thread while the other
// threads still run. Exit handlers run newest first, and this one is registered after Qt's
// start, so it runs before the program's static objects go: one round trip tells whether the
// server is gone, and then the process ends through display_lost instead.
extern "C" void check_display_at_exit()
{
    if (platform::x11::X11Desktop* desktop = guarded_desktop.load()) {
        desktop->check_server();
    }
}

} // namespace

DisplayLossGuard::DisplayLossGuard(device::SerialDevice& device)
{
    auto* desktop = dynamic_cast<platform::x11::X11Desktop*>(&platform::input_hooks());
    if (desktop == nullptr) {
        return;
    }
    platform::x11::set_display_lost_action(
        [&device] {
            // The loop first, then whatever the board holds; a board without the loop ignores
            // the line it does not know.
            device.send_lines({"RSTOP", "RA"}, /*flush=*/true);
            device.close();
        },
        STOP_LIMIT_SECONDS);
    platform::x11::install_display_lost_handler();
    guarded_desktop.store(desktop);
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(check_display_at_exit); });
}

DisplayLossGuard::~DisplayLossGuard()
{
    if (guarded_desktop.exchange(nullptr) != nullptr) {
        platform::x11::set_display_lost_action(nullptr, 0.0);
    }
}
#else
DisplayLossGuard::DisplayLossGuard(device::SerialDevice&) {}
DisplayLossGuard::~DisplayLossGuard() = default;
#endif

} // namespace qs::app
