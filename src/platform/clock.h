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

// Real time at a fixed rate from the moment of construction. Below 1 the program's time windows
// (echo recognition, barriers, delays) last longer in real time: harnesses that run the whole
// input path on a starved machine use it, so that a late echo is still recognised as one.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double rate) : rate_(rate), origin_(SteadyClock::instance().now()) {}
    double now() const override
    {
        return origin_ + (SteadyClock::instance().now() - origin_) * rate_;
    }

private:
    double rate_;
    double origin_;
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
