#include "platform/precise_wait.h"

#include <atomic>

namespace qs::platform {

namespace {
std::atomic<bool> enabled{true};
} // namespace

void set_precise_waits_enabled(bool on)
{
    enabled.store(on, std::memory_order_release);
}

bool precise_waits_enabled()
{
    return enabled.load(std::memory_order_acquire);
}

} // namespace qs::platform
