#include "engine/timer_queue.h"

#include <exception>
#include <limits>

namespace qs::engine {

TimerQueue::TimerQueue(const platform::Clock& clock,
                       std::function<void(const std::string&)> on_error)
    : clock_(clock), on_error_(std::move(on_error))
{
    thread_ = std::thread([this] { loop(); });
}

TimerQueue::~TimerQueue()
{
    shutdown();
}

TimerQueue::TimerId TimerQueue::schedule(double delay_s, std::function<void()> fn)
{
    return schedule_at(clock_.now() + (delay_s > 0 ? delay_s : 0), std::move(fn));
}

TimerQueue::TimerId TimerQueue::schedule_at(double due, std::function<void()> fn)
{
    TimerId id = 0;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (stopping_) {
            return 0;
        }
        id = next_id_++;
        pending_.emplace(due, Pending{id, std::move(fn)});
        index_.emplace(id, due);
        // The worker looks at the queue again whenever it comes back from a wait or a callback;
        // only a worker asleep past the new deadline needs waking. A schedule on the hook's
        // thread (the common case: a later release, a repeat) then costs no wake-up.
        wake = worker_asleep_ && due < worker_wakes_at_;
    }
    if (wake) {
        cv_.notify_one();
    }
    return id;
}

bool TimerQueue::cancel(TimerId id)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = index_.find(id);
    if (found == index_.end()) {
        return false;
    }
    auto range = pending_.equal_range(found->second);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.id == id) {
            pending_.erase(it);
            break;
        }
    }
    index_.erase(found);
    return true;
}

std::size_t TimerQueue::pending_count()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return pending_.size() + (running_callback_ ? 1 : 0);
}

void TimerQueue::shutdown()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        pending_.clear();
        index_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void TimerQueue::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (pending_.empty()) {
            worker_asleep_ = true;
            worker_wakes_at_ = std::numeric_limits<double>::infinity();
            cv_.wait(lock);
            worker_asleep_ = false;
            continue;
        }
        auto first = pending_.begin();
        if (clock_.now() < first->first) {
            worker_asleep_ = true;
            worker_wakes_at_ = first->first;
            clock_.wait_once_until(lock, cv_, first->first);
            worker_asleep_ = false;
            continue;
        }
        std::function<void()> fn = std::move(first->second.fn);
        index_.erase(first->second.id);
        pending_.erase(first);
        running_callback_ = true;
        lock.unlock();
        try {
            fn();
        } catch (const std::exception& e) {
            if (on_error_) {
                on_error_(std::string("timer callback failed: ") + e.what());
            }
        } catch (...) {
            if (on_error_) {
                on_error_("timer callback failed");
            }
        }
        fn = nullptr;
        lock.lock();
        running_callback_ = false;
    }
}

} // namespace qs::engine
