#include "platform/window_messages.h"

#include <windows.h>

namespace qs::platform {

bool decode_native_window_message(std::string_view event_type, const void* message,
                                  WindowMessage& out)
{
    if (message == nullptr ||
        (event_type != "windows_generic_MSG" && event_type != "windows_dispatcher_MSG")) {
        return false;
    }
    const MSG* msg = static_cast<const MSG*>(message);
    out.window = msg->hwnd;
    out.message = msg->message;
    out.wparam = static_cast<std::uintptr_t>(msg->wParam);
    out.lparam = static_cast<std::intptr_t>(msg->lParam);
    return true;
}

bool change_window_message_filter(NativeWindow window, std::uint32_t message, std::uint32_t action,
                                  std::string* error)
{
    // Windows drops messages that a process of lower integrity posts to an elevated window
    // unless the window lets them through by number.
    if (ChangeWindowMessageFilterEx(static_cast<HWND>(window), message, action, nullptr)) {
        return true;
    }
    if (error != nullptr) {
        *error =
            "ChangeWindowMessageFilterEx failed (error " + std::to_string(GetLastError()) + ")";
    }
    return false;
}

} // namespace qs::platform
