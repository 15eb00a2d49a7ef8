#include "platform/x11/x11_desktop_impl.h"

#include "platform/win_values.h"
#include "platform/x11/x11_key_map.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qs::platform::x11 {

// ---------------------------------------------------------------------------------------------
// Pointer, software input and key state

bool X11Desktop::cursor_pos(ScreenPoint& out)
{
    std::lock_guard lk(impl_->query_mutex);
    const std::optional<ScreenPoint> at = query_pointer(impl_->query, impl_->root);
    if (!at) {
        return false;
    }
    out = *at;
    return true;
}

bool X11Desktop::set_cursor_pos(ScreenPoint point)
{
    std::lock_guard lk(impl_->query_mutex);
    XWarpPointer(impl_->query, None, impl_->root, 0, 0, 0, 0, point.x, point.y);
    XFlush(impl_->query);
    return true;
}

bool X11Desktop::get_mouse_params(MouseParams& out)
{
    std::lock_guard lk(impl_->query_mutex);
    int numerator = 0;
    int denominator = 0;
    int threshold = 0;
    XGetPointerControl(impl_->query, &numerator, &denominator, &threshold);
    // X has one threshold and one factor; doubling above it is Windows' level 1.
    const bool accelerated = denominator > 0 && numerator > denominator;
    out = MouseParams{threshold, threshold, accelerated ? 1 : 0};
    return true;
}

bool X11Desktop::set_mouse_params(const MouseParams& params)
{
    std::lock_guard lk(impl_->query_mutex);
    const bool accelerate = params.acceleration > 0;
    XChangePointerControl(impl_->query, True, True, accelerate ? 2 : 1, 1,
                          std::max(0, params.threshold1));
    XFlush(impl_->query);
    return true;
}

void X11Desktop::keybd_event(std::uint8_t vk_code, std::uint8_t, std::uint32_t flags,
                             std::uintptr_t)
{
    const bool extended = (flags & keybd_flag::EXTENDEDKEY) != 0;
    const bool pressed = (flags & keybd_flag::KEYUP) == 0;
    const std::vector<std::uint32_t> syms = keysyms_for_virtual_key(vk_code);
    if (syms.empty()) {
        return;
    }
    std::uint32_t sym = syms.front();
    for (std::uint32_t candidate : syms) {
        const auto key = virtual_key_for_keysym(candidate);
        if (key && key->extended == extended) {
            sym = candidate;
            break;
        }
    }
    std::lock_guard lk(impl_->query_mutex);
    const KeyCode code = XKeysymToKeycode(impl_->query, sym);
    if (code == 0) {
        return;
    }
    {
        std::lock_guard injected(impl_->injected_mutex);
        impl_->injected.emplace(std::make_pair(static_cast<int>(code), pressed), now_seconds());
    }
    XTestFakeKeyEvent(impl_->query, code, pressed ? True : False, CurrentTime);
    XFlush(impl_->query);
}

void X11Desktop::mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy,
                             std::uint32_t data, std::uintptr_t)
{
    std::lock_guard lk(impl_->query_mutex);
    Display* d = impl_->query;
    if ((flags & mouse_flag::MOVE) != 0) {
        if ((flags & mouse_flag::MOVE_ABSOLUTE) != 0) {
            // Absolute moves are in 0..65535 over the screen.
            const int w = DisplayWidth(d, DefaultScreen(d));
            const int h = DisplayHeight(d, DefaultScreen(d));
            XTestFakeMotionEvent(d, -1, static_cast<int>(std::lround(dx * (w - 1) / 65535.0)),
                                 static_cast<int>(std::lround(dy * (h - 1) / 65535.0)),
                                 CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(d, dx, dy, CurrentTime);
        }
    }
    const std::pair<std::uint32_t, std::pair<unsigned, bool>> buttons[] = {
        {mouse_flag::LEFTDOWN, {1, true}},   {mouse_flag::LEFTUP, {1, false}},
        {mouse_flag::RIGHTDOWN, {3, true}},  {mouse_flag::RIGHTUP, {3, false}},
        {mouse_flag::MIDDLEDOWN, {2, true}}, {mouse_flag::MIDDLEUP, {2, false}},
    };
    for (const auto& [flag, button] : buttons) {
        if ((flags & flag) != 0) {
            XTestFakeButtonEvent(d, button.first, button.second ? True : False, CurrentTime);
        }
    }
    if ((flags & mouse_flag::WHEEL) != 0) {
        const int delta = static_cast<std::int32_t>(data);
        const unsigned button = delta > 0 ? 4 : 5;
        for (int notch = 0; notch < std::abs(delta) / WHEEL_DELTA_VALUE; ++notch) {
            XTestFakeButtonEvent(d, button, True, CurrentTime);
            XTestFakeButtonEvent(d, button, False, CurrentTime);
        }
    }
    XFlush(d);
}

// ---------------------------------------------------------------------------------------------
// AsyncKeyState

short X11Desktop::get_async_key_state(int vk_code) const
{
    std::lock_guard lk(impl_->query_mutex);
    Display* d = impl_->query;
    if (vk_code == vk::LBUTTON || vk_code == vk::RBUTTON || vk_code == vk::MBUTTON) {
        Window root = None;
        Window child = None;
        int x = 0;
        int y = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        XQueryPointer(d, impl_->root, &root, &child, &x, &y, &wx, &wy, &mask);
        const unsigned bit = vk_code == vk::LBUTTON   ? Button1Mask
                             : vk_code == vk::RBUTTON ? Button3Mask
                                                      : Button2Mask;
        return (mask & bit) != 0 ? static_cast<short>(0x8000) : 0;
    }
    // The key map of the core keyboard: the user's keyboards together, not the board's own.
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (std::uint32_t sym : keysyms_for_virtual_key(vk_code)) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) {
            return static_cast<short>(0x8000);
        }
    }
    return 0;
}

} // namespace qs::platform::x11
