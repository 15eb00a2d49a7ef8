#pragma once

// The Windows values the program speaks, in one place: virtual keys, keyboard scan codes, window
// messages, the flags of the low-level hook records, Raw Input, hot keys and the software input
// calls. They sit in namespaces without the Windows prefixes because <windows.h> defines the
// prefixed names as macros; the Win32 backend checks them against the real headers.

#include <cstdint>

namespace qs::platform {

// Virtual-key codes (VK_...).
namespace vk {
inline constexpr int LBUTTON = 0x01;
inline constexpr int RBUTTON = 0x02;
inline constexpr int MBUTTON = 0x04;
// VK_XBUTTON1 and VK_XBUTTON2; XBUTTON1 and XBUTTON2 themselves are Windows macros.
inline constexpr int XBUTTON_1 = 0x05;
inline constexpr int XBUTTON_2 = 0x06;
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
inline constexpr int F10 = 0x79;
inline constexpr int F11 = 0x7A;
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

// Set-1 scan codes a keyboard sends (KBDLLHOOKSTRUCT.scanCode, RAWKEYBOARD.MakeCode) for the
// common keys; 0 for a virtual key without one here. The few keys that differ only by the E0
// prefix (right Ctrl and Alt, the navigation block) share their code with the other key.
int default_scan_code(int vk_code);
// Keys a keyboard sends with the E0 prefix, which the hooks report as llkhf_bits::EXTENDED.
bool default_extended_key(int vk_code);
// The right Shift key's scan code: Windows tells the two Shift keys apart by it alone.
inline constexpr int SCAN_RSHIFT = 0x36;

// Window and thread messages (WM_...).
namespace wm {
inline constexpr std::uint32_t QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t QUIT = 0x0012;
inline constexpr std::uint32_t ENDSESSION = 0x0016;
inline constexpr std::uint32_t HELP = 0x0053;
inline constexpr std::uint32_t INPUT = 0x00FF;
inline constexpr std::uint32_t KEYDOWN = 0x0100;
inline constexpr std::uint32_t KEYUP = 0x0101;
inline constexpr std::uint32_t SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t SYSKEYUP = 0x0105;
inline constexpr std::uint32_t HOTKEY = 0x0312;
inline constexpr std::uint32_t MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t LBUTTONUP = 0x0202;
inline constexpr std::uint32_t RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t RBUTTONUP = 0x0205;
inline constexpr std::uint32_t MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t MBUTTONUP = 0x0208;
inline constexpr std::uint32_t MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t XBUTTONDOWN = 0x020B;
inline constexpr std::uint32_t XBUTTONUP = 0x020C;
inline constexpr std::uint32_t MOUSEHWHEEL = 0x020E;
inline constexpr std::uint32_t USER = 0x0400;
inline constexpr std::uint32_t APP = 0x8000;
} // namespace wm

// ChangeWindowMessageFilterEx actions (MSGFLT_...).
inline constexpr std::uint32_t MSGFLT_ALLOW_ACTION = 1;

// Bit 24 of a window keyboard message's lParam: the extended-key flag.
inline constexpr std::uint32_t WINDOW_MESSAGE_EXTENDED_BIT = 0x01000000;

// nCode of a hook call that carries an event; anything else must be passed on untouched.
inline constexpr int HC_ACTION_CODE = 0;
// One wheel notch.
inline constexpr int WHEEL_DELTA_VALUE = 120;

// KBDLLHOOKSTRUCT.flags (LLKHF_...)
namespace llkhf_bits {
inline constexpr std::uint32_t EXTENDED = 0x01;
inline constexpr std::uint32_t LOWER_IL_INJECTED = 0x02;
inline constexpr std::uint32_t INJECTED = 0x10;
inline constexpr std::uint32_t ALTDOWN = 0x20;
inline constexpr std::uint32_t UP = 0x80;
} // namespace llkhf_bits

// MSLLHOOKSTRUCT.flags (LLMHF_...)
namespace llmhf_bits {
inline constexpr std::uint32_t INJECTED = 0x01;
inline constexpr std::uint32_t LOWER_IL_INJECTED = 0x02;
} // namespace llmhf_bits

// RAWINPUTDEVICE.dwFlags (RIDEV_...)
namespace ridev {
inline constexpr std::uint32_t REMOVE = 0x0001;
inline constexpr std::uint32_t NOLEGACY = 0x0030;
inline constexpr std::uint32_t INPUTSINK = 0x0100;
inline constexpr std::uint32_t NOHOTKEYS = 0x0200;
} // namespace ridev

// wParam of WM_INPUT (RIM_...): the input arrived while the registered window was in front, or
// only because it asked for input in the background.
namespace rim {
inline constexpr std::uintptr_t INPUT = 0;
inline constexpr std::uintptr_t INPUTSINK = 1;
} // namespace rim

// RAWKEYBOARD.Flags (RI_KEY_...)
namespace ri_key_bits {
inline constexpr std::uint16_t BREAK = 0x01;
inline constexpr std::uint16_t E0 = 0x02;
inline constexpr std::uint16_t E1 = 0x04;
} // namespace ri_key_bits

// RAWMOUSE.usButtonFlags (RI_MOUSE_...)
namespace ri_mouse_bits {
inline constexpr std::uint16_t LEFT_BUTTON_DOWN = 0x0001;
inline constexpr std::uint16_t LEFT_BUTTON_UP = 0x0002;
inline constexpr std::uint16_t RIGHT_BUTTON_DOWN = 0x0004;
inline constexpr std::uint16_t RIGHT_BUTTON_UP = 0x0008;
inline constexpr std::uint16_t MIDDLE_BUTTON_DOWN = 0x0010;
inline constexpr std::uint16_t MIDDLE_BUTTON_UP = 0x0020;
inline constexpr std::uint16_t BUTTON_4_DOWN = 0x0040;
inline constexpr std::uint16_t BUTTON_4_UP = 0x0080;
inline constexpr std::uint16_t BUTTON_5_DOWN = 0x0100;
inline constexpr std::uint16_t BUTTON_5_UP = 0x0200;
inline constexpr std::uint16_t WHEEL = 0x0400;
inline constexpr std::uint16_t HWHEEL = 0x0800;
} // namespace ri_mouse_bits

// RegisterHotKey modifiers (MOD_...)
namespace hotkey_mod {
inline constexpr std::uint32_t ALT = 0x0001;
inline constexpr std::uint32_t CONTROL = 0x0002;
inline constexpr std::uint32_t SHIFT = 0x0004;
inline constexpr std::uint32_t WIN = 0x0008;
inline constexpr std::uint32_t NOREPEAT = 0x4000;
} // namespace hotkey_mod

// HID usages of a Raw Input registration.
inline constexpr std::uint16_t HID_USAGE_PAGE_GENERIC = 0x01;
inline constexpr std::uint16_t HID_USAGE_GENERIC_MOUSE = 0x02;
inline constexpr std::uint16_t HID_USAGE_GENERIC_KEYBOARD = 0x06;

// keybd_event flags (KEYEVENTF_...)
namespace keybd_flag {
inline constexpr std::uint32_t EXTENDEDKEY = 0x0001;
inline constexpr std::uint32_t KEYUP = 0x0002;
} // namespace keybd_flag

// mouse_event flags (MOUSEEVENTF_...)
namespace mouse_flag {
inline constexpr std::uint32_t MOVE = 0x0001;
inline constexpr std::uint32_t LEFTDOWN = 0x0002;
inline constexpr std::uint32_t LEFTUP = 0x0004;
inline constexpr std::uint32_t RIGHTDOWN = 0x0008;
inline constexpr std::uint32_t RIGHTUP = 0x0010;
inline constexpr std::uint32_t MIDDLEDOWN = 0x0020;
inline constexpr std::uint32_t MIDDLEUP = 0x0040;
inline constexpr std::uint32_t XDOWN = 0x0080;
inline constexpr std::uint32_t XUP = 0x0100;
inline constexpr std::uint32_t WHEEL = 0x0800;
inline constexpr std::uint32_t HWHEEL = 0x1000;
inline constexpr std::uint32_t VIRTUALDESK = 0x4000;
inline constexpr std::uint32_t MOVE_ABSOLUTE =
    0x8000; // MOUSEEVENTF_ABSOLUTE (wingdi.h takes ABSOLUTE)
} // namespace mouse_flag

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 as the integer Windows defines it.
inline constexpr std::intptr_t DPI_CONTEXT_PER_MONITOR_AWARE_V2 = -4;

} // namespace qs::platform
