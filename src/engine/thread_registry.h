#pragma once

#include "platform/clock.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qs::engine {

// The end of one background thread as others see it: a sequence's release side waits on its
// press side through this, and the controller's shutdown waits for every run.
class RunHandle {
public:
    bool finished() const;
    void wait() const;
    // Answers whether the thread ended within `seconds` of `clock`.
    bool wait_for(double seconds,
                  const platform::Clock& clock = platform::SteadyClock::instance()) const;
    void mark_finished();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool finished_ = false;
};

using RunHandlePtr = std::shared_ptr<RunHandle>;

// Runs the engine's runner, jiggle and clean-up bodies, each at once on a thread of its own: a
// body never waits behind another, however long that one runs. Threads are kept for reuse once
// their body returns, because starting a thread is most of what a trigger press costs the hook;
// a thread idle for idle_seconds ends (real seconds: how long an idle thread is kept is no part
// of what the engine does, so it is the one wait here not on the engine's clock). Nobody joins a
// thread: each lets itself go on leaving its loop, after which it touches only state it co-owns.
// join_all waits until every body has returned and every thread has left its loop, so no body
// outlives the objects it uses. A body must not throw; whatever escapes anyway is caught here and
// reported through `on_error`, so nothing leaves a thread entry point, and the thread serves on.
class ThreadRegistry {
public:
    static constexpr double DEFAULT_IDLE_SECONDS = 10.0;

    explicit ThreadRegistry(std::function<void(const std::string&)> on_error = {},
                            double idle_seconds = DEFAULT_IDLE_SECONDS);
    ~ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    // Starts the body now, on an idle thread or a new one; nullptr when the system refuses a
    // thread (the body does not run then) or the registry is shutting down.
    RunHandlePtr spawn(const std::string& name, std::function<void()> body);

    // Waits for every body started so far and ends every thread. Refuses new bodies from its
    // start on (a body that spawns meanwhile gets nullptr).
    void join_all();

    // Threads alive, idle ones included.
    std::size_t size() const;
    // Bodies started that have not returned yet.
    std::size_t active_count() const;

private:
    // Shared with the threads, so that a thread whose body tore the registry down (join_all from
    // inside a body) can still finish its loop on state that outlives the registry.
    struct State;
    static void worker_loop(const std::shared_ptr<State>& state,
                            std::list<std::thread>::iterator self);

    std::shared_ptr<State> state_;
};

} // namespace qs::engine
