#pragma once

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
    // Answers whether the thread ended within the time.
    bool wait_for(double seconds) const;
    void mark_finished();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool finished_ = false;
};

using RunHandlePtr = std::shared_ptr<RunHandle>;

// Owns the engine's runner, jiggle and clean-up threads. The dispatch never joins a run; the
// registry joins finished threads as new ones start and all of them when the engine goes away,
// so no thread outlives the objects it uses. The body must not throw; whatever escapes anyway is
// caught here and reported through `on_error`, so nothing leaves a thread entry point.
class ThreadRegistry {
public:
    explicit ThreadRegistry(std::function<void(const std::string&)> on_error = {});
    ~ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    // Starts the body on a new thread; nullptr when the system refuses a thread (the body does
    // not run then) or the registry is shutting down.
    RunHandlePtr spawn(const std::string& name, std::function<void()> body);

    // Waits for every thread started so far (and any they start meanwhile). Refuses new ones
    // afterwards.
    void join_all();

    // Threads still registered (finished ones are counted until they are reaped).
    std::size_t size() const;
    // Threads whose body has not returned yet.
    std::size_t active_count() const;

private:
    struct Entry {
        std::thread thread;
        RunHandlePtr handle;
    };
    void reap_finished_locked(std::list<Entry>& reaped);

    std::function<void(const std::string&)> on_error_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;
    bool closing_ = false;
};

} // namespace qs::engine
