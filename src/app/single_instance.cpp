#include "app/single_instance.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace qs::app {

bool startup_tray_requested(const std::vector<std::string>& args)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        auto not_space = [](unsigned char c) { return !std::isspace(c); };
        a.erase(a.begin(), std::find_if(a.begin(), a.end(), not_space));
        a.erase(std::find_if(a.rbegin(), a.rend(), not_space).base(), a.end());
        std::transform(a.begin(), a.end(), a.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (a == WINDOWS_STARTUP_ARGUMENT) {
            return true;
        }
    }
    return false;
}

SingleInstance::SingleInstance(std::unique_ptr<platform::InstanceApi> api) : api_(std::move(api)) {}

SingleInstance::~SingleInstance()
{
    stop_show_existing_event_listener();
    // The mutex stays held until the process ends, as the system would release it then anyway;
    // only an owner that is torn down early (tests) gives it back here.
    if (api_ && mutex_) {
        api_->close_handle(mutex_);
    }
}

bool SingleInstance::claim_single_instance(bool tray_requested)
{
    if (!api_) {
        return true;
    }
    try {
        // The event comes first so that a second copy can always reach a first one that has
        // already started.
        platform::NamedObject event = api_->create_named_event(WINDOWS_SHOW_EXISTING_EVENT);
        platform::NamedObject mutex = api_->create_named_mutex(WINDOWS_SINGLE_INSTANCE_MUTEX);
        if (!mutex.handle) {
            api_->close_handle(event.handle);
            return true;
        }
        if (mutex.already_existed) {
            api_->close_handle(mutex.handle);
            if (!tray_requested) {
                activate_existing_quillstream_window(event.handle);
            }
            api_->close_handle(event.handle);
            return false;
        }
        mutex_ = mutex.handle;
        event_ = event.handle;
        return true;
    } catch (...) {
        return true;
    }
}

bool SingleInstance::activate_existing_quillstream_window(platform::NativeHandle event)
{
    if (!api_) {
        return false;
    }
    try {
        if (event && api_->set_event(event)) {
            return true;
        }
        platform::NativeWindow window = api_->find_window_with_title_prefix(APP_TITLE);
        if (!window) {
            return false;
        }
        return api_->post_message(window, WINDOWS_SHOW_EXISTING_MESSAGE, 0, 0);
    } catch (...) {
        return false;
    }
}

bool SingleInstance::start_show_existing_event_listener(std::function<void()> callback)
{
    if (!api_ || !event_) {
        return false;
    }
    if (listener_.joinable() && !listener_state_->done.load()) {
        return true;
    }
    if (listener_.joinable()) {
        listener_.join();
    }
    auto state = std::make_shared<ListenerState>();
    listener_state_ = state;
    std::shared_ptr<platform::InstanceApi> api = api_;
    platform::NativeHandle event = event_;
    listener_ = std::thread([api, event, state, cb = std::move(callback)] {
        try {
            while (!state->stopping.load()) {
                if (!api->wait_event(event) || state->stopping.load()) {
                    break;
                }
                if (cb) {
                    cb();
                }
            }
        } catch (...) {
            // A failing listener only means later starts cannot bring this window forward.
        }
        state->done.store(true);
    });
    return true;
}

void SingleInstance::stop_show_existing_event_listener()
{
    if (listener_state_) {
        listener_state_->stopping.store(true);
    }
    if (api_ && event_) {
        api_->set_event(event_);
    }
    bool finished = true;
    if (listener_.joinable()) {
        if (listener_.get_id() == std::this_thread::get_id()) {
            listener_.detach();
            finished = false;
        } else {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (!listener_state_->done.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            finished = listener_state_->done.load();
            if (finished) {
                listener_.join();
            } else {
                listener_.detach();
            }
        }
    }
    // A listener that did not end may still be inside the wait on the event, so the handle is
    // only closed once the thread is gone; otherwise it is left to the process exit.
    if (api_ && event_ && finished) {
        api_->close_handle(event_);
    }
    event_ = nullptr;
}

} // namespace qs::app
