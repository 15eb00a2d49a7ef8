#pragma once

#include <string>

namespace qs::platform {

// Real-time sleeps as exact as the system allows. A macro's delays are slept on the PC, and
// Windows by default wakes a sleeper only on its 15.6 ms tick, so "delay 5" would last about
// 15 ms there. On Windows a high-resolution waitable timer is used where the system has one
// (Windows 10 1803 and later); elsewhere the timer resolution is raised to 1 ms, but only while a
// FineTimerScope lives (while a macro runs), because a raised resolution costs power
// system-wide. Other systems sleep exactly enough already.

// Sleeps `seconds` of real time; nothing for 0 or less.
void precise_sleep_for(double seconds);

// Switches the exact waits on or off for the whole process (on by default). Off: plain sleeps,
// and FineTimerScope does nothing.
void set_precise_waits_enabled(bool enabled);
bool precise_waits_enabled();

// How this system sleeps exactly, for the log and the trace: "high-resolution waitable timer",
// "1 ms timer resolution while a macro runs", "nanosleep" or "plain sleep" (switched off).
std::string precise_wait_method();

// While at least one of these lives (on any thread), a system without high-resolution timers
// runs its timer at 1 ms; the last one to go restores the default.
class FineTimerScope {
public:
    FineTimerScope();
    ~FineTimerScope();
    FineTimerScope(const FineTimerScope&) = delete;
    FineTimerScope& operator=(const FineTimerScope&) = delete;

private:
    bool active_ = false;
};

} // namespace qs::platform
