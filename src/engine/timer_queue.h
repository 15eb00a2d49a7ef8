#pragma once

#include "platform/clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qs::engine {

// One-shot timers for the engine's short follow-ups (release watches, repeat release checks,
// delayed clean-ups, the modifier hold-back). Deadlines are on the engine's clock, so a timer
// lasts as long relative to the engine's other windows whatever that clock's rate is, and a
// stepped clock fires it when a step reaches it. One thread serves them all in deadline order and
// runs each callback without holding the queue's lock, so a callback may schedule or cancel timers
// itself. A callback must be short: anything that talks to the board for long starts its own
// thread.
class TimerQueue {
public:
    using TimerId = std::uint64_t;

    explicit TimerQueue(const platform::Clock& clock,
                        std::function<void(const std::string&)> on_error = {});
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // Runs `fn` once after `delay_s` on the clock; answers an id for cancel(), 0 when shut down.
    TimerId schedule(double delay_s, std::function<void()> fn);
    // Runs `fn` once when the clock reads `deadline`.
    TimerId schedule_at(double deadline, std::function<void()> fn);
    // Answers whether the timer was still pending (it then never runs).
    bool cancel(TimerId id);
    std::size_t pending_count();
    // Cancels everything pending and ends the thread; a running callback finishes first.
    void shutdown();

private:
    struct Pending {
        TimerId id;
        std::function<void()> fn;
    };
    void loop();

    const platform::Clock& clock_;
    std::function<void(const std::string&)> on_error_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<double, Pending> pending_;
    std::map<TimerId, double> index_;
    TimerId next_id_ = 1;
    bool stopping_ = false;
    bool running_callback_ = false;
    // Whether the worker waits on cv_, and for which deadline (infinity: for any schedule).
    bool worker_asleep_ = false;
    double worker_wakes_at_ = 0;
    std::thread thread_;
};

} // namespace qs::engine
