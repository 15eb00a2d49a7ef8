#pragma once

#include "platform/async_key_state.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::model {

// Windows virtual-key codes the program names. They live in a namespace of their own, without
// the VK_ prefix, because <windows.h> defines the VK_ names as macros.
namespace vk {
inline constexpr int BACK = 0x08;
inline constexpr int TAB = 0x09;
inline constexpr int CLEAR = 0x0C;
inline constexpr int RETURN = 0x0D;
inline constexpr int SHIFT = 0x10;
inline constexpr int CONTROL = 0x11;
inline constexpr int MENU = 0x12;
inline constexpr int PAUSE = 0x13;
inline constexpr int CAPITAL = 0x14;
inline constexpr int ESCAPE = 0x1B;
inline constexpr int SPACE = 0x20;
inline constexpr int PRIOR = 0x21;
inline constexpr int NEXT = 0x22;
inline constexpr int END = 0x23;
inline constexpr int HOME = 0x24;
inline constexpr int LEFT = 0x25;
inline constexpr int UP = 0x26;
inline constexpr int RIGHT = 0x27;
inline constexpr int DOWN = 0x28;
inline constexpr int SNAPSHOT = 0x2C;
inline constexpr int INSERT = 0x2D;
inline constexpr int DEL = 0x2E; // VK_DELETE; DELETE itself is a Windows macro
inline constexpr int LWIN = 0x5B;
inline constexpr int RWIN = 0x5C;
inline constexpr int APPS = 0x5D;
inline constexpr int NUMPAD0 = 0x60;
inline constexpr int NUMPAD9 = 0x69;
inline constexpr int MULTIPLY = 0x6A;
inline constexpr int ADD = 0x6B;
inline constexpr int SUBTRACT = 0x6D;
inline constexpr int DECIMAL = 0x6E;
inline constexpr int DIVIDE = 0x6F;
inline constexpr int F1 = 0x70;
inline constexpr int F12 = 0x7B;
inline constexpr int F13 = 0x7C;
inline constexpr int F24 = 0x87;
inline constexpr int NUMLOCK = 0x90;
inline constexpr int SCROLL = 0x91;
inline constexpr int LSHIFT = 0xA0;
inline constexpr int RSHIFT = 0xA1;
inline constexpr int LCONTROL = 0xA2;
inline constexpr int RCONTROL = 0xA3;
inline constexpr int LMENU = 0xA4;
inline constexpr int RMENU = 0xA5;
inline constexpr int OEM_1 = 0xBA;
inline constexpr int OEM_PLUS = 0xBB;
inline constexpr int OEM_COMMA = 0xBC;
inline constexpr int OEM_MINUS = 0xBD;
inline constexpr int OEM_PERIOD = 0xBE;
inline constexpr int OEM_2 = 0xBF;
inline constexpr int OEM_3 = 0xC0;
inline constexpr int OEM_4 = 0xDB;
inline constexpr int OEM_5 = 0xDC;
inline constexpr int OEM_6 = 0xDD;
inline constexpr int OEM_7 = 0xDE;
} // namespace vk

// Flags of the low-level hook record (KBDLLHOOKSTRUCT.flags).
namespace llkhf {
inline constexpr int EXTENDED = 0x01;
inline constexpr int INJECTED = 0x10;
} // namespace llkhf

// Flags of a Raw Input keyboard record (RAWKEYBOARD.Flags).
namespace ri_key {
inline constexpr int BREAK = 0x01;
inline constexpr int E0 = 0x02;
} // namespace ri_key

// Flags of keybd_event.
namespace keyeventf {
inline constexpr int EXTENDEDKEY = 0x01;
inline constexpr int KEYUP = 0x02;
} // namespace keyeventf

// Bit 24 of a window keyboard message's lParam: the extended-key flag.
inline constexpr std::uint32_t WINDOW_MESSAGE_EXTENDED_BIT = 0x01000000;

// The hook-record flags the Raw Input and window-message paths hand to key_name_from_vk_scan, so
// that all three sources tell the keypad Enter from the main Enter the same way.
int hook_flags_from_raw_input(int raw_flags);
int hook_flags_from_window_lparam(std::intptr_t lparam);

// Key name of an incoming key event, or "" for a virtual key the program does not handle. The
// scan code is accepted and not consulted; of the flags only llkhf::EXTENDED matters, and only
// for the Enter key.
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
// (0, 0) when the key cannot be injected that way. A key-up adds keyeventf::KEYUP.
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
