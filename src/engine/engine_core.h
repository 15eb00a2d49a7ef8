#pragma once

#include "device/serial_device.h"
#include "engine/stop_signal.h"
#include "engine/thread_registry.h"
#include "engine/timer_queue.h"
#include "input/profile_debug_state.h"
#include "input/trace_log.h"
#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qs::engine {

using LogSink = std::function<void(const std::string&)>;
// The generation a run remembers at its start; absent means "not bound to a generation".
using Generation = std::optional<std::uint64_t>;

// What every part of the engine shares: the board link, the clock, the log sink, the trace,
// the stop generation, and the timer and thread owners. One per controller. The clock with the
// timer queue on it is the engine's one scheduler: the time, sleeps to deadlines and one-shot
// timers all come from it.
class EngineCore {
public:
    EngineCore(device::SerialDevice& device, const platform::Clock& clock, input::TraceLog* trace,
               const input::ProfileDebugState* debug_state);
    ~EngineCore();
    EngineCore(const EngineCore&) = delete;
    EngineCore& operator=(const EngineCore&) = delete;

    device::SerialDevice& device;
    const platform::Clock& clock;

    // --- log sink (one line for the user's log) -------------------------------------------
    // Runners call it from their own threads; the sink must hand the line on, never block long.
    void set_log_sink(LogSink sink);
    void log(const std::string& line) const noexcept;

    // --- trace --------------------------------------------------------------------------------
    bool tracing() const noexcept;
    // Emits "{message} {state}" when tracing is on; the state text is only built then.
    void trace_state(std::string_view message) const noexcept;
    void trace_plain(std::string_view message) const noexcept;
    std::string debug_state() const;

    // --- stop generation ----------------------------------------------------------------------
    std::uint64_t current_stop_generation() const noexcept
    {
        return stop_generation_.load(std::memory_order_acquire);
    }
    std::uint64_t advance_stop_generation() noexcept
    {
        return stop_generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
    }
    // True when the signal is given and set, or the generation is given and out of date.
    bool should_stop(const StopSignal* stop, Generation generation) const noexcept
    {
        if (stop != nullptr && stop->is_set()) {
            return true;
        }
        return generation.has_value() && *generation != current_stop_generation();
    }

    // --- time: every wait of the engine is on `clock` ---------------------------------------
    // The engine never sleeps while holding one of its locks.
    double now() const { return clock.now(); }
    void sleep_for(double seconds) const { clock.sleep_for(seconds); }
    void sleep_until(double deadline) const { clock.sleep_until(deadline); }
    // Sleeps until the clock reads `deadline`, looking at the stop signal and generation every
    // `step` seconds of the clock; true when the deadline came, false when told to stop.
    bool sleep_until_or_stop(double deadline, const StopSignal* stop, Generation generation,
                             double step = 0.005) const;

    TimerQueue& timers() { return timers_; }
    ThreadRegistry& threads() { return threads_; }

    // Ends the timer thread and waits for every engine thread.
    void shutdown();

private:
    input::TraceLog* trace_;
    const input::ProfileDebugState* debug_state_;
    std::atomic<std::uint64_t> stop_generation_{0};

    mutable std::mutex log_lock_;
    LogSink log_sink_;

    ThreadRegistry threads_;
    TimerQueue timers_;
};

} // namespace qs::engine
