#include "platform/window_messages.h"

namespace qs::platform {

bool decode_native_window_message(std::string_view, const void*, WindowMessage&)
{
    // The X11 and Wayland events the toolkit hands over are no window messages.
    return false;
}

bool change_window_message_filter(NativeWindow, std::uint32_t, std::uint32_t, std::string* error)
{
    if (error != nullptr) {
        *error = "no message filter on this system";
    }
    return false;
}

} // namespace qs::platform
