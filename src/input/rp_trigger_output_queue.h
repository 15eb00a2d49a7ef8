#pragma once

#include "input/profile_tracer.h"
#include "model/rp_trigger_output.h"
#include "platform/clock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qs::input {

class RawKeyboardInput;

inline constexpr double rp_trigger_output_timeout_seconds = 0.25;
// A press and release closer together than a USB poll or two reach some targets as nothing at
// all: the board holds every key it types at least this long.
inline constexpr double hid_passthrough_min_key_hold_seconds = 0.045;
inline constexpr double rp_trigger_output_unblocked_ack_seconds = 0.02;
inline constexpr double rp_output_win_echo_guard_seconds = 0.75;
inline constexpr double RP_TRIGGER_OUTPUT_WORKER_POLL_SECONDS = 0.1;
inline constexpr double RP_TRIGGER_OUTPUT_UNBLOCK_PAUSE_SECONDS = 0.003;

using RpTriggerOutputPtr = std::shared_ptr<model::RpTriggerOutput>;

// The ordered output queue of the selective pipeline. Where the board lets ordinary keys reach
// the system natively, the few key edges the program must type itself (a held-back Win and its
// combination, keys following a forwarded modifier, releases of keys the board holds) go out
// one at a time: the worker sends an edge, waits until the hook or Raw Input has recognised its
// echo, and only then sends the next, so the board's output and the user's native typing
// cannot overtake each other unnoticed. A release goes out no sooner than
// hid_passthrough_min_key_hold_seconds after the press of its key came back (or, without an echo,
// left), so a press that had to wait behind an earlier edge's late echo is not let go of at once.
//
// Concurrency: producers are the hook thread, the GUI thread, timer threads and runner threads;
// `queue_rp_trigger_output` never waits. One lock covers the queue, the expected transaction,
// the generation, the sequence and the press times; only the trace log's own lock is ever taken
// inside it (for the "queued" line), and the worker never holds it while it sends or waits for an
// echo. A transaction is finished by exactly one finisher: whoever takes it away (from the queue or
// as the expected one) under the lock.
class RpTriggerOutputQueue {
public:
    struct Options {
        ProfileTracer tracer;
        // The selective pipeline is in force.
        std::function<bool()> enabled;
        // One KD or KU line to the board; true when it was written.
        std::function<bool(const std::string& key, bool pressed)> send_key_event;
        // "RA": the board lets go of everything (errors ignored).
        std::function<void()> release_all;
        // Registration of Raw Input, unblocked around each send over the program's own window;
        // optional.
        RawKeyboardInput* raw = nullptr;
        std::function<bool()> own_foreground;
        // A transaction finished unsuccessful (failed, timed out, cancelled, void): the board
        // may not have typed it. Called on the finishing thread, no lock held.
        std::function<void(const model::RpTriggerOutput&)> undelivered;
    };

    RpTriggerOutputQueue(const platform::Clock& clock, Options options);
    // Stops the worker; what is still queued finishes unsuccessful.
    ~RpTriggerOutputQueue();
    RpTriggerOutputQueue(const RpTriggerOutputQueue&) = delete;
    RpTriggerOutputQueue& operator=(const RpTriggerOutputQueue&) = delete;

    bool rp_trigger_pipeline_enabled() const;

    // Queues one edge; false for an empty name or when the selective pipeline is not in force.
    // The caller does not wait for the send.
    bool queue_rp_trigger_output(std::string_view key_name, bool pressed,
                                 const std::string& reason = "passthrough")
    {
        return queue_rp_trigger_output_transaction(key_name, pressed, reason) != nullptr;
    }
    // The same, answering the transaction (nullptr when not queued) for a caller that follows
    // it to its end.
    RpTriggerOutputPtr
    queue_rp_trigger_output_transaction(std::string_view key_name, bool pressed,
                                        const std::string& reason = "passthrough");
    void ensure_rp_trigger_output_worker();
    // Every queued transaction and the expected one finish unsuccessful; a new generation
    // starts. Answers how many were cancelled.
    int reset_rp_trigger_output(const std::string& reason);
    // Ends the worker after a reset; a later queueing starts it again.
    void stop_rp_trigger_output_worker();
    // The program closes: the worker ends and nothing is queued any more.
    void close_rp_trigger_output();

    bool expected_rp_trigger_output_matches(std::string_view key_name, bool pressed) const;
    RpTriggerOutputPtr consume_expected_rp_trigger_output(std::string_view key_name, bool pressed);
    void complete_expected_rp_trigger_output(const RpTriggerOutputPtr& transaction,
                                             const std::string& source = "hook");

    void mark_rp_output_win_echo_guard(bool pressed, const std::string& source);
    bool rp_output_win_echo_guard_active() const;
    void clear_rp_output_win_echo_guard();

    // For tests and benchmarks.
    std::size_t rp_trigger_output_queue_depth() const;
    std::int64_t rp_trigger_output_generation() const;
    bool rp_trigger_output_worker_alive() const;

private:
    void worker_loop();
    void work_one(const RpTriggerOutputPtr& transaction);
    // Sets the result and the event; the caller has taken the transaction away.
    void finish(const RpTriggerOutputPtr& transaction, bool success, double completed_at);
    // Under the lock: stops expecting `transaction` when it still is the expected one.
    bool take_expected_locked(const RpTriggerOutputPtr& transaction);
    void trace_done(const RpTriggerOutputPtr& transaction) const;

    const platform::Clock& clock_;
    const Options options_;

    mutable std::mutex rp_trigger_output_lock_;
    std::condition_variable changed_; // a transaction queued, finished, or the stop asked
    std::deque<RpTriggerOutputPtr> rp_trigger_output_queue_;
    RpTriggerOutputPtr rp_trigger_output_expected_;
    std::int64_t rp_trigger_output_generation_ = 0;
    std::int64_t rp_trigger_output_sequence_ = 0;
    bool rp_trigger_output_worker_stop_ = false;
    std::atomic<bool> closed_{false};
    bool worker_running_ = false;
    std::thread rp_trigger_output_worker_;
    std::mutex worker_start_lock_; // start and stop of the worker thread

    std::atomic<double> rp_output_win_echo_guard_until_{0.0};
    // The keys the board was last told to press, with when that press came back (or left, when
    // no echo told); a release of one waits out the shortest hold from then. Under the lock;
    // emptied by a reset.
    std::map<std::string, double> key_pressed_at_;
};

} // namespace qs::input
