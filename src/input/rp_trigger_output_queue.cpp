#include "input/rp_trigger_output_queue.h"

#include "input/profile_debug_state.h"
#include "input/raw_keyboard_input.h"
#include "model/key_names.h"
#include "platform/input_hooks.h"
#include "platform/process_info.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace qs::input {

namespace {

std::string seconds_text(double seconds, int decimals)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, seconds);
    return buf;
}

std::string hex_flags(std::uint32_t flags)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(flags));
    return buf;
}

std::string edge_fields(const model::RpTriggerOutput& t)
{
    return "seq=" + std::to_string(t.sequence) + " key=" + t.key +
           " pressed=" + std::string(trace_bool(t.pressed));
}

} // namespace

RpTriggerOutputQueue::RpTriggerOutputQueue(const platform::Clock& clock, Options options)
    : clock_(clock), options_(std::move(options))
{}

RpTriggerOutputQueue::~RpTriggerOutputQueue()
{
    stop_rp_trigger_output_worker();
}

bool RpTriggerOutputQueue::rp_trigger_pipeline_enabled() const
{
    return options_.enabled && options_.enabled();
}

RpTriggerOutputPtr
RpTriggerOutputQueue::queue_rp_trigger_output_transaction(std::string_view key_name, bool pressed,
                                                          const std::string& reason)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty() || closed_.load() || !rp_trigger_pipeline_enabled()) {
        return nullptr;
    }
    ensure_rp_trigger_output_worker();
    auto transaction = std::make_shared<model::RpTriggerOutput>();
    transaction->key = key;
    transaction->pressed = pressed;
    transaction->reason = reason.empty() ? std::string("passthrough") : reason;
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        transaction->sequence = ++rp_trigger_output_sequence_;
        transaction->generation = rp_trigger_output_generation_;
        rp_trigger_output_queue_.push_back(transaction);
        // Written before the worker can take the transaction, so the trace shows it queued
        // before it was sent (the trace log's own lock is the only one taken inside).
        options_.tracer.trace("rp_trigger_queued " + edge_fields(*transaction) +
                              " reason=" + transaction->reason +
                              " depth=" + std::to_string(rp_trigger_output_queue_.size()));
    }
    changed_.notify_all();
    return transaction;
}

void RpTriggerOutputQueue::ensure_rp_trigger_output_worker()
{
    if (closed_.load()) {
        return;
    }
    std::lock_guard<std::mutex> start_guard(worker_start_lock_);
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        if (worker_running_) {
            return;
        }
    }
    if (rp_trigger_output_worker_.joinable()) {
        rp_trigger_output_worker_.join();
    }
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        rp_trigger_output_worker_stop_ = false;
        worker_running_ = true;
    }
    try {
        rp_trigger_output_worker_ = std::thread([this] { worker_loop(); });
    } catch (...) {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        worker_running_ = false;
    }
}

void RpTriggerOutputQueue::stop_rp_trigger_output_worker()
{
    std::lock_guard<std::mutex> start_guard(worker_start_lock_);
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        rp_trigger_output_worker_stop_ = true;
    }
    changed_.notify_all();
    // Whatever is queued or awaited ends now, so the worker does not wait out an echo.
    reset_rp_trigger_output("");
    if (rp_trigger_output_worker_.joinable()) {
        rp_trigger_output_worker_.join();
    }
}

void RpTriggerOutputQueue::close_rp_trigger_output()
{
    closed_.store(true);
    stop_rp_trigger_output_worker();
}

bool RpTriggerOutputQueue::rp_trigger_output_worker_alive() const
{
    std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
    return worker_running_;
}

