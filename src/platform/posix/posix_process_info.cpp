#include "platform/process_info.h"

#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <pwd.h>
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

std::string environment_variable(const char* name)
{
    if (name == nullptr) {
        return {};
    }
    if (const char* value = std::getenv(name); value != nullptr) {
        return value;
    }
    if (std::strcmp(name, "USERNAME") != 0) {
        return {};
    }
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
        return user;
    }
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return {};
}

} // namespace qs::platform
