#include "engine/engine_core.h"

#include <algorithm>
#include <cstdio>

namespace qs::engine {

namespace {
void write_stdout(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

EngineCore::EngineCore(device::SerialDevice& device_in, const platform::Clock& clock_in,
                       input::TraceLog* trace, const input::ProfileDebugState* debug_state)
    : device(device_in), clock(clock_in), trace_(trace), debug_state_(debug_state),
      log_sink_(write_stdout), threads_([this](const std::string& text) { log("[경고] " + text); }),
      timers_(clock_in, [this](const std::string& text) { log("[경고] " + text); })
{}

EngineCore::~EngineCore()
{
    shutdown();
}

void EngineCore::shutdown()
{
    timers_.shutdown();
    threads_.join_all();
}

void EngineCore::set_log_sink(LogSink sink)
{
    std::lock_guard<std::mutex> guard(log_lock_);
    log_sink_ = sink ? std::move(sink) : LogSink(write_stdout);
}

void EngineCore::log(const std::string& line) const noexcept
{
    try {
        LogSink sink;
        {
            std::lock_guard<std::mutex> guard(log_lock_);
            sink = log_sink_;
        }
        if (sink) {
            sink(line);
        }
    } catch (...) {
        // A failing sink must not take a runner down; the line is lost, the run goes on.
    }
}

bool EngineCore::tracing() const noexcept
{
    return trace_ != nullptr && trace_->profile_trace_runtime_enabled();
}

std::string EngineCore::debug_state() const
{
    if (debug_state_ == nullptr) {
        return "state()";
    }
    return debug_state_->profile_debug_state();
}

void EngineCore::trace_state(std::string_view message) const noexcept
{
    if (!tracing()) {
        return;
    }
    try {
        std::string line(message);
        line += ' ';
        line += debug_state();
        trace_->trace_profile_hotkey(line);
    } catch (...) {
    }
}

void EngineCore::trace_plain(std::string_view message) const noexcept
{
    if (tracing()) {
        trace_->trace_profile_hotkey(message);
    }
}

bool EngineCore::sleep_until_or_stop(double deadline, const StopSignal* stop, Generation generation,
                                     double step) const
{
    for (;;) {
        if (should_stop(stop, generation)) {
            return false;
        }
        const double left = deadline - clock.now();
        if (left <= 0) {
            return true;
        }
        clock.sleep_for(std::min(step, left));
    }
}

} // namespace qs::engine
