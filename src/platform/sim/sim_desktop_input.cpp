/*
 * Turns each pending key or mouse event into the raw input, hook calls and window messages it
 * causes. Both process functions work in the same order: build the record and the raw input, run
 * the hook chain, and only if nothing swallowed the event change the desktop's state and record
 * the ordinary message. Functions ending in _locked expect the caller to hold mutex_. They collect
 * listener calls in a Delivery list, which the process functions run after releasing the lock, so
 * that a listener can call back into the desktop.
 */
#include "platform/sim/sim_desktop.h"

#include "platform/sim/sim_desktop_detail.h"
#include "platform/sim/sim_pointer.h"

#include <algorithm>
#include <cmath>

namespace qs::platform::sim {

using namespace desktop_detail;

// ---------------------------------------------------------------------------------------------
// The input stream

std::uint32_t SimDesktop::foreground_pid_locked() const
{
    const Window* w = find_window_locked(foreground_);
    return w != nullptr ? w->desc.pid : 0;
}

// True only when the keyboard registration has all the bits of flag and its target belongs to the
// process in front. The flags that suppress hot keys or ordinary messages therefore have no effect
// while another program is in front.
bool SimDesktop::raw_flag_for_foreground_locked(std::uint32_t flag) const
{
    auto it = raw_registrations_.find(HID_USAGE_GENERIC_KEYBOARD);
    if (it == raw_registrations_.end() || (it->second.flags & flag) != flag) {
        return false;
    }
    const Window* target = find_window_locked(it->second.target);
    // Without a foreground window the pid reads as 0, so the explicit null test keeps a target
    // with pid 0 from matching.
    return target != nullptr && foreground_ != nullptr &&
           target->desc.pid == foreground_pid_locked();
}

// Stores the message with the window and queues its listener, if it has one. The listener is not
// called here because the lock is held. A window that does not exist loses the message silently.
void SimDesktop::record_locked(NativeWindow window, ReceivedInput message,
                               std::vector<Delivery>& out)
{
    Window* w = find_window_locked(window);
    if (w == nullptr) {
        return;
    }
    w->received.push_back(message);
    if (w->listener) {
        out.push_back({w->listener, message});
    }
}

// Raw Input is produced before the hooks decide, so a swallowed key still arrives there.
void SimDesktop::raw_key_input_locked(const Pending& p, const KeyStroke& k,
                                      std::vector<Delivery>& out)
{
    auto reg = raw_registrations_.find(HID_USAGE_GENERIC_KEYBOARD);
    if (reg == raw_registrations_.end()) {
        return;
    }
    const Window* target = find_window_locked(reg->second.target);
    const bool in_front =
        target != nullptr && foreground_ != nullptr && target->desc.pid == foreground_pid_locked();
    // A target in the background hears the key only if it registered with INPUTSINK.
    if (target == nullptr || (!in_front && (reg->second.flags & ridev::INPUTSINK) == 0)) {
        return;
    }
    RawKeyboardRecord raw;
    // Injected input comes from no device, and a null handle is how the receiver can tell.
    raw.device = p.injected ? nullptr : p.device;
    raw.make_code = static_cast<std::uint16_t>(k.scan);
    // Releasing the right Ctrl key gives BREAK (1) plus E0 (2), so 3; pressing the left one gives
    // 0.
    raw.flags = static_cast<std::uint16_t>((p.down ? 0 : ri_key_bits::BREAK) |
                                           (k.extended ? ri_key_bits::E0 : 0));
    raw.vkey = static_cast<std::uint16_t>(raw_vkey(k.vk));
    raw.message = static_cast<std::uint32_t>(k.wparam);
    raw.extra_information = static_cast<std::uint32_t>(p.extra_info);
    // Keyboard and mouse records draw ids from the same counter, so an id found in one table is
    // not used in the other.
    const std::intptr_t id = ++next_raw_record_;
    raw_records_[id] = raw;
    // At most 4096 records are kept, so a receiver that puts off reading may find its record gone.
    while (raw_records_.size() > 4096) {
        raw_records_.erase(raw_records_.begin());
    }
    ReceivedInput message;
    message.message = wm::INPUT;
    message.down = p.down;
    message.vk = raw.vkey;
    message.hook_flags = k.extended ? llkhf_bits::EXTENDED : 0U;
    message.scan = k.scan;
    message.device = raw.device;
    message.injected = p.injected;
    message.extra_info = p.extra_info;
    // Tells the receiver whether its program was in front or got the key as a background sink.
    message.wparam = in_front ? rim::INPUT : rim::INPUTSINK;
    message.lparam = id;
    message.time = k.record.time;
    record_locked(reg->second.target, message, out);
}

// Mouse Raw Input: like the keyboard's, made before the hooks decide; moves are left out (the
// program never asks about them), buttons and wheel notches are in.
void SimDesktop::raw_mouse_input_locked(const Pending& p, std::uintptr_t wparam,
                                        const MouseHookRecord& record, std::vector<Delivery>& out)
{
    auto reg = raw_registrations_.find(HID_USAGE_GENERIC_MOUSE);
    if (reg == raw_registrations_.end() || wparam == wm::MOUSEMOVE) {
        return;
    }
    const Window* target = find_window_locked(reg->second.target);
    const bool in_front =
        target != nullptr && foreground_ != nullptr && target->desc.pid == foreground_pid_locked();
    if (target == nullptr || (!in_front && (reg->second.flags & ridev::INPUTSINK) == 0)) {
        return;
    }
    RawMouseRecord raw;
    raw.device = p.injected ? nullptr : p.device;
    switch (wparam) {
    case wm::LBUTTONDOWN:
        raw.button_flags = ri_mouse_bits::LEFT_BUTTON_DOWN;
        break;
    case wm::LBUTTONUP:
        raw.button_flags = ri_mouse_bits::LEFT_BUTTON_UP;
        break;
    case wm::RBUTTONDOWN:
        raw.button_flags = ri_mouse_bits::RIGHT_BUTTON_DOWN;
        break;
    case wm::RBUTTONUP:
        raw.button_flags = ri_mouse_bits::RIGHT_BUTTON_UP;
        break;
    case wm::MBUTTONDOWN:
        raw.button_flags = ri_mouse_bits::MIDDLE_BUTTON_DOWN;
        break;
    case wm::MBUTTONUP:
        raw.button_flags = ri_mouse_bits::MIDDLE_BUTTON_UP;
        break;
    case wm::XBUTTONDOWN:
    case wm::XBUTTONUP: {
        // The high word of mouse_data holds the X button's number: process_mouse writes 1 or 2
        // there, which become buttons 4 and 5.
        const bool first = (record.mouse_data >> 16) == 1;
        raw.button_flags =
            wparam == wm::XBUTTONDOWN
                ? (first ? ri_mouse_bits::BUTTON_4_DOWN : ri_mouse_bits::BUTTON_5_DOWN)
                : (first ? ri_mouse_bits::BUTTON_4_UP : ri_mouse_bits::BUTTON_5_UP);
        break;
    }
    case wm::MOUSEWHEEL:
    case wm::MOUSEHWHEEL:
        raw.button_flags = wparam == wm::MOUSEWHEEL ? ri_mouse_bits::WHEEL : ri_mouse_bits::HWHEEL;
        // The delta is signed, so one notch towards the user stays -120.
        raw.button_data = static_cast<std::int16_t>(wheel_delta_of(record.mouse_data));
        break;
    default:
        return;
    }
    raw.extra_information = static_cast<std::uint32_t>(p.extra_info);
    const std::intptr_t id = ++next_raw_record_;
    raw_mouse_records_[id] = raw;
    // The same limit as for keyboard records, counted separately.
    while (raw_mouse_records_.size() > 4096) {
        raw_mouse_records_.erase(raw_mouse_records_.begin());
    }
    ReceivedInput message;
    message.message = wm::INPUT;
    message.device = raw.device;
    message.injected = p.injected;
    message.extra_info = p.extra_info;
    message.wheel_delta = raw.button_data;
    message.wparam = in_front ? rim::INPUT : rim::INPUTSINK;
    message.lparam = id;
    message.time = record.time;
    record_locked(reg->second.target, message, out);
}

// Sets the key and returns whether it was held before, which lets the caller tell an auto-repeat
// from a fresh press.
bool SimDesktop::update_key_state_locked(int vk, bool down)
{
    const bool was_down = held(keys_, vk);
    keys_.set_key_down(vk, down);
    if (const int unsided = unsided_of(vk); unsided != 0) {
        const int left = unsided == vk::SHIFT     ? vk::LSHIFT
                         : unsided == vk::CONTROL ? vk::LCONTROL
                                                  : vk::LMENU;
        // The unsided code is down while either side is. The right code follows the left one
        // (LSHIFT is 0xA0, RSHIFT 0xA1), so left + 1 reaches it. Releasing left Shift with right
        // Shift still held leaves SHIFT down.
        keys_.set_key_down(unsided, held(keys_, left) || held(keys_, left + 1));
    }
    return was_down;
}

// Returns true when a hot key takes the press, in which case the foreground window gets no key
// message. It must run after update_key_state_locked, whose result it receives as was_down.
bool SimDesktop::hot_key_locked(const Pending& p, const KeyStroke& k, bool was_down,
                                std::vector<Delivery>& out)
{
    if (!p.down || raw_flag_for_foreground_locked(ridev::NOHOTKEYS)) {
        return false;
    }
    const int vk = k.vk;
    const bool is_win = vk == vk::LWIN || vk == vk::RWIN;
    std::uint32_t mods = 0;
    // The pressed key is already marked as held here, so its own modifier is left out: pressing
    // Alt alone gives no modifiers, while K with Ctrl held gives CONTROL.
    mods |= held(keys_, vk::MENU) && unsided_of(vk) != vk::MENU ? hotkey_mod::ALT : 0U;
    mods |= held(keys_, vk::CONTROL) && unsided_of(vk) != vk::CONTROL ? hotkey_mod::CONTROL : 0U;
    mods |= held(keys_, vk::SHIFT) && unsided_of(vk) != vk::SHIFT ? hotkey_mod::SHIFT : 0U;
    mods |= (held(keys_, vk::LWIN) || held(keys_, vk::RWIN)) && !is_win ? hotkey_mod::WIN : 0U;
    for (const HotKey& h : hotkeys_) {
        // Comparing the given code as well lets a hot key on an unsided code match input sent with
        // that code, although vk has been turned into a sided one.
        if (static_cast<int>(h.vk) != k.given_vk && static_cast<int>(h.vk) != vk) {
            continue;
        }
        // The modifiers must match exactly: with Ctrl and Shift held mods is 6, which does not
        // fire a hot key registered for Ctrl alone (2).
        if ((h.modifiers & 0x0F) != mods) {
            continue;
        }
        // A repeat is still consumed, but posts no further message.
        if (was_down && (h.modifiers & hotkey_mod::NOREPEAT) != 0) {
            return true;
        }
        ReceivedInput hot;
        hot.message = wm::HOTKEY;
        hot.hotkey_id = h.id;
        hot.vk = static_cast<int>(h.vk);
        hot.wparam = static_cast<std::uintptr_t>(h.id);
        // The key goes in the high word and the modifiers in the low word: Ctrl+K is 0x4B0002.
        hot.lparam = static_cast<std::intptr_t>((h.vk << 16) | (h.modifiers & 0x0F));
        hot.time = k.record.time;
        record_locked(h.window, hot, out);
        // The press is consumed even if record_locked found no window to give it to.
        return true;
    }
    return false;
}

// The shell opens the Start menu on a Win press and release with nothing in between.
void SimDesktop::start_menu_tap_locked(int vk, bool down, bool was_down)
{
    const bool is_win = vk == vk::LWIN || vk == vk::RWIN;
    if (is_win) {
        if (down) {
            // A fresh press arms the tap, and an auto-repeat keeps what was there. After Win, K
            // and a repeat of Win it therefore stays disarmed.
            win_tap_armed_ = !was_down || win_tap_armed_;
        } else {
            if (win_tap_armed_) {
                ++start_menu_openings_;
            }
            win_tap_armed_ = false;
        }
    } else if (down) {
        // Only presses disarm; releasing another key during the tap does not. A press swallowed by
        // a hook never gets here, so it does not disarm the tap either.
        win_tap_armed_ = false;
    }
}

// Works out the codes, message and flags of a key event from the key state before the event, so it
// must run before update_key_state_locked.
SimDesktop::KeyStroke SimDesktop::key_stroke_locked(const Pending& p) const
{
    KeyStroke k;
    k.given_vk = p.vk & 0xFF;
    // An explicit flag wins over the key's default. It has to be settled first, because sided_vk
    // uses it to choose between left and right Ctrl or Alt.
    k.extended = p.extended.value_or(default_extended_key(k.given_vk));
    k.vk = sided_vk(k.given_vk, k.extended, p.scan);
    // Software input keeps the scan code it was given (often 0); a keyboard always sends one.
    k.scan = p.scan != 0 || p.injected ? p.scan : default_scan_code(k.vk);
    const bool is_alt = k.vk == vk::LMENU || k.vk == vk::RMENU;
    // The ALTDOWN flag describes the state after the event. For Alt itself keys_ is still out of
    // date, so the direction of the event decides.
    const bool alt_after = is_alt ? p.down : held(keys_, vk::MENU);
    // Alt+F4 is sent as a SYSKEY message, while Ctrl+Alt+F4 is an ordinary KEYDOWN because a held
    // Ctrl cancels the system form.
    const bool system_key = (is_alt || held(keys_, vk::MENU)) && !held(keys_, vk::CONTROL);
    k.wparam = p.down ? (system_key ? wm::SYSKEYDOWN : wm::KEYDOWN)
                      : (system_key ? wm::SYSKEYUP : wm::KEYUP);
    k.record.vk_code = static_cast<std::uint32_t>(k.vk);
    k.record.scan_code = static_cast<std::uint32_t>(k.scan);
    k.record.flags = (k.extended ? llkhf_bits::EXTENDED : 0U) |
                     (p.injected ? llkhf_bits::INJECTED : 0U) | (p.down ? 0U : llkhf_bits::UP) |
                     (alt_after ? llkhf_bits::ALTDOWN : 0U);
    // A time of 0 means that none was given.
    k.record.time = p.time != 0 ? p.time : time_stamp();
    k.record.extra_info = p.extra_info;
    return k;
}

InputResult SimDesktop::process_key(const Pending& p)
{
    KeyStroke k;
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lk(mutex_);
        k = key_stroke_locked(p);
        // An unseen key skips raw input and the hooks, but still changes the key state and can
        // trigger hot keys below.
        if (!p.unseen) {
            raw_key_input_locked(p, k, deliveries);
        }
    }
    for (const Delivery& d : deliveries) {
        call_quietly([&] { d.listener(d.message); });
    }
    // The list is used again for the second round; without clearing it, listeners would get the
    // raw input twice.
    deliveries.clear();

