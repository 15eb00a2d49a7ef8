#include "platform/window_chrome.h"

namespace qs::platform {

// Only the Windows desktop window manager takes frame colours from a program.
void apply_dark_title_bar(NativeWindow, const TitleBarColors&) {}

} // namespace qs::platform
