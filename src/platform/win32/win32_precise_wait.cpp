#include "platform/precise_wait.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace qs::platform {

namespace {

// timeBeginPeriod / timeEndPeriod from winmm, loaded on first use so the program does not
// depend on winmm where high-resolution timers make it unnecessary.
using TimePeriodFn = UINT(WINAPI*)(UINT);

struct Winmm {
    TimePeriodFn begin = nullptr;
    TimePeriodFn end = nullptr;
};

const Winmm& winmm()
{
    static const Winmm fns = [] {
        Winmm w;
        if (HMODULE module = LoadLibraryW(L"winmm.dll")) {
            w.begin = reinterpret_cast<TimePeriodFn>(
                reinterpret_cast<void*>(GetProcAddress(module, "timeBeginPeriod")));
            w.end = reinterpret_cast<TimePeriodFn>(
                reinterpret_cast<void*>(GetProcAddress(module, "timeEndPeriod")));
        }
        return w;
    }();
    return fns;
}

// One timer per thread: a waitable timer is not meant to be waited on by two threads at once.
struct ThreadTimer {
    HANDLE handle = nullptr;
    bool tried = false;
    ~ThreadTimer()
    {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
};

HANDLE high_resolution_timer()
{
    thread_local ThreadTimer timer;
    if (!timer.tried) {
        timer.tried = true;
        // Windows before 10 1803 rejects the flag (ERROR_INVALID_PARAMETER).
        timer.handle = CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    }
    return timer.handle;
}

bool system_has_high_resolution_timers()
{
    static const bool has = [] {
        HANDLE probe = CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        if (probe == nullptr) {
            return false;
        }
        CloseHandle(probe);
        return true;
    }();
    return has;
}

std::mutex period_mutex;
int period_users = 0;

} // namespace

void precise_sleep_for(double seconds)
{
    if (!(seconds > 0)) {
        return;
    }
    if (precise_waits_enabled()) {
        if (HANDLE timer = high_resolution_timer()) {
            LARGE_INTEGER due;
            // Relative due times are negative, in 100 ns units.
            due.QuadPart = -static_cast<LONGLONG>(seconds * 1e7);
            if (due.QuadPart == 0) {
                due.QuadPart = -1;
            }
            if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE &&
                WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
                return;
            }
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string precise_wait_method()
{
    if (!precise_waits_enabled()) {
        return "plain sleep";
    }
    return system_has_high_resolution_timers() ? "high-resolution waitable timer"
                                               : "1 ms timer resolution while a macro runs";
}

FineTimerScope::FineTimerScope()
{
    if (!precise_waits_enabled() || system_has_high_resolution_timers()) {
        return;
    }
    const Winmm& fns = winmm();
    if (fns.begin == nullptr || fns.end == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(period_mutex);
    if (period_users++ == 0) {
        fns.begin(1);
    }
    active_ = true;
}

FineTimerScope::~FineTimerScope()
{
    if (!active_) {
        return;
    }
    std::lock_guard<std::mutex> guard(period_mutex);
    if (--period_users == 0) {
        winmm().end(1);
    }
}

} // namespace qs::platform
