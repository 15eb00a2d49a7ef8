#include "platform/thread_message_queues.h"

#include <atomic>
#include <chrono>
#include <set>
#include <vector>

namespace qs::platform {

struct ThreadMessageQueues::Call {
    enum class State { queued, running, done, abandoned };
    std::function<std::intptr_t()> invoke;
    std::mutex mutex;
    std::condition_variable cv;
    State state = State::queued;
    std::intptr_t answer = 0;
};

struct ThreadMessageQueues::Queue {
    // Lock order: a queue's mutex before a call's mutex.
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<ThreadMessage> posted;
    std::deque<std::shared_ptr<Call>> calls;
    bool closed = false;
};

namespace {

// Every live set of queues, so that a thread's end reaches each desktop it touched. A desktop
// leaves this set before its queues are destroyed, and the notification runs under the same
// lock, so it never reaches a destroyed desktop.
std::mutex& registry_mutex()
{
    static std::mutex m;
    return m;
}

std::set<ThreadMessageQueues*>& registry()
{
    static std::set<ThreadMessageQueues*> r;
    return r;
}

struct ThreadRecord {
    ThreadId id;
    ThreadRecord()
    {
        static std::atomic<ThreadId> next{0x1000};
        id = next.fetch_add(4);
    }
    ~ThreadRecord()
    {
        std::lock_guard lk(registry_mutex());
        for (ThreadMessageQueues* queues : registry()) {
            queues->thread_exited(id);
        }
    }
};

ThreadRecord& this_thread_record()
{
    thread_local ThreadRecord record;
    return record;
}

} // namespace

ThreadMessageQueues::ThreadMessageQueues()
{
    std::lock_guard lk(registry_mutex());
    registry().insert(this);
}

ThreadMessageQueues::~ThreadMessageQueues()
{
    {
        std::lock_guard lk(registry_mutex());
        registry().erase(this);
    }
    close_all();
}

ThreadId ThreadMessageQueues::current_thread_id()
{
    return this_thread_record().id;
}

void ThreadMessageQueues::ensure_queue(ThreadId thread)
{
    std::lock_guard lk(mutex_);
    if (closed_) {
        return;
    }
    auto& slot = queues_[thread];
    if (!slot) {
        slot = std::make_shared<Queue>();
    }
}

bool ThreadMessageQueues::has_queue(ThreadId thread) const
{
    return find(thread) != nullptr;
}

std::shared_ptr<ThreadMessageQueues::Queue> ThreadMessageQueues::find(ThreadId thread) const
{
    std::lock_guard lk(mutex_);
    auto it = queues_.find(thread);
    return it == queues_.end() ? nullptr : it->second;
}

bool ThreadMessageQueues::post(ThreadId thread, const ThreadMessage& message)
{
    auto queue = find(thread);
    if (!queue) {
        return false;
    }
    {
        std::lock_guard lk(queue->mutex);
        if (queue->closed) {
            return false;
        }
        queue->posted.push_back(message);
    }
    queue->cv.notify_all();
    return true;
}

int ThreadMessageQueues::get_message(ThreadMessage& out)
{
    const ThreadId self = current_thread_id();
    ensure_queue(self);
    auto queue = find(self);
    if (!queue) {
        return -1;
    }
    // From here on only the queue is touched: it outlives this object if the desktop closes
    // while the thread waits.
    std::unique_lock lk(queue->mutex);
    for (;;) {
        if (queue->closed) {
            return -1;
        }
        if (!queue->calls.empty()) {
            auto call = queue->calls.front();
            queue->calls.pop_front();
            {
                std::lock_guard call_lock(call->mutex);
                if (call->state != Call::State::queued) {
                    continue;
                }
                call->state = Call::State::running;
            }
            lk.unlock();
            std::intptr_t answer = 0;
            try {
                answer = call->invoke();
            } catch (...) {
                // A throwing procedure must not take the input path down: the event passes on.
                answer = 0;
            }
            {
                std::lock_guard call_lock(call->mutex);
                call->answer = answer;
                call->state = Call::State::done;
            }
            call->cv.notify_all();
            lk.lock();
            continue;
        }
        if (!queue->posted.empty()) {
            out = queue->posted.front();
            queue->posted.pop_front();
            return out.message == wm::QUIT ? 0 : 1;
        }
        queue->cv.wait(lk);
    }
}

ThreadMessageQueues::CallOutcome ThreadMessageQueues::call(ThreadId thread,
                                                           std::function<std::intptr_t()> invoke,
                                                           double timeout_s, std::intptr_t& answer)
{
    auto queue = find(thread);
    if (!queue) {
        return CallOutcome::dropped;
    }
    auto call = std::make_shared<Call>();
    call->invoke = std::move(invoke);
    {
        std::lock_guard lk(queue->mutex);
        if (queue->closed) {
            return CallOutcome::dropped;
        }
        queue->calls.push_back(call);
    }
    queue->cv.notify_all();

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeout_s > 0 ? timeout_s : 0.0));
    std::unique_lock call_lock(call->mutex);
    const bool finished = call->cv.wait_until(call_lock, deadline, [&] {
        return call->state == Call::State::done || call->state == Call::State::abandoned;
    });
    if (finished) {
        if (call->state == Call::State::done) {
            answer = call->answer;
            return CallOutcome::answered;
        }
        return CallOutcome::dropped;
    }
    if (call->state == Call::State::queued) {
        call->state = Call::State::abandoned;
    }
    return CallOutcome::timed_out;
}

void ThreadMessageQueues::set_exit_observer(std::function<void(ThreadId)> observer)
{
    std::lock_guard lk(mutex_);
    exit_observer_ = std::move(observer);
}

namespace {

void abandon(const std::shared_ptr<ThreadMessageQueues::Call>& call)
{
    {
        std::lock_guard lk(call->mutex);
        if (call->state == ThreadMessageQueues::Call::State::queued) {
            call->state = ThreadMessageQueues::Call::State::abandoned;
        }
    }
    call->cv.notify_all();
}

void close_queue(const std::shared_ptr<ThreadMessageQueues::Queue>& queue)
{
    std::deque<std::shared_ptr<ThreadMessageQueues::Call>> calls;
    {
        std::lock_guard lk(queue->mutex);
        queue->closed = true;
        calls.swap(queue->calls);
    }
    queue->cv.notify_all();
    for (const auto& call : calls) {
        abandon(call);
    }
}

} // namespace

void ThreadMessageQueues::thread_exited(ThreadId thread)
{
    std::shared_ptr<Queue> queue;
    std::function<void(ThreadId)> observer;
    {
        std::lock_guard lk(mutex_);
        auto it = queues_.find(thread);
        if (it == queues_.end()) {
            return;
        }
        queue = it->second;
        queues_.erase(it);
        observer = exit_observer_;
    }
    close_queue(queue);
    if (observer) {
        observer(thread);
    }
}

void ThreadMessageQueues::close_all()
{
    std::vector<std::shared_ptr<Queue>> all;
    {
        std::lock_guard lk(mutex_);
        closed_ = true;
        exit_observer_ = nullptr;
        for (auto& [id, queue] : queues_) {
            all.push_back(queue);
        }
        queues_.clear();
    }
    for (const auto& queue : all) {
        close_queue(queue);
    }
}

} // namespace qs::platform
