#include "model/rp_trigger_output.h"

#include <chrono>

namespace qs::model {

void CompletionSignal::set()
{
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool CompletionSignal::is_set() const
{
    std::lock_guard lock(mutex_);
    return set_;
}

bool CompletionSignal::wait(double timeout_seconds) const
{
    std::unique_lock lock(mutex_);
    if (timeout_seconds <= 0.0) {
        return set_;
    }
    // Cap the wait so a careless "forever" cannot overflow the clock's tick count.
    constexpr double LONGEST_WAIT_SECONDS = 86400.0;
    const auto timeout = std::chrono::duration<double>(
        timeout_seconds < LONGEST_WAIT_SECONDS ? timeout_seconds : LONGEST_WAIT_SECONDS);
    return changed_.wait_for(lock, timeout, [this] { return set_; });
}

} // namespace qs::model
