#include "engine/thread_registry.h"

#include "platform/precise_wait.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

namespace qs::engine {

bool RunHandle::finished() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return finished_;
}

void RunHandle::wait() const
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return finished_; });
}

bool RunHandle::wait_for(double seconds, const platform::Clock& clock) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return clock.wait_until(lock, cv_, clock.now() + std::max(0.0, seconds),
                            [this] { return finished_; });
}

void RunHandle::mark_finished()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
    }
    cv_.notify_all();
}

struct ThreadRegistry::State {
    struct Job {
        std::string name;
        std::function<void()> body;
        RunHandlePtr handle;
    };

    std::function<void(const std::string&)> on_error;
    double idle_seconds = DEFAULT_IDLE_SECONDS;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable worker_ended;
    std::list<std::thread> workers; // in their loop
    std::list<Job> queue;           // handed over, not taken by a thread yet
    std::size_t waiting = 0;        // threads idle in the wait for work
    std::size_t running = 0;        // bodies running
    bool closing = false;

    void report(const std::string& text) const
    {
        if (on_error) {
            try {
                on_error(text);
            } catch (...) {
            }
        }
    }
};

ThreadRegistry::ThreadRegistry(std::function<void(const std::string&)> on_error,
                               double idle_seconds)
    : state_(std::make_shared<State>())
{
    state_->on_error = std::move(on_error);
    state_->idle_seconds = idle_seconds > 0 ? idle_seconds : 0;
}

ThreadRegistry::~ThreadRegistry()
{
    join_all();
}

void ThreadRegistry::worker_loop(const std::shared_ptr<State>& state,
                                 std::list<std::thread>::iterator self)
{
    State& st = *state;
    std::unique_lock<std::mutex> lock(st.mutex);
    for (;;) {
        if (!st.queue.empty()) {
            {
                State::Job job = std::move(st.queue.front());
                st.queue.pop_front();
                ++st.running;
                lock.unlock();
                try {
                    // Runs, jiggles and clean-ups sleep their delays: exact while they run.
                    const platform::FineTimerScope fine_timer;
                    job.body();
                } catch (const std::exception& e) {
                    st.report(job.name + ": " + e.what());
                } catch (...) {
                    st.report(job.name + ": unknown error");
                }
                job.handle->mark_finished();
                // The body and what it holds go here, before the thread waits for more work.
            }
            lock.lock();
            --st.running;
            continue;
        }
        if (st.closing) {
            break;
        }
        ++st.waiting;
        const bool work =
            st.work_ready.wait_for(lock, std::chrono::duration<double>(st.idle_seconds),
                                   [&] { return !st.queue.empty() || st.closing; });
        --st.waiting;
        if (!work) {
            break; // idle too long
        }
    }
    // Nothing is left to do but return, on state the thread co-owns; so no caller ever has to
    // join it, least of all a spawn on the hook's thread.
    self->detach();
    st.workers.erase(self);
    st.worker_ended.notify_all();
}

RunHandlePtr ThreadRegistry::spawn(const std::string& name, std::function<void()> body)
{
    State& st = *state_;
    RunHandlePtr handle = std::make_shared<RunHandle>();
    bool wake_idle_thread = false;
    {
        std::lock_guard<std::mutex> guard(st.mutex);
        if (st.closing) {
            return nullptr;
        }
        // Each queued body has a thread of its own coming for it: an idle one not yet claimed
        // by an earlier body, or a new one.
        const bool idle_thread_free = st.waiting > st.queue.size();
        st.queue.push_back(State::Job{name, std::move(body), handle});
        if (idle_thread_free) {
            wake_idle_thread = true;
        } else {
            const auto slot = st.workers.emplace(st.workers.end());
            try {
                *slot = std::thread(worker_loop, state_, slot);
            } catch (const std::system_error& e) {
                st.workers.erase(slot);
                st.queue.pop_back();
                st.report(name + ": thread start failed: " + e.what());
                handle = nullptr;
            }
        }
    }
    // Woken after the lock is released, the idle thread does not block on it at once; the
    // shared state outlives this call (this registry co-owns it).
    if (wake_idle_thread) {
        st.work_ready.notify_one();
    }
    return handle;
}

void ThreadRegistry::join_all()
{
    State& st = *state_;
    std::unique_lock<std::mutex> lock(st.mutex);
    st.closing = true;
    st.work_ready.notify_all();
    // Called from inside a body, the calling thread cannot wait for itself: it finishes its
    // loop on the shared state after the registry is gone.
    const auto me = std::this_thread::get_id();
    const std::size_t own = static_cast<std::size_t>(
        std::count_if(st.workers.begin(), st.workers.end(),
                      [&](const std::thread& t) { return t.get_id() == me; }));
    st.worker_ended.wait(lock, [&] { return st.workers.size() <= own; });
}

std::size_t ThreadRegistry::size() const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->workers.size();
}

std::size_t ThreadRegistry::active_count() const
{
    std::lock_guard<std::mutex> guard(state_->mutex);
    return state_->running + state_->queue.size();
}

} // namespace qs::engine
