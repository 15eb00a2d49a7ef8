#pragma once

#include "platform/instance_api.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qs::app {

inline constexpr const char* APP_TITLE = "Quillstream";
inline constexpr const char* WINDOWS_SINGLE_INSTANCE_MUTEX = "Local\\VELDRAN.Quillstream";
inline constexpr const char* WINDOWS_SHOW_EXISTING_EVENT =
    "Local\\VELDRAN.Quillstream.ShowExisting";
inline constexpr unsigned WINDOWS_SHOW_EXISTING_MESSAGE = 32845; // WM_APP + 77
inline constexpr unsigned WINDOWS_MESSAGE_FILTER_ALLOW = 1;      // MSGFLT_ALLOW
inline constexpr const char* WINDOWS_APP_USER_MODEL_ID = "VELDRAN.Quillstream";
inline constexpr const char* WINDOWS_STARTUP_ARGUMENT = "--tray";

// True when any argument after the program path, trimmed and case-folded, is "--tray".
bool startup_tray_requested(const std::vector<std::string>& args);

// Keeps one running copy per logon and carries show requests from later starts to it. The
// first copy holds the named mutex and waits on the named event; a later start signals the event
// (or, failing that, posts the show message to the first copy's window) and ends.
class SingleInstance {
public:
    explicit SingleInstance(std::unique_ptr<platform::InstanceApi> api);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the one to run; false when another copy runs and this one must
    // end. A second start with "--tray" ends without disturbing the first copy.
    bool claim_single_instance(bool tray_requested);
    // Sends one show request to the running copy; true when it was delivered.
    bool activate_existing_quillstream_window(platform::NativeHandle event);
    // callback runs on the listener thread once per show request (requests that arrive before the
    // listener wakes collapse into one); it must only hand work to the GUI thread.
    bool start_show_existing_event_listener(std::function<void()> callback);
    // Ends the listener (waiting at most 0.5 s) and closes the event; safe to call again.
    void stop_show_existing_event_listener();

private:
    std::shared_ptr<platform::InstanceApi> api_;
    platform::NativeHandle mutex_ = nullptr;
    platform::NativeHandle event_ = nullptr;
    // Shared with the listener thread, which may outlive this object when it does not stop in
    // time and is left behind.
    struct ListenerState {
        std::atomic<bool> stopping{false};
        std::atomic<bool> done{false};
    };
    std::thread listener_;
    std::shared_ptr<ListenerState> listener_state_;
};

} // namespace qs::app