int RpTriggerOutputQueue::reset_rp_trigger_output(const std::string& reason)
{
    std::vector<RpTriggerOutputPtr> cancelled;
    std::int64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        generation = ++rp_trigger_output_generation_;
        key_pressed_at_.clear();
        if (rp_trigger_output_expected_) {
            cancelled.push_back(std::move(rp_trigger_output_expected_));
            rp_trigger_output_expected_.reset();
        }
        for (auto& transaction : rp_trigger_output_queue_) {
            cancelled.push_back(std::move(transaction));
        }
        rp_trigger_output_queue_.clear();
    }
    // The worker may be waiting out a release's hold: the reset voids that release too.
    changed_.notify_all();
    for (const RpTriggerOutputPtr& transaction : cancelled) {
        finish(transaction, false, 0.0);
    }
    if (!cancelled.empty() || !reason.empty()) {
        options_.tracer.trace("rp_trigger_reset reason=" + reason +
                              " cancelled=" + std::to_string(cancelled.size()) +
                              " generation=" + std::to_string(generation));
    }
    return static_cast<int>(cancelled.size());
}

void RpTriggerOutputQueue::finish(const RpTriggerOutputPtr& transaction, bool success,
                                  double completed_at)
{
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        transaction->success = success;
        if (completed_at > 0) {
            transaction->completed_at = completed_at;
        }
    }
    transaction->done.set();
    {
        // The worker waits on this lock's condition; taking the lock orders the wake-up.
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
    }
    changed_.notify_all();
    if (!success && options_.undelivered) {
        try {
            options_.undelivered(*transaction);
        } catch (...) {
        }
    }
}

bool RpTriggerOutputQueue::take_expected_locked(const RpTriggerOutputPtr& transaction)
{
    if (rp_trigger_output_expected_ != transaction) {
        return false;
    }
    rp_trigger_output_expected_.reset();
    return true;
}

void RpTriggerOutputQueue::trace_done(const RpTriggerOutputPtr& transaction) const
{
    bool success = false;
    double latency = 0;
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        success = transaction->success;
        latency = std::max(0.0, transaction->completed_at - transaction->sent_at);
    }
    options_.tracer.trace("rp_trigger_done " + edge_fields(*transaction) +
                          " success=" + std::string(trace_bool(success)) +
                          " latency=" + seconds_text(latency, 4));
}

void RpTriggerOutputQueue::worker_loop()
{
    platform::set_current_thread_name("rp-trigger-output-worker");
    for (;;) {
        RpTriggerOutputPtr transaction;
        {
            std::unique_lock<std::mutex> lock(rp_trigger_output_lock_);
            if (rp_trigger_output_worker_stop_) {
                worker_running_ = false;
                return;
            }
            if (rp_trigger_output_queue_.empty()) {
                clock_.wait_once_until(lock, changed_,
                                       clock_.now() + RP_TRIGGER_OUTPUT_WORKER_POLL_SECONDS);
                continue;
            }
            transaction = rp_trigger_output_queue_.front();
            rp_trigger_output_queue_.pop_front();
        }
        try {
            work_one(transaction);
        } catch (...) {
            // Nothing leaves the worker: a transaction the worker still owns ends unsuccessful.
            bool taken = false;
            {
                std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
                taken = take_expected_locked(transaction);
            }
            if (taken) {
                finish(transaction, false, 0.0);
            }
        }
    }
}

