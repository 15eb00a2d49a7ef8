#include "app/app_paths.h"

#include "platform/instance_api.h"

namespace qs::app {

std::filesystem::path application_root()
{
    auto exe = platform::executable_path();
    if (exe.empty()) {
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        return ec ? std::filesystem::path(".") : cwd;
    }
    return exe.parent_path();
}

std::filesystem::path resource_path(const std::filesystem::path& relative)
{
    return application_root() / relative;
}

} // namespace qs::app
