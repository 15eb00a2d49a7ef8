#pragma once

#include "platform/instance_api.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qs::platform {

// One window message as Windows delivers it (the fields of MSG the program looks at).
struct WindowMessage {
    NativeWindow window = nullptr;
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

// Reads a message that the GUI toolkit hands to application-wide native event filters: on
// Windows the MSG behind event types "windows_generic_MSG" and "windows_dispatcher_MSG". False
// for every other event type and everywhere else.
bool decode_native_window_message(std::string_view event_type, const void* message,
                                  WindowMessage& out);

// Lets `message` through the user-interface privilege filter of `window`, so that a process of
// lower integrity may post it there (ChangeWindowMessageFilterEx with `action`). False with the
// reason in `error` when the call fails or the system has no such filter.
bool change_window_message_filter(NativeWindow window, std::uint32_t message, std::uint32_t action,
                                  std::string* error);

} // namespace qs::platform
