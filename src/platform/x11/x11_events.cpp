#include "platform/x11/x11_desktop_impl.h"

#include "platform/win_values.h"
#include "platform/x11/x11_key_map.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>

namespace qs::platform::x11 {

// ---------------------------------------------------------------------------------------------
// Hook records

bool keyboard_hook_record_for(const KeyEdge& edge, std::uintptr_t& wparam,
                              KeyboardHookRecord& record)
{
    const std::optional<VirtualKey> key = virtual_key_for_keysym(edge.keysym);
    if (!key) {
        return false;
    }
    record = KeyboardHookRecord{};
    record.vk_code = static_cast<std::uint32_t>(key->vk);
    record.scan_code = static_cast<std::uint32_t>(
        key->vk == vk::RSHIFT ? SCAN_RSHIFT : default_scan_code(key->vk));
    record.flags = (key->extended ? llkhf_bits::EXTENDED : 0u) |
                   (edge.injected ? llkhf_bits::INJECTED : 0u) |
                   (edge.pressed ? 0u : llkhf_bits::UP);
    record.time = edge.time;
    wparam = edge.pressed ? wm::KEYDOWN : wm::KEYUP;
    return true;
}

bool mouse_hook_record_for(int button, bool pressed, int x, int y, std::uint32_t time,
                           std::uintptr_t& wparam, MouseHookRecord& record)
{
    record = MouseHookRecord{};
    record.x = x;
    record.y = y;
    record.time = time;
    switch (button) {
    case 1:
        wparam = pressed ? wm::LBUTTONDOWN : wm::LBUTTONUP;
        return true;
    case 2:
        wparam = pressed ? wm::MBUTTONDOWN : wm::MBUTTONUP;
        return true;
    case 3:
        wparam = pressed ? wm::RBUTTONDOWN : wm::RBUTTONUP;
        return true;
    case 4:
    case 5:
        // A wheel notch is one message on Windows: the press carries it, the release is nothing.
        if (!pressed) {
            return false;
        }
        wparam = wm::MOUSEWHEEL;
        record.mouse_data =
            static_cast<std::uint32_t>(static_cast<std::uint16_t>(
                static_cast<std::int16_t>(button == 4 ? WHEEL_DELTA_VALUE : -WHEEL_DELTA_VALUE)))
            << 16;
        return true;
    case 8:
    case 9:
        wparam = pressed ? wm::XBUTTONDOWN : wm::XBUTTONUP;
        record.mouse_data = static_cast<std::uint32_t>(button == 8 ? 1 : 2) << 16;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Event translation: X events into hook calls, in the server's order

bool X11Desktop::Impl::take_injected(int keycode, bool pressed)
{
    std::lock_guard lk(injected_mutex);
    const double now = now_seconds();
    for (auto it = injected.begin(); it != injected.end();) {
        if (now - it->second > INJECTED_MATCH_SECONDS) {
            it = injected.erase(it);
        } else {
            ++it;
        }
    }
    auto it = injected.find({keycode, pressed});
    if (it == injected.end()) {
        return false;
    }
    injected.erase(it);
    return true;
}

std::uint32_t X11Desktop::Impl::keysym_of(int keycode, unsigned effective_mods) const
{
    KeySym sym = XkbKeycodeToKeysym(in, static_cast<KeyCode>(keycode), 0, 0);
    // The keypad answers with its numbers while Num Lock is on, as on Windows.
    if (sym >= 0xFF95 && sym <= 0xFF9F && (effective_mods & num_lock_mask()) != 0) {
        const KeySym shifted = XkbKeycodeToKeysym(in, static_cast<KeyCode>(keycode), 0, 1);
        if (shifted != NoSymbol) {
            sym = shifted;
        }
    }
    return static_cast<std::uint32_t>(sym);
}

void X11Desktop::Impl::observe_key(int type, int keycode, std::uint32_t time)
{
    const bool pressed = type == XI_RawKeyPress;
    KeyEdge edge;
    edge.keycode = keycode;
    edge.keysym = keysym_of(keycode, 0);
    edge.pressed = pressed;
    edge.injected = take_injected(keycode, pressed);
    edge.time = time;
    owner->run_keyboard_hooks(edge, /*grabbed=*/false);
}

void X11Desktop::Impl::observe_button(int type, int button, std::uint32_t time)
{
    // A raw event carries no position, and the pointer has moved since the last grabbed
    // event (a click on a control of our own window among them): ask the server where it is.
    refresh_pointer_position();
    std::uintptr_t wparam = 0;
    MouseHookRecord record;
    if (mouse_hook_record_for(button, type == XI_RawButtonPress, pointer_x, pointer_y, time, wparam,
                              record)) {
        owner->run_mouse_hooks(wparam, record, /*grabbed=*/false);
    }
}

void X11Desktop::Impl::refresh_pointer_position()
{
    if (const std::optional<ScreenPoint> at = query_pointer(in, root)) {
        pointer_x = at->x;
        pointer_y = at->y;
    }
}

void X11Desktop::Impl::observe(const PendingRaw& raw)
{
    if (raw.type == XI_RawKeyPress || raw.type == XI_RawKeyRelease) {
        observe_key(raw.type, raw.detail, raw.time);
    } else {
        observe_button(raw.type, raw.detail, raw.time);
    }
}

void X11Desktop::Impl::flush_pending()
{
    while (!pending.empty()) {
        const PendingRaw raw = pending.front();
        pending.pop_front();
        observe(raw);
    }
}

void X11Desktop::Impl::note_server_time(Time time)
{
    server_ticks.observe(static_cast<std::uint32_t>(time), local_millisecond_count());
}

void X11Desktop::Impl::on_raw(const XIRawEvent* e)
{
    note_server_time(e->time);
    PendingRaw raw{e->evtype, e->detail, e->sourceid, static_cast<std::uint32_t>(e->time)};
    const bool key = raw.type == XI_RawKeyPress || raw.type == XI_RawKeyRelease;
    const bool grabbed_kind =
        key ? grab_keycodes.count(raw.detail) != 0 : grab_buttons.count(raw.detail) != 0;
    // A raw event of a grabbed key or button may be followed by the grab's own event, which
    // the server queued in the same breath: it is held back until a round trip shows
    // whether that event came, and everything after it waits behind it to keep the order.
    if (grabbed_kind && kind_of(raw.source) != DeviceKind::board) {
        pending.push_back(raw);
        sync_needed = true;
        return;
    }
    if (!pending.empty()) {
        pending.push_back(raw);
        return;
    }
    observe(raw);
}

void X11Desktop::Impl::on_device(const XIDeviceEvent* e)
{
    note_server_time(e->time);
    const bool key = e->evtype == XI_KeyPress || e->evtype == XI_KeyRelease;
    const bool pressed = e->evtype == XI_KeyPress || e->evtype == XI_ButtonPress;
    pointer_x = static_cast<int>(e->root_x);
    pointer_y = static_cast<int>(e->root_y);
    const bool grabbed_kind =
        key ? grab_keycodes.count(e->detail) != 0 : grab_buttons.count(e->detail) != 0;
    if (!grabbed_kind) {
        // Another key typed while a trigger is held: the keyboard stays grabbed until the
        // trigger's release, so the key reaches this program and not its window. Its raw
        // event already told the hooks.
        XIAllowEvents(in, e->deviceid, XIAsyncDevice, CurrentTime);
        return;
    }
    const int raw_type = key ? (pressed ? XI_RawKeyPress : XI_RawKeyRelease)
                             : (pressed ? XI_RawButtonPress : XI_RawButtonRelease);
    // The raw events queued before this one are told first, in their order.
    auto match = std::find_if(pending.begin(), pending.end(), [&](const PendingRaw& raw) {
        return raw.type == raw_type && raw.detail == e->detail &&
               raw.time == static_cast<std::uint32_t>(e->time);
    });
    if (match != pending.end()) {
        while (pending.begin() != match) {
            const PendingRaw raw = pending.front();
            pending.pop_front();
            observe(raw);
        }
        pending.pop_front();
    }
    bool swallow = false;
    if (key) {
        KeyEdge edge;
        edge.keycode = e->detail;
        edge.keysym = keysym_of(e->detail, static_cast<unsigned>(e->mods.effective));
        edge.pressed = pressed;
        edge.repeat = (e->flags & XIKeyRepeat) != 0;
        edge.injected = take_injected(e->detail, pressed);
        edge.time = static_cast<std::uint32_t>(e->time);
        swallow = owner->run_keyboard_hooks(edge);
    } else {
        std::uintptr_t wparam = 0;
        MouseHookRecord record;
        if (mouse_hook_record_for(e->detail, pressed, pointer_x, pointer_y,
                                  static_cast<std::uint32_t>(e->time), wparam, record)) {
            swallow = owner->run_mouse_hooks(wparam, record, /*grabbed=*/true);
        } else {
            swallow = true; // the release half of a wheel notch whose press was swallowed
        }
    }
    // Frozen by the grab's press: swallow lets the device go on with the grab kept up to the
    // release; pass replays the press to its window as if there were no grab. For any later
    // event of the grab the server ignores a replay.
    XIAllowEvents(in, e->deviceid, swallow ? XIAsyncDevice : XIReplayDevice, CurrentTime);
}

void X11Desktop::Impl::handle(XEvent& ev)
{
    if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
        keymap_changed = keymap_changed || ev.xmapping.request != MappingPointer;
        return;
    }
    if (xkb_event_base >= 0 && ev.type == xkb_event_base) {
        auto& xkb = reinterpret_cast<XkbEvent&>(ev);
        if (xkb.any.xkb_type == XkbMapNotify) {
            XkbRefreshKeyboardMapping(&xkb.map);
            keymap_changed = true;
        } else if (xkb.any.xkb_type == XkbNewKeyboardNotify) {
            keymap_changed = true;
        }
        return;
    }
    if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode ||
        !XGetEventData(in, &ev.xcookie)) {
        return;
    }
    switch (ev.xcookie.evtype) {
    case XI_RawKeyPress:
    case XI_RawKeyRelease:
    case XI_RawButtonPress:
    case XI_RawButtonRelease:
        if (dropping_presses &&
            (ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawButtonPress)) {
            break;
        }
        on_raw(static_cast<const XIRawEvent*>(ev.xcookie.data));
        break;
    case XI_KeyPress:
    case XI_KeyRelease:
    case XI_ButtonPress:
    case XI_ButtonRelease:
        if (dropping_presses) {
            // A grab that was active at the stop: nobody waits for its answer any more.
            XIAllowEvents(in, static_cast<const XIDeviceEvent*>(ev.xcookie.data)->deviceid,
                          XIAsyncDevice, CurrentTime);
            break;
        }
        on_device(static_cast<const XIDeviceEvent*>(ev.xcookie.data));
        break;
    case XI_HierarchyChanged:
        read_devices();
        if (!suspended) {
            apply_grabs();
        }
        break;
    default:
        break;
    }
    XFreeEventData(in, &ev.xcookie);
}

void X11Desktop::Impl::drain()
{
    for (;;) {
        while (XPending(in) > 0) {
            XEvent ev;
            XNextEvent(in, &ev);
            handle(ev);
        }
        if (!sync_needed) {
            break;
        }
        sync_needed = false;
        XSync(in, False);
    }
    flush_pending();
}

// Calls each procedure of a chain on the thread that installed it, as Windows does, with the
// hook time-out; true when one swallowed the event. A grabbed event stops at the first that
// swallows; an observed one has reached its window already, so every procedure hears it.
// The procedure is copied into each call: a call that timed out may still run later.
template <typename Chain, typename Proc>
static bool run_hook_chain(ThreadMessageQueues& queues, const Chain& chain, bool grabbed,
                           const Proc& proc)
{
    bool swallowed = false;
    for (const auto& hook : chain) {
        std::intptr_t answer = 0;
        const auto outcome = queues.call(
            hook->thread, [proc, hook] { return proc(hook); }, HOOK_TIMEOUT_SECONDS, answer);
        if (outcome == ThreadMessageQueues::CallOutcome::answered && answer != 0) {
            if (grabbed) {
                return true;
            }
            swallowed = true;
        }
    }
    return swallowed;
}

bool X11Desktop::run_keyboard_hooks(const KeyEdge& edge, bool grabbed)
{
    std::uintptr_t wparam = 0;
    KeyboardHookRecord record;
    if (!keyboard_hook_record_for(edge, wparam, record)) {
        return false;
    }
    std::vector<std::shared_ptr<Hook>> chain;
    {
        std::lock_guard lk(hooks_mutex_);
        chain = keyboard_chain_;
    }
    return run_hook_chain(queues_, chain, grabbed, [wparam, record](const auto& hook) {
        return hook->keyboard_proc(HC_ACTION_CODE, wparam, record);
    });
}

bool X11Desktop::run_mouse_hooks(std::uintptr_t wparam, const MouseHookRecord& record, bool grabbed)
{
    std::vector<std::shared_ptr<Hook>> chain;
    {
        std::lock_guard lk(hooks_mutex_);
        chain = mouse_chain_;
    }
    return run_hook_chain(queues_, chain, grabbed, [wparam, record](const auto& hook) {
        return hook->mouse_proc(HC_ACTION_CODE, wparam, record);
    });
}

} // namespace qs::platform::x11
