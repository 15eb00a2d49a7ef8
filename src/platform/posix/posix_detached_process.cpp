#include "platform/detached_process.h"

namespace qs::platform {

bool start_detached_process(const DetachedProcess& process, std::string& error)
{
    // Only the Windows program starts helper programs of its own (the update replacer).
    error = "starting " + process.program.filename().string() + " is only supported on Windows";
    return false;
}

std::filesystem::path system_command_interpreter()
{
    return {};
}

} // namespace qs::platform