void RpTriggerOutputQueue::work_one(const RpTriggerOutputPtr& transaction)
{
    const std::string fields = edge_fields(*transaction);
    if (!transaction->pressed) {
        // The release of a key whose press has just reached the system waits out the shortest
        // hold; a reset or the stop ends the wait (the look below then voids the transaction).
        std::unique_lock<std::mutex> lock(rp_trigger_output_lock_);
        const auto pressed_at = key_pressed_at_.find(transaction->key);
        if (pressed_at != key_pressed_at_.end()) {
            clock_.wait_until(lock, changed_,
                              pressed_at->second + hid_passthrough_min_key_hold_seconds, [&] {
                                  return rp_trigger_output_worker_stop_ ||
                                         transaction->generation != rp_trigger_output_generation_;
                              });
        }
    }
    bool valid = false;
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        valid = transaction->generation == rp_trigger_output_generation_;
    }
    valid = valid && rp_trigger_pipeline_enabled();
    if (valid) {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        // A reset between the two looks voids it after all.
        valid = transaction->generation == rp_trigger_output_generation_;
        if (valid) {
            rp_trigger_output_expected_ = transaction;
        }
    }
    if (!valid) {
        finish(transaction, false, 0.0);
        return;
    }

    // Over the program's own window the registration may keep the echo from the hook; it is
    // unblocked for the send.
    RawKeyboardInput* raw = options_.raw;
    std::uint32_t restore_flags = 0;
    bool unblocked = false;
    if (raw != nullptr && raw->raw_keyboard_hwnd() != nullptr && options_.own_foreground &&
        options_.own_foreground()) {
        const std::uint32_t flags = raw->raw_keyboard_flags();
        const std::uint32_t blocking = platform::ridev::NOLEGACY | platform::ridev::NOHOTKEYS;
        if (flags != platform::ridev::INPUTSINK && (flags & blocking) != 0) {
            restore_flags = flags;
            const bool ok = raw->set_raw_keyboard_registration(
                platform::ridev::INPUTSINK,
                "rp_output_unblock:" + std::to_string(transaction->sequence));
            unblocked = true;
            options_.tracer.trace("rp_trigger_raw_unblock " + fields + " ok=" +
                                  std::string(trace_bool(ok)) + " restore=" + hex_flags(flags));
            if (ok) {
                clock_.sleep_for(RP_TRIGGER_OUTPUT_UNBLOCK_PAUSE_SECONDS);
            }
        }
    }

    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        transaction->sent_at = clock_.now();
    }
    if (transaction->key == "win") {
        mark_rp_output_win_echo_guard(transaction->pressed,
                                      "send:" + std::to_string(transaction->sequence));
    }
    options_.tracer.trace("rp_trigger_send " + fields + " reason=" + transaction->reason);
    const bool sent =
        options_.send_key_event && options_.send_key_event(transaction->key, transaction->pressed);
    if (!sent) {
        bool taken = false;
        {
            std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
            taken = take_expected_locked(transaction);
        }
        if (taken) {
            finish(transaction, false, 0.0);
        }
        options_.tracer.trace("rp_trigger_send_failed " + fields);
    } else {
        // A Win release, or anything sent while Raw Input was unblocked, may be consumed by the
        // system without ever reaching the hook.
        const bool may_be_consumed =
            unblocked || (transaction->key == "win" && !transaction->pressed);
        const double budget = may_be_consumed ? rp_trigger_output_unblocked_ack_seconds
                                              : rp_trigger_output_timeout_seconds;
        bool finished = false;
        {
            std::unique_lock<std::mutex> lock(rp_trigger_output_lock_);
            finished = clock_.wait_until(lock, changed_, clock_.now() + budget,
                                         [&] { return transaction->done.is_set(); });
        }
        if (finished) {
            trace_done(transaction);
        } else {
            bool taken = false;
            {
                std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
                taken = take_expected_locked(transaction);
            }
            if (!taken) {
                // The echo arrived (or a reset came) at the last moment: its finisher is
                // setting the event right now.
                std::unique_lock<std::mutex> lock(rp_trigger_output_lock_);
                clock_.wait_until(lock, changed_, clock_.now() + rp_trigger_output_timeout_seconds,
                                  [&] { return transaction->done.is_set(); });
                lock.unlock();
                trace_done(transaction);
            } else if (may_be_consumed) {
                finish(transaction, true, clock_.now());
                options_.tracer.trace("rp_trigger_os_consumed " + fields +
                                      " waited=" + seconds_text(budget, 3));
                trace_done(transaction);
            } else {
                finish(transaction, false, 0.0);
                options_.tracer.trace("rp_trigger_timeout " + fields + " waited=" +
                                      seconds_text(rp_trigger_output_timeout_seconds, 3));
                reset_rp_trigger_output("output_timeout");
                try {
                    if (options_.release_all) {
                        options_.release_all();
                    }
                } catch (...) {
                }
            }
        }
    }

    if (sent) {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        if (transaction->generation == rp_trigger_output_generation_) {
            if (transaction->pressed) {
                key_pressed_at_[transaction->key] =
                    transaction->success && transaction->completed_at > 0
                        ? transaction->completed_at
                        : transaction->sent_at;
            } else {
                key_pressed_at_.erase(transaction->key);
            }
        }
    }

    if (unblocked && restore_flags != 0 && raw->raw_keyboard_hwnd() != nullptr &&
        raw->raw_keyboard_flags() == platform::ridev::INPUTSINK) {
        const bool ok = raw->set_raw_keyboard_registration(
            restore_flags, "rp_output_restore:" + std::to_string(transaction->sequence));
        options_.tracer.trace(
            "rp_trigger_raw_restore seq=" + std::to_string(transaction->sequence) +
            " ok=" + std::string(trace_bool(ok)) + " flags=" + hex_flags(restore_flags));
    }
}

