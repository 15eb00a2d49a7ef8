#pragma once

// Helpers shared by the files of SimDesktop (not part of its interface).

#include "platform/sim/sim_desktop.h"
#include "platform/win_values.h"

#include <cstdint>

namespace qs::platform::sim::desktop_detail {

// The hooks never see the unsided modifier codes: Windows reports which side was pressed, and a
// program injecting VK_SHIFT gets the left one.
inline int sided_vk(int vk, bool extended, int scan)
{
    switch (vk) {
    case vk::SHIFT:
        return scan == SCAN_RSHIFT ? vk::RSHIFT : vk::LSHIFT;
    case vk::CONTROL:
        return extended ? vk::RCONTROL : vk::LCONTROL;
    case vk::MENU:
        return extended ? vk::RMENU : vk::LMENU;
    default:
        return vk;
    }
}

// Raw Input, unlike the hooks, reports the unsided modifier codes.
inline int raw_vkey(int vk)
{
    switch (vk) {
    case vk::LSHIFT:
    case vk::RSHIFT:
        return vk::SHIFT;
    case vk::LCONTROL:
    case vk::RCONTROL:
        return vk::CONTROL;
    case vk::LMENU:
    case vk::RMENU:
        return vk::MENU;
    default:
        return vk;
    }
}

inline int unsided_of(int vk)
{
    const int raw = raw_vkey(vk);
    return raw == vk ? 0 : raw;
}

inline bool held(const SimAsyncKeyState& keys, int vk)
{
    return (static_cast<unsigned short>(keys.get_async_key_state(vk)) & 0x8000U) != 0;
}

inline NativeWindow handle_of(std::uintptr_t id)
{
    return reinterpret_cast<NativeWindow>(id);
}

inline std::uintptr_t id_of(const void* handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}

// The calling thread's DPI awareness context as set_thread_dpi_awareness_context left it.
inline thread_local std::intptr_t thread_dpi_context = DPI_CONTEXT_PER_MONITOR_AWARE_V2;

// The desktop whose input thread this is, if any.
inline thread_local const void* input_thread_of = nullptr;

template <typename Fn> void call_quietly(const Fn& fn)
{
    try {
        fn();
    } catch (...) {
        // A listener is test code; a failing one must not end the input thread.
    }
}

} // namespace qs::platform::sim::desktop_detail
