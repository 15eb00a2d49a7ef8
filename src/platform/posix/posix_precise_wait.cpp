#include "platform/precise_wait.h"

#include <chrono>
#include <thread>

namespace qs::platform {

// nanosleep already wakes within tens of microseconds here; nothing to raise.
void precise_sleep_for(double seconds)
{
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

std::string precise_wait_method()
{
    return precise_waits_enabled() ? "nanosleep" : "plain sleep";
}

FineTimerScope::FineTimerScope() = default;
FineTimerScope::~FineTimerScope() = default;

} // namespace qs::platform