bool RpTriggerOutputQueue::expected_rp_trigger_output_matches(std::string_view key_name,
                                                              bool pressed) const
{
    const std::string key = model::normalize_key(key_name);
    std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
    const RpTriggerOutputPtr& expected = rp_trigger_output_expected_;
    return expected && expected->generation == rp_trigger_output_generation_ &&
           expected->key == key && expected->pressed == pressed;
}

RpTriggerOutputPtr
RpTriggerOutputQueue::consume_expected_rp_trigger_output(std::string_view key_name, bool pressed)
{
    const std::string key = model::normalize_key(key_name);
    std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
    RpTriggerOutputPtr& expected = rp_trigger_output_expected_;
    if (!expected || expected->generation != rp_trigger_output_generation_ ||
        expected->key != key || expected->pressed != pressed) {
        return nullptr;
    }
    RpTriggerOutputPtr taken = std::move(expected);
    expected.reset();
    return taken;
}

void RpTriggerOutputQueue::complete_expected_rp_trigger_output(
    const RpTriggerOutputPtr& transaction, const std::string& source)
{
    if (!transaction) {
        return;
    }
    double age = 0;
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
        transaction->success = transaction->generation == rp_trigger_output_generation_;
        transaction->completed_at = clock_.now();
        age = std::max(0.0, transaction->completed_at - transaction->sent_at);
    }
    // Traced before the event is set, so the line comes before the worker's "done".
    options_.tracer.trace("rp_trigger_" + source + "_match " + edge_fields(*transaction) +
                          " age=" + seconds_text(age, 4));
    transaction->done.set();
    {
        std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
    }
    changed_.notify_all();
}

void RpTriggerOutputQueue::mark_rp_output_win_echo_guard(bool pressed, const std::string& source)
{
    const double until = clock_.now() + rp_output_win_echo_guard_seconds;
    double current = rp_output_win_echo_guard_until_.load();
    while (current < until &&
           !rp_output_win_echo_guard_until_.compare_exchange_weak(current, until)) {
    }
    options_.tracer.trace(
        "rp_output_win_echo_guard_mark pressed=" + std::string(trace_bool(pressed)) +
        " source=" + source + " remaining=" +
        seconds_text(std::max(0.0, rp_output_win_echo_guard_until_.load() - clock_.now()), 3));
}

bool RpTriggerOutputQueue::rp_output_win_echo_guard_active() const
{
    return clock_.now() <= rp_output_win_echo_guard_until_.load();
}

void RpTriggerOutputQueue::clear_rp_output_win_echo_guard()
{
    rp_output_win_echo_guard_until_.store(0.0);
}

std::size_t RpTriggerOutputQueue::rp_trigger_output_queue_depth() const
{
    std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
    return rp_trigger_output_queue_.size();
}

std::int64_t RpTriggerOutputQueue::rp_trigger_output_generation() const
{
    std::lock_guard<std::mutex> guard(rp_trigger_output_lock_);
    return rp_trigger_output_generation_;
}

} // namespace qs::input
