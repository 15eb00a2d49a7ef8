#pragma once

#include "engine/stop_signal.h"
#include "engine/thread_registry.h"
#include "engine/trigger_modifiers.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace qs::engine {

// The bookkeeping of running macros, keyed by trigger id. Hook threads, timer threads, runners
// and the stop of all macros all touch it, so every access is one short critical section under
// a leaf lock: nothing else is locked, waited on or sent while it is held.
class RunRegistry {
public:
    struct Maps {
        std::set<std::string> pressed_triggers;
        std::map<std::string, StopSignalPtr> repeat_running;
        std::map<std::string, StopSignalPtr> toggle_running;
        std::map<std::string, bool> sequence_pressed;
        std::map<std::string, StopSignalPtr> sequence_running;
        std::map<std::string, RunHandlePtr> sequence_threads;
        std::map<std::string, std::optional<CaptureToken>> sequence_modifier_capture_tokens;
        std::map<std::string, std::uint64_t> sequence_toggle_pause_tokens;
        // The held sequence's claim on the board's output, handed to its release side.
        std::map<std::string, std::uint64_t> sequence_output_claims;
    };

    template <typename Fn> decltype(auto) with_lock(Fn&& fn)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::forward<Fn>(fn)(maps_);
    }
    template <typename Fn> decltype(auto) with_lock(Fn&& fn) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::forward<Fn>(fn)(static_cast<const Maps&>(maps_));
    }

private:
    mutable std::mutex lock_;
    Maps maps_;
};

// Run ids of sequence presses: a release side plays `on_release` only while its press is still
// the trigger's current one.
class SequenceRunIds {
public:
    // Answers the new id (0 for an empty trigger).
    std::uint64_t start_sequence_run_id(const std::string& trigger_id);
    void clear_sequence_run_id(const std::string& trigger_id, std::uint64_t run_id);
    bool sequence_run_replaced(const std::string& trigger_id, std::uint64_t run_id) const;
    // 0 when the trigger has none.
    std::uint64_t current_sequence_run_id(const std::string& trigger_id) const;
    void clear_all();

private:
    mutable std::recursive_mutex sequence_run_lock_;
    std::map<std::string, std::uint64_t> sequence_run_ids_;
    std::uint64_t sequence_run_counter_ = 0;
};

} // namespace qs::engine
