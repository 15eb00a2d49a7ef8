#pragma once

#include "platform/clock.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace qs::engine {

// A one-shot flag that any thread may set and test. Runners poll it between actions and delay
// steps; waiters that want to sleep until it is set use wait_until.
class StopSignal {
public:
    void set()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            set_.store(true, std::memory_order_release);
        }
        cv_.notify_all();
    }
    void clear() { set_.store(false, std::memory_order_release); }
    bool is_set() const { return set_.load(std::memory_order_acquire); }

    // Waits until the flag is set or `clock` reads `deadline`; answers whether it is set.
    bool wait_until(const platform::Clock& clock, double deadline)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return clock.wait_until(lock, cv_, deadline, [this] { return is_set(); });
    }

private:
    std::atomic<bool> set_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

using StopSignalPtr = std::shared_ptr<StopSignal>;

inline StopSignalPtr make_stop_signal()
{
    return std::make_shared<StopSignal>();
}

} // namespace qs::engine
