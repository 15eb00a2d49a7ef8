#pragma once

namespace qs::device {
class SerialDevice;
}

namespace qs::app {

// The X server can go away under the program (a crashed or killed server, a closed remote
// session). A board then keeps obeying its last command lines, so a running repeat loop would
// type on into whatever comes next. While this object lives, the first connection that learns
// of the loss (the X11 desktop's or the toolkit's) sends "RSTOP" and "RA" to the board, closes
// the port so that no runner's later line undoes them, and ends the process once with a
// non-zero status, within STOP_LIMIT_SECONDS whatever holds the port (x11_display_loss.h).
// Create it after the Qt application: Qt's X11 plugin installs Xlib's process-wide handler of
// its own, and Qt itself calls exit() when its connection breaks, which this catches too.
// Does nothing without the X11 desktop.
class DisplayLossGuard {
public:
    static constexpr double STOP_LIMIT_SECONDS = 2.0;

    explicit DisplayLossGuard(device::SerialDevice& device);
    ~DisplayLossGuard();
    DisplayLossGuard(const DisplayLossGuard&) = delete;
    DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;
};

} // namespace qs::app