    // The hooks run before the key state changes, so a procedure that reads it sees the state
    // before this event. A swallowed key leaves the state untouched.
    const bool swallowed = !p.unseen && run_hook_chain(true, k.wparam, k.record, {});
    if (!swallowed) {
        std::lock_guard lk(mutex_);
        const bool was_down = update_key_state_locked(k.vk, p.down);
        const bool consumed = hot_key_locked(p, k, was_down, deliveries);
        start_menu_tap_locked(k.vk, p.down, was_down);
        // The ordinary message is left out when a hot key took the press or when the program in
        // front registered its keyboard with NOLEGACY.
        if (!consumed && !raw_flag_for_foreground_locked(ridev::NOLEGACY)) {
            ReceivedInput message;
            message.message = static_cast<std::uint32_t>(k.wparam);
            message.down = p.down;
            message.vk = k.vk;
            message.scan = k.scan;
            message.hook_flags = k.record.flags;
            message.device = p.injected ? nullptr : p.device;
            message.injected = p.injected;
            message.extra_info = p.extra_info;
            message.time = k.record.time;
            record_locked(foreground_, message, deliveries);
        }
    }
    for (const Delivery& d : deliveries) {
        call_quietly([&] { d.listener(d.message); });
    }
    return {true, swallowed};
}

