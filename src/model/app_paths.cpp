#include "model/app_paths.h"

namespace qs::model {

std::filesystem::path AppPaths::working_folder() const
{
    if (!working_dir.empty()) {
        return working_dir;
    }
    std::error_code ec;
    auto current = std::filesystem::current_path(ec);
    return ec ? app_root : current;
}

} // namespace qs::model
