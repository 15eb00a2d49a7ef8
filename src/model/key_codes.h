#pragma once

#include "platform/async_key_state.h"
#include "platform/win_values.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::model {

// The hook-record flags the Raw Input and window-message paths hand to key_name_from_vk_scan, so
// that all three sources tell the keypad Enter from the main Enter the same way.
int hook_flags_from_raw_input(int raw_flags);
int hook_flags_from_window_lparam(std::intptr_t lparam);

// Key name of an incoming key event, or "" for a virtual key the program does not handle. The
// scan code is accepted and not consulted; of the flags only platform::llkhf_bits::EXTENDED
// matters, and only for the Enter key.
std::string key_name_from_vk_scan(int vk_code, int scan_code, int flags);

// Virtual keys whose asynchronous state stands for the key (the name is normalised first);
// empty for names without one.
std::vector<int> virtual_keys_for_key_name(std::string_view key_name);

// The system holds any virtual key of the name down right now. Reads the asynchronous key state
// (the installed backend unless one is given) and nothing else.
bool key_physically_down(std::string_view key_name,
                         const platform::AsyncKeyState& state = platform::async_key_state());
bool ctrl_modifier_down(const platform::AsyncKeyState& state = platform::async_key_state());
bool alt_modifier_down(const platform::AsyncKeyState& state = platform::async_key_state());
bool win_modifier_down(const platform::AsyncKeyState& state = platform::async_key_state());

// (virtual key, keybd_event flags) for the few keystrokes injected through the system itself;
// (0, 0) when the key cannot be injected that way. A key-up adds platform::keybd_flag::KEYUP.
std::pair<int, int> os_key_vk_and_flags(std::string_view key_name);

// The board can press this key: a KD/KU line with the name means something to it.
bool hid_passthrough_key_supported(std::string_view key_name);

// Named keys the global keyboard listener (used while recording) reports.
enum class ListenerSpecialKey {
    none,
    esc,
    enter,
    tab,
    space,
    backspace,
    delete_key,
    insert,
    home,
    end,
    page_up,
    page_down,
    up,
    down,
    left,
    right,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    f13,
    f14,
    f15,
    f16,
    f17,
    f18,
    f19,
    f20,
    f21,
    f22,
    f23,
    f24,
    ctrl,
    ctrl_l,
    ctrl_r,
    shift,
    shift_l,
    shift_r,
    alt,
    alt_l,
    alt_r,
    alt_gr,
    cmd,
    cmd_l,
    cmd_r,
    caps_lock,
    num_lock,
    scroll_lock,
    print_screen,
    pause,
    menu,
    media,
    other,
};

// One event of the global keyboard listener: either a character (UTF-8, as typed, so Ctrl+C
// arrives as "\x03") or a named special key.
struct ListenerKeyEvent {
    std::string character;
    ListenerSpecialKey special = ListenerSpecialKey::none;
};

enum class ListenerMouseButton { left, right, middle, other };

// Key name of a listener event; "" when the event is to be ignored (control characters, keys
// the recorder does not record).
std::string convert_listener_key(const ListenerKeyEvent& event);
// "left", "right", or "middle" for anything else.
std::string convert_mouse_button(ListenerMouseButton button);

} // namespace qs::model