// Handles moves, buttons and wheels in the same two locked steps as process_key, with the hook
// chain running between them.
InputResult SimDesktop::process_mouse(const Pending& p)
{
    MouseHookRecord record;
    std::uintptr_t wparam = 0;
    ScreenPoint target;
    std::vector<Delivery> raw_deliveries;
    int button_vk = 0;
    {
        std::lock_guard lk(mutex_);
        const ScreenRect screen = virtual_screen_locked();
        // Buttons and wheels keep this value, so their records carry the current pointer position.
        target = cursor_;
        switch (p.kind) {
        case Pending::Kind::move: {
            const ScreenPoint d = accelerated_move(p.dx, p.dy, mouse_params_);
            // Clipping keeps the pointer on the virtual screen, whatever the size of the
            // accelerated step.
            target = clip_to(screen, {cursor_.x + d.x, cursor_.y + d.y});
            wparam = wm::MOUSEMOVE;
            break;
        }
        case Pending::Kind::move_absolute: {
            // Absolute input is normalised to 0..65535 over the primary monitor (or the whole
            // virtual screen), and never accelerated.
            const ScreenRect area = p.virtual_desk ? screen : options_.monitors.front().rect;
            // On an area 1920 wide, 32768 gives 960 and 65535 gives 1919, the last pixel. The
            // product is formed in 64 bits because 65535 times a size above 32768 does not fit in
            // an int.
            const auto scale = [](int value, int size) {
                return static_cast<int>(static_cast<long long>(value) * size / 65536);
            };
            target = clip_to(screen, {area.left + scale(p.dx, area.width()),
                                      area.top + scale(p.dy, area.height())});
            wparam = wm::MOUSEMOVE;
            break;
        }
        case Pending::Kind::button:
            switch (p.button) {
            case MouseButton::left:
                wparam = p.down ? wm::LBUTTONDOWN : wm::LBUTTONUP;
                button_vk = vk::LBUTTON;
                break;
            case MouseButton::right:
                wparam = p.down ? wm::RBUTTONDOWN : wm::RBUTTONUP;
                button_vk = vk::RBUTTON;
                break;
            case MouseButton::middle:
                wparam = p.down ? wm::MBUTTONDOWN : wm::MBUTTONUP;
                button_vk = vk::MBUTTON;
                break;
            case MouseButton::x1:
            case MouseButton::x2: {
                const bool first = p.button == MouseButton::x1;
                wparam = p.down ? wm::XBUTTONDOWN : wm::XBUTTONUP;
                button_vk = first ? vk::XBUTTON_1 : vk::XBUTTON_2;
                record.mouse_data = (first ? 1U : 2U) << 16;
                break;
            }
            }
            break;
        case Pending::Kind::wheel:
        case Pending::Kind::hwheel:
            wparam = p.kind == Pending::Kind::wheel ? wm::MOUSEWHEEL : wm::MOUSEHWHEEL;
            // The delta goes into the high word as 16 bits. Going through the unsigned type keeps
            // the sign from spreading: -120 becomes 0xFF88 and then 0xFF880000.
            record.mouse_data = static_cast<std::uint32_t>(
                                    static_cast<std::uint16_t>(static_cast<std::int16_t>(p.delta)))
                                << 16;
            break;
        case Pending::Kind::key:
            // Keys belong to process_key; here they return a default result before any hook or
            // listener runs.
            return {};
        }
        record.x = target.x;
        record.y = target.y;
        record.flags = p.injected ? llmhf_bits::INJECTED : 0U;
        record.time = p.time != 0 ? p.time : time_stamp();
        record.extra_info = p.extra_info;
        raw_mouse_input_locked(p, wparam, record, raw_deliveries);
    }
    for (const Delivery& d : raw_deliveries) {
        call_quietly([&] { d.listener(d.message); });
    }

    // For a move the record already holds the new position while cursor_ still has the old one. If
    // a hook swallows the move, the pointer stays where it was.
    const bool swallowed = run_hook_chain(false, wparam, {}, record);
    std::vector<Delivery> deliveries;
    if (!swallowed) {
        std::lock_guard lk(mutex_);
        if (wparam == wm::MOUSEMOVE) {
            // A move that passes only shifts the pointer; no window message is recorded for it.
            cursor_ = target;
        } else {
            // Wheel events leave button_vk at 0 and change no button state.
            if (button_vk != 0) {
                keys_.set_key_down(button_vk, p.down);
            }
            ReceivedInput message;
            message.message = static_cast<std::uint32_t>(wparam);
            message.down = p.down;
            message.point = cursor_;
            message.wheel_delta = wheel_delta_of(record.mouse_data);
            if (wparam != wm::MOUSEWHEEL && wparam != wm::MOUSEHWHEEL) {
                // For X buttons the high word is the button number, which would otherwise be
                // reported as a wheel delta of 1 or 2.
                message.wheel_delta = 0;
            }
            message.hook_flags = record.flags;
            message.device = p.injected ? nullptr : p.device;
            message.injected = p.injected;
            message.extra_info = p.extra_info;
            message.time = record.time;
            // Mouse messages go to the window under the pointer.
            record_locked(window_at_locked(cursor_), message, deliveries);
        }
    }
    for (const Delivery& d : deliveries) {
        call_quietly([&] { d.listener(d.message); });
    }
    return {true, swallowed};
}

} // namespace qs::platform::sim
