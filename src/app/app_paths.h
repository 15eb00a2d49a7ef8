#pragma once

#include <filesystem>

namespace qs::app {

// The folder of the running executable; writable data lives in its "data" subfolder.
std::filesystem::path application_root();
// A read-only resource (icons, theme, default data). Resources ship beside the executable, so
// the resource folder is the application root.
std::filesystem::path resource_path(const std::filesystem::path& relative);

} // namespace qs::app
