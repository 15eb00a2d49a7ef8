#pragma once

#include "input/profile_debug_state.h"
#include "input/trace_log.h"

#include <string>
#include <string_view>

namespace qs::input {

// How the hook-path pieces write their trace lines: a message, and for input events the state
// snapshot at the end. Either part may be missing (a piece tested alone has no trace), in which
// case tracing quietly does nothing. Cheap to copy; it only points at the two owners.
class ProfileTracer {
public:
    ProfileTracer() = default;
    ProfileTracer(TraceLog* log, const ProfileDebugState* state) : log_(log), state_(state) {}

    // Worth building a message at all: a log exists and its runtime switch is on.
    bool enabled() const noexcept
    {
        return log_ != nullptr && log_->profile_trace_runtime_enabled();
    }

    void trace(std::string_view message) const noexcept;
    // message + " " + profile_debug_state(). The snapshot takes the passthrough lock, so
    // callers must not hold a lock the passthrough lock may wait for.
    void trace_with_state(std::string message) const noexcept;
    // The state snapshot alone, for a line that shows it more than once; "" without an owner.
    std::string state_text() const;

private:
    TraceLog* log_ = nullptr;
    const ProfileDebugState* state_ = nullptr;
};

} // namespace qs::input
