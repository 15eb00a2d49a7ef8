#pragma once

#include "platform/instance_api.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace qs::app {

// The installer (and its uninstaller) sets this event to end a running copy the same way as the
// tray's exit, so that no key is left held and every file is written before the files are
// replaced.
inline constexpr const char* WINDOWS_QUIT_EVENT = "Local\\VELDRAN.Quillstream.Quit";

// Waits on the quit event on a thread of its own and runs a callback once per request.
class QuitRequestListener {
public:
    explicit QuitRequestListener(std::unique_ptr<platform::InstanceApi> api);
    ~QuitRequestListener();
    QuitRequestListener(const QuitRequestListener&) = delete;
    QuitRequestListener& operator=(const QuitRequestListener&) = delete;

    // callback runs on the listener thread; it must only hand work to the GUI thread.
    bool start(std::function<void()> callback);
    // Ends the listener and closes the event; safe to call again.
    void stop();

private:
    std::unique_ptr<platform::InstanceApi> api_;
    platform::NativeHandle event_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread listener_;
};

} // namespace qs::app
