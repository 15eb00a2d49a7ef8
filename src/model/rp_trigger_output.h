#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace qs::model {

// A one-shot completion signal: set once, and every waiter (present or later) wakes.
class CompletionSignal {
public:
    void set();
    bool is_set() const;
    // Waits until set or `timeout_seconds` passed; answers whether it was set.
    bool wait(double timeout_seconds) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// One queued key output of the selective pipeline. Shared between the queueing thread and the
// output worker (typically through a shared_ptr); the worker fills `success`, `sent_at` and
// `completed_at` before it sets `done`, and a waiter reads them only after `done`.
struct RpTriggerOutput {
    std::string key; // key name
    bool pressed = false;
    std::int64_t generation = 0; // pipeline generation when queued; a reset invalidates older ones
    std::int64_t sequence = 0;   // running number of queued outputs
    std::string reason = "passthrough";
    CompletionSignal done;
    bool success = false;
    double sent_at = 0.0;      // monotonic seconds
    double completed_at = 0.0; // monotonic seconds
};

} // namespace qs::model
