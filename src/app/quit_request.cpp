#include "app/quit_request.h"

namespace qs::app {

QuitRequestListener::QuitRequestListener(std::unique_ptr<platform::InstanceApi> api)
    : api_(std::move(api))
{}

QuitRequestListener::~QuitRequestListener()
{
    stop();
}

bool QuitRequestListener::start(std::function<void()> callback)
{
    if (listener_.joinable() || !api_) {
        return false;
    }
    event_ = api_->create_named_event(WINDOWS_QUIT_EVENT).handle;
    if (event_ == nullptr) {
        return false;
    }
    stopping_ = false;
    listener_ = std::thread([this, callback = std::move(callback)] {
        while (api_->wait_event(event_)) {
            if (stopping_) {
                return;
            }
            callback();
        }
    });
    return true;
}

void QuitRequestListener::stop()
{
    if (listener_.joinable()) {
        // The listener wakes on its own event and sees that it is to end.
        stopping_ = true;
        api_->set_event(event_);
        listener_.join();
    }
    if (event_ != nullptr) {
        api_->close_handle(event_);
        event_ = nullptr;
    }
}

} // namespace qs::app
