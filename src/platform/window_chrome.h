#pragma once

#include "platform/instance_api.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs::platform {

// Colours of the window frame, each "#RRGGBB".
struct TitleBarColors {
    std::string caption;
    std::string border;
    std::string text;
};

// "#RRGGBB" (the "#" optional) as a Windows COLORREF: red + green * 256 + blue * 65536.
// Nothing for any other text.
std::optional<std::uint32_t> colorref_from_hex(std::string_view text);

// Asks the desktop window manager for a dark title bar on `window` and, when all three colours
// convert, for these caption, border and text colours. Every failure is ignored: older systems
// keep the dark bar or the default one. Does nothing off Windows.
void apply_dark_title_bar(NativeWindow window, const TitleBarColors& colors);

} // namespace qs::platform
