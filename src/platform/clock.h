#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace qs::platform {

// The one monotonic clock of the program, in seconds. Code whose behaviour depends on time
// windows takes a Clock so that its tests can step time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

class SteadyClock final : public Clock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    // Shared instance for code that has no clock handed to it.
    static const SteadyClock& instance()
    {
        static const SteadyClock clock;
        return clock;
    }
};

// A clock that only moves when a test tells it to. Safe to read from several threads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(std::memory_order_acquire); }
    void set(double t) { now_.store(t, std::memory_order_release); }
    void advance(double seconds)
    {
        double cur = now_.load(std::memory_order_relaxed);
        while (!now_.compare_exchange_weak(cur, cur + seconds, std::memory_order_acq_rel)) {
        }
    }

private:
    std::atomic<double> now_;
};

} // namespace qs::platform
