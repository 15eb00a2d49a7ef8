#pragma once

#include "platform/precise_wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qs::platform {

// The one monotonic clock of the program, in seconds, and the only way its code waits. Code
// whose behaviour depends on time windows takes a Clock, reads the time from it and sleeps or
// waits to deadlines on it, so that every window, pause and poll step keeps its length relative
// to the others whatever the clock's rate, and tests can step time instead of sleeping.
//
// Three kinds: SteadyClock (real time, the program's), ScaledClock (real time at a fixed rate,
// for harnesses on a starved machine) and ManualClock (moves only when a test steps it).
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;

    // How long, in real seconds, a waiter for `deadline` (on this clock) may block before it
    // looks at the clock again; 0 or less once the deadline has passed.
    virtual double real_wait_seconds(double deadline) const = 0;
    // How far this clock moves in `real` seconds of real time (for a lateness measured in real
    // time, such as a thread that woke late); 0 for a clock that only moves when told to.
    virtual double clock_seconds_of_real(double real) const { return real; }

    // Sleeps until the clock reads `deadline` (not interruptible).
    virtual void sleep_until(double deadline) const
    {
        for (;;) {
            const double real = capped(real_wait_seconds(deadline));
            if (real <= 0) {
                return;
            }
            // A macro's delays end here: as exact as the system allows.
            precise_sleep_for(real);
        }
    }
    void sleep_for(double seconds) const
    {
        if (seconds > 0) {
            sleep_until(now() + seconds);
        }
    }

    // Waits on `cv` (its mutex held through `lock`) until `done` holds or the clock reads
    // `deadline`; answers done(). Whoever makes `done` true notifies `cv`.
    template <typename Pred>
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    double deadline, Pred done) const
    {
        while (!done()) {
            const double real = capped(real_wait_seconds(deadline));
            if (real <= 0) {
                return done();
            }
            cv.wait_for(lock, std::chrono::duration<double>(real));
        }
        return true;
    }
    // One wait on `cv` for a wake-up or until `deadline`, for loops that test their own
    // condition (a spurious or early return is possible).
    void wait_once_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         double deadline) const
    {
        const double real = capped(real_wait_seconds(deadline));
        if (real > 0) {
            cv.wait_for(lock, std::chrono::duration<double>(real));
        }
    }

protected:
    // A single blocking wait never exceeds this, so a far deadline cannot overflow the
    // library's duration arithmetic; the loops above simply look again.
    static double capped(double real) { return std::min(real, 3600.0); }
};

class SteadyClock final : public Clock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    double real_wait_seconds(double deadline) const override { return deadline - now(); }
    // Shared instance for code that has no clock handed to it.
    static const SteadyClock& instance()
    {
        static const SteadyClock clock;
        return clock;
    }
};

// Real time at a fixed rate from the moment of construction. Below 1 the program's time windows
// (echo recognition, barriers, delays, hold-backs and the pauses between them) last longer in
// real time, all by the same factor: harnesses that run the whole input path on a starved
// machine use it, so that a late echo is still recognised as one.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double rate) : rate_(rate), origin_(SteadyClock::instance().now()) {}
    double now() const override
    {
        return origin_ + (SteadyClock::instance().now() - origin_) * rate_;
    }
    double real_wait_seconds(double deadline) const override { return (deadline - now()) / rate_; }
    double clock_seconds_of_real(double real) const override { return real * rate_; }

private:
    double rate_;
    double origin_;
};

// A clock that only moves when a test tells it to. Safe to read from several threads. A sleeper
// wakes as soon as a step reaches its deadline; a waiter on a condition variable of its own looks
// at the clock again every millisecond of real time.
class ManualClock final : public Clock {
public:
    static constexpr double POLL_REAL_SECONDS = 0.001;

    explicit ManualClock(double start = 1000.0) : now_(start) {}
    double now() const override { return now_.load(std::memory_order_acquire); }
    double real_wait_seconds(double deadline) const override
    {
        return deadline > now() ? POLL_REAL_SECONDS : 0.0;
    }
    double clock_seconds_of_real(double /*real*/) const override { return 0.0; }
    void sleep_until(double deadline) const override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stepped_.wait(lock, [&] { return now() >= deadline; });
    }
    void set(double t)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            now_.store(t, std::memory_order_release);
        }
        stepped_.notify_all();
    }
    void advance(double seconds)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            now_.store(now_.load(std::memory_order_relaxed) + seconds, std::memory_order_release);
        }
        stepped_.notify_all();
    }

private:
    std::atomic<double> now_;
    mutable std::mutex mutex_;
    mutable std::condition_variable stepped_;
};

} // namespace qs::platform
