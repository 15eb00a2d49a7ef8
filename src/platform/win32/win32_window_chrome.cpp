#include "platform/window_chrome.h"

#include <windows.h>

#include <dwmapi.h>

namespace qs::platform {

namespace {

// DWMWINDOWATTRIBUTE values; older SDK headers lack some of them, so they are spelled out.
constexpr DWORD ATTR_IMMERSIVE_DARK_MODE = 20;
// The same switch under the number Windows 10 builds before 20H1 used.
constexpr DWORD ATTR_IMMERSIVE_DARK_MODE_OLD = 19;
constexpr DWORD ATTR_BORDER_COLOR = 34;
constexpr DWORD ATTR_CAPTION_COLOR = 35;
constexpr DWORD ATTR_TEXT_COLOR = 36;

void set_attribute(HWND hwnd, DWORD attribute, DWORD value)
{
    // An attribute the running Windows does not know fails with E_INVALIDARG; the frame then
    // keeps what the earlier calls gave it.
    (void)DwmSetWindowAttribute(hwnd, attribute, &value, sizeof(value));
}

} // namespace

void apply_dark_title_bar(NativeWindow window, const TitleBarColors& colors)
{
    HWND hwnd = static_cast<HWND>(window);
    if (hwnd == nullptr) {
        return;
    }
    set_attribute(hwnd, ATTR_IMMERSIVE_DARK_MODE, 1);
    set_attribute(hwnd, ATTR_IMMERSIVE_DARK_MODE_OLD, 1);
    const auto caption = colorref_from_hex(colors.caption);
    const auto border = colorref_from_hex(colors.border);
    const auto text = colorref_from_hex(colors.text);
    if (!caption || !border || !text) {
        return;
    }
    set_attribute(hwnd, ATTR_CAPTION_COLOR, *caption);
    set_attribute(hwnd, ATTR_BORDER_COLOR, *border);
    set_attribute(hwnd, ATTR_TEXT_COLOR, *text);
}

} // namespace qs::platform
