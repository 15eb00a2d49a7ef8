#include "platform/process_info.h"

#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace qs::platform {

std::uint32_t current_process_id()
{
    return static_cast<std::uint32_t>(::getpid());
}

void set_current_thread_name(const char* name)
{
    if (name == nullptr) {
        return;
    }
    // Linux keeps 15 characters plus the terminator and refuses longer names outright.
    char buffer[16] = {};
    std::strncpy(buffer, name, sizeof(buffer) - 1);
#if defined(__APPLE__)
    pthread_setname_np(buffer);
#else
    pthread_setname_np(pthread_self(), buffer);
#endif
}

bool local_time(std::time_t t, std::tm& out)
{
    return ::localtime_r(&t, &out) != nullptr;
}

} // namespace qs::platform
