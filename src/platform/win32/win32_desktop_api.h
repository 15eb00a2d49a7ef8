#pragma once

#include "platform/desktop_api.h"

#include <memory>

namespace qs::platform::win32 {

// user32 / shcore calls of the interactive desktop.
std::unique_ptr<DesktopApi> make_win32_desktop_api();

// SetWinEventHook(EVENT_SYSTEM_FOREGROUND) on a thread of its own, with the image name read
// through `desktop`; nullptr when the hook cannot be set.
std::unique_ptr<ForegroundWatch> make_win32_foreground_watch(DesktopApi& desktop,
                                                             ForegroundListener listener);

} // namespace qs::platform::win32
