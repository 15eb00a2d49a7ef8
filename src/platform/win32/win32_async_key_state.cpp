#include "platform/win32/win32_async_key_state.h"

#include <windows.h>

namespace qs::platform {

short Win32AsyncKeyState::get_async_key_state(int vk) const
{
    // GetAsyncKeyState answers 0 when the calling thread's desktop is not the input desktop
    // (a locked workstation, a UAC prompt): every key then reads as up, which is the safe side
    // for the callers (they only hold something back while a key reads as down).
    return GetAsyncKeyState(vk);
}

} // namespace qs::platform
