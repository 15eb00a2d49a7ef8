#pragma once

#include "platform/desktop_api.h"

#include <memory>

namespace qs::platform::win32 {

// user32 / shcore calls of the interactive desktop.
std::unique_ptr<DesktopApi> make_win32_desktop_api();

} // namespace qs::platform::win32
