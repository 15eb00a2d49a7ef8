#pragma once

#include "platform/input_hooks.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace qs::platform {

// Per-thread message queues for desktops that are not Windows (the simulated one, X11), and the way
// a low-level hook call reaches its thread: like Windows, the call is "sent" to the thread that
// installed the hook and runs inside that thread's get_message, while the caller waits at most the
// hook time-out.
//
// Threads get ids of their own (never 0, stable for the thread's life). When a thread ends, its
// queue goes away, calls still waiting for it are dropped, and the exit observer hears of it (the
// desktop removes that thread's hooks, as Windows does).
class ThreadMessageQueues {
public:
    enum class CallOutcome {
        answered,  // the procedure returned in time; answer holds its result
        timed_out, // no answer within the time-out (the procedure may still be running)
        dropped,   // the thread has no queue, ended, or the desktop is closing
    };

    ThreadMessageQueues();
    ~ThreadMessageQueues();
    ThreadMessageQueues(const ThreadMessageQueues&) = delete;
    ThreadMessageQueues& operator=(const ThreadMessageQueues&) = delete;

    // Id of the calling thread.
    static ThreadId current_thread_id();

    void ensure_queue(ThreadId thread);
    bool has_queue(ThreadId thread) const;
    bool post(ThreadId thread, const ThreadMessage& message);
    // GetMessageW for the calling thread: runs sent hook calls while it waits; 0 for WM_QUIT,
    // -1 once the desktop closed.
    int get_message(ThreadMessage& out);

    // Sends invoke to the thread and waits up to timeout_s (real time) for its answer. A call
    // that has not started when the time is up is never run.
    CallOutcome call(ThreadId thread, std::function<std::intptr_t()> invoke, double timeout_s,
                     std::intptr_t& answer);

    // Called (on the ending thread) when a thread that had a queue ends.
    void set_exit_observer(std::function<void(ThreadId)> observer);
    // Wakes every waiter and makes every get_message answer -1; used when the desktop closes.
    void close_all();

    // Used by the thread-exit bookkeeping; not for callers.
    void thread_exited(ThreadId thread);

    // Internals, named here so the bookkeeping helpers can reach them.
    struct Call;
    struct Queue;

private:
    std::shared_ptr<Queue> find(ThreadId thread) const;

    mutable std::mutex mutex_;
    std::map<ThreadId, std::shared_ptr<Queue>> queues_;
    std::function<void(ThreadId)> exit_observer_;
    bool closed_ = false;
};

} // namespace qs::platform
