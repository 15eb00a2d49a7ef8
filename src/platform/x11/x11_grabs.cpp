#include "platform/x11/x11_desktop_impl.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace qs::platform::x11 {

// ---------------------------------------------------------------------------------------------
// Grabs: the armed triggers as synchronous passive grabs on the user's master devices

std::uint32_t X11Desktop::Impl::num_lock_mask() const
{
    const unsigned mask = XkbKeysymToModifiers(in, 0xFF7F /* Num_Lock */);
    return mask;
}

std::vector<int> X11Desktop::Impl::keycodes_for(std::uint32_t keysym) const
{
    std::vector<int> codes;
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(in, &min_code, &max_code);
    for (int code = min_code; code <= max_code; ++code) {
        for (int level = 0; level < 2; ++level) {
            if (XkbKeycodeToKeysym(in, static_cast<KeyCode>(code), 0, level) == keysym) {
                codes.push_back(code);
                break;
            }
        }
    }
    return codes;
}

void X11Desktop::Impl::ungrab_all()
{
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    for (const KeyGrab& grab : grabs.keys) {
        std::vector<XIGrabModifiers> mods;
        for (std::uint32_t m : grab.modifiers) {
            mods.push_back(XIGrabModifiers{static_cast<int>(m), 0});
        }
        for (int device : grab_keyboards) {
            XIUngrabKeycode(in, device, grab.keycode, root, static_cast<int>(mods.size()),
                            mods.data());
        }
    }
    for (int button : grabs.buttons) {
        for (int device : grab_pointers) {
            XIUngrabButton(in, device, button, root, 1, &any);
        }
    }
    grabs = GrabSet{};
    grab_keycodes.clear();
    grab_buttons.clear();
}

void X11Desktop::Impl::apply_grabs()
{
    ungrab_all();
    std::vector<DeviceEntry> list;
    std::map<int, DeviceKind> kind_copy;
    {
        std::lock_guard lk(devices_mutex);
        list = devices;
        kind_copy = kinds;
    }
    grab_keyboards.clear();
    grab_pointers.clear();
    for (int id : grabbed_masters(list, kind_copy)) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const DeviceEntry& d) { return d.id == id; });
        (it->use == DeviceUse::master_keyboard ? grab_keyboards : grab_pointers).push_back(id);
    }
    grabs = grab_set_for(
        armed, [this](std::uint32_t sym) { return keycodes_for(sym); }, num_lock_mask());
    unsigned char key_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(key_bits, XI_KeyPress);
    XISetMask(key_bits, XI_KeyRelease);
    XIEventMask key_mask{XIAllDevices, sizeof key_bits, key_bits};
    for (const KeyGrab& grab : grabs.keys) {
        std::vector<XIGrabModifiers> mods;
        for (std::uint32_t m : grab.modifiers) {
            mods.push_back(XIGrabModifiers{static_cast<int>(m), 0});
        }
        for (int device : grab_keyboards) {
            key_mask.deviceid = device;
            std::vector<XIGrabModifiers> result = mods;
            const int failed =
                XIGrabKeycode(in, device, grab.keycode, root, XIGrabModeSync, XIGrabModeAsync,
                              False, &key_mask, static_cast<int>(result.size()), result.data());
            if (failed > 0) {
                warn("[x11] another program holds key code " + std::to_string(grab.keycode) +
                     " under " + std::to_string(failed) + " modifier state(s)");
            }
        }
        grab_keycodes.insert(grab.keycode);
    }
    unsigned char button_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(button_bits, XI_ButtonPress);
    XISetMask(button_bits, XI_ButtonRelease);
    XIEventMask button_mask{XIAllDevices, sizeof button_bits, button_bits};
    for (int button : grabs.buttons) {
        for (int device : grab_pointers) {
            button_mask.deviceid = device;
            XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
            if (XIGrabButton(in, device, button, root, None, XIGrabModeSync, XIGrabModeAsync, False,
                             &button_mask, 1, &any) > 0) {
                warn("[x11] another program holds mouse button " + std::to_string(button));
            }
        }
        grab_buttons.insert(button);
    }
    XSync(in, False);
    std::lock_guard lk(grabs_copy_mutex);
    if (grabs_copy != grabs) {
        warn("[x11] triggers grabbed: " + std::to_string(grabs.keys.size()) + " key(s), " +
             std::to_string(grabs.buttons.size()) + " mouse button(s)");
    }
    grabs_copy = grabs;
}

void X11Desktop::Impl::suspend_for_stop()
{
    // An answer still owed for a frozen trigger goes out first.
    drain();
    ungrab_all();
    // A trigger held right now keeps its device grabbed up to its release; that grab goes too.
    for (const std::vector<int>* masters : {&grab_keyboards, &grab_pointers}) {
        for (int device : *masters) {
            XIUngrabDevice(in, device, CurrentTime);
        }
    }
    XSync(in, False);
    {
        std::lock_guard lk(grabs_copy_mutex);
        grabs_copy = GrabSet{};
    }
    suspended = true;
    warn("[x11] stopping: every trigger let go, the keyboard stays free while the program is "
         "stopped");
    // SIGSTOP rather than SIGTSTP again: this handler replaced the default stop, and a SIGTSTP
    // would be discarded in an orphaned process group.
    kill(getpid(), SIGSTOP);
}

void X11Desktop::Impl::resume_after_stop()
{
    // What happened during the stop is all in the queue after one round trip.
    XSync(in, False);
    dropping_presses = true;
    drain();
    dropping_presses = false;
    suspended = false;
    apply_grabs();
    warn("[x11] continued: triggers grabbed again");
}

void X11Desktop::Impl::regrab_after_keymap_change()
{
    // The other connection answers keybd_event and the key state with the key map it cached;
    // the change notifications queued there refresh it.
    {
        std::lock_guard lk(query_mutex);
        while (XPending(query) > 0) {
            XEvent ev;
            XNextEvent(query, &ev);
            if (ev.type == MappingNotify) {
                XRefreshKeyboardMapping(&ev.xmapping);
            }
        }
    }
    if (suspended) {
        return; // the grabs are made afresh when the program continues
    }
    // The server also reports a new keyboard when the typing moves to another keyboard of the
    // user's; the grabs are made again only when a trigger moved, so that no press slips
    // through between the ungrab and the grab for nothing.
    const GrabSet next = grab_set_for(
        armed, [this](std::uint32_t sym) { return keycodes_for(sym); }, num_lock_mask());
    if (next == grabs) {
        return;
    }
    apply_grabs();
    warn("[x11] the keyboard map changed: triggers grabbed again on their keys");
}

void X11Desktop::arm_triggers(const ArmedTriggers& triggers)
{
    {
        std::lock_guard lk(impl_->request_mutex);
        impl_->armed_request = triggers;
    }
    impl_->poke();
}

} // namespace qs::platform::x11
