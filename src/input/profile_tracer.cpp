#include "input/profile_tracer.h"

namespace qs::input {

void ProfileTracer::trace(std::string_view message) const noexcept
{
    if (enabled()) {
        log_->trace_profile_hotkey(message);
    }
}

void ProfileTracer::trace_with_state(std::string message) const noexcept
{
    if (!enabled()) {
        return;
    }
    try {
        if (state_ != nullptr) {
            message.push_back(' ');
            message += state_->profile_debug_state();
        }
    } catch (...) {
        // The event itself is still worth a line without its snapshot.
    }
    log_->trace_profile_hotkey(message);
}

std::string ProfileTracer::state_text() const
{
    try {
        return state_ != nullptr ? state_->profile_debug_state() : std::string();
    } catch (...) {
        return {};
    }
}

} // namespace qs::input
