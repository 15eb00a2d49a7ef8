// The values of platform/win_values.h against the Windows headers they stand for: a value that
// drifts from Windows' own fails the Windows build here.

#include "platform/win_values.h"

#include <windows.h>

namespace qs::platform::win32 {

static_assert(vk::LBUTTON == VK_LBUTTON && vk::XBUTTON_1 == VK_XBUTTON1 &&
              vk::XBUTTON_2 == VK_XBUTTON2);
static_assert(vk::BACK == VK_BACK && vk::TAB == VK_TAB && vk::CLEAR == VK_CLEAR);
static_assert(vk::RETURN == VK_RETURN && vk::SHIFT == VK_SHIFT && vk::CONTROL == VK_CONTROL);
static_assert(vk::MENU == VK_MENU && vk::PAUSE == VK_PAUSE && vk::CAPITAL == VK_CAPITAL);
static_assert(vk::ESCAPE == VK_ESCAPE && vk::SPACE == VK_SPACE && vk::PRIOR == VK_PRIOR);
static_assert(vk::NEXT == VK_NEXT && vk::END == VK_END && vk::HOME == VK_HOME);
static_assert(vk::LEFT == VK_LEFT && vk::UP == VK_UP && vk::RIGHT == VK_RIGHT);
static_assert(vk::DOWN == VK_DOWN && vk::SNAPSHOT == VK_SNAPSHOT && vk::INSERT == VK_INSERT);
static_assert(vk::DEL == VK_DELETE && vk::LWIN == VK_LWIN && vk::RWIN == VK_RWIN);
static_assert(vk::APPS == VK_APPS && vk::NUMPAD0 == VK_NUMPAD0 && vk::NUMPAD9 == VK_NUMPAD9);
static_assert(vk::MULTIPLY == VK_MULTIPLY && vk::ADD == VK_ADD && vk::SUBTRACT == VK_SUBTRACT);
static_assert(vk::DECIMAL == VK_DECIMAL && vk::DIVIDE == VK_DIVIDE);
static_assert(vk::F1 == VK_F1 && vk::F10 == VK_F10 && vk::F11 == VK_F11 && vk::F12 == VK_F12);
static_assert(vk::F13 == VK_F13 && vk::F24 == VK_F24);
static_assert(vk::NUMLOCK == VK_NUMLOCK && vk::SCROLL == VK_SCROLL);
static_assert(vk::LSHIFT == VK_LSHIFT && vk::RSHIFT == VK_RSHIFT);
static_assert(vk::LCONTROL == VK_LCONTROL && vk::RCONTROL == VK_RCONTROL);
static_assert(vk::LMENU == VK_LMENU && vk::RMENU == VK_RMENU);
static_assert(vk::OEM_1 == VK_OEM_1 && vk::OEM_PLUS == VK_OEM_PLUS);
static_assert(vk::OEM_COMMA == VK_OEM_COMMA && vk::OEM_MINUS == VK_OEM_MINUS);
static_assert(vk::OEM_PERIOD == VK_OEM_PERIOD && vk::OEM_2 == VK_OEM_2 && vk::OEM_3 == VK_OEM_3);
static_assert(vk::OEM_4 == VK_OEM_4 && vk::OEM_5 == VK_OEM_5 && vk::OEM_6 == VK_OEM_6);
static_assert(vk::OEM_7 == VK_OEM_7);

static_assert(wm::QUIT == WM_QUIT && wm::INPUT == WM_INPUT && wm::HOTKEY == WM_HOTKEY);
static_assert(wm::QUERYENDSESSION == WM_QUERYENDSESSION && wm::ENDSESSION == WM_ENDSESSION);
static_assert(wm::HELP == WM_HELP && wm::APP == WM_APP && MSGFLT_ALLOW_ACTION == MSGFLT_ALLOW);
static_assert(wm::KEYDOWN == WM_KEYDOWN && wm::KEYUP == WM_KEYUP);
static_assert(wm::SYSKEYDOWN == WM_SYSKEYDOWN && wm::SYSKEYUP == WM_SYSKEYUP);
static_assert(wm::MOUSEMOVE == WM_MOUSEMOVE && wm::MOUSEWHEEL == WM_MOUSEWHEEL);
static_assert(wm::LBUTTONDOWN == WM_LBUTTONDOWN && wm::LBUTTONUP == WM_LBUTTONUP);
static_assert(wm::RBUTTONDOWN == WM_RBUTTONDOWN && wm::RBUTTONUP == WM_RBUTTONUP);
static_assert(wm::MBUTTONDOWN == WM_MBUTTONDOWN && wm::MBUTTONUP == WM_MBUTTONUP);
static_assert(wm::XBUTTONDOWN == WM_XBUTTONDOWN && wm::XBUTTONUP == WM_XBUTTONUP);
static_assert(wm::MOUSEHWHEEL == WM_MOUSEHWHEEL && wm::USER == WM_USER);
static_assert(HC_ACTION_CODE == HC_ACTION && WHEEL_DELTA_VALUE == WHEEL_DELTA);

static_assert(llkhf_bits::EXTENDED == LLKHF_EXTENDED && llkhf_bits::INJECTED == LLKHF_INJECTED);
static_assert(llkhf_bits::LOWER_IL_INJECTED == LLKHF_LOWER_IL_INJECTED);
static_assert(llkhf_bits::ALTDOWN == LLKHF_ALTDOWN && llkhf_bits::UP == LLKHF_UP);
static_assert(llmhf_bits::INJECTED == LLMHF_INJECTED);
static_assert(llmhf_bits::LOWER_IL_INJECTED == LLMHF_LOWER_IL_INJECTED);

static_assert(ridev::REMOVE == RIDEV_REMOVE && ridev::NOLEGACY == RIDEV_NOLEGACY);
static_assert(ridev::INPUTSINK == RIDEV_INPUTSINK && ridev::NOHOTKEYS == RIDEV_NOHOTKEYS);
static_assert(rim::INPUT == RIM_INPUT && rim::INPUTSINK == RIM_INPUTSINK);
static_assert(ri_key_bits::BREAK == RI_KEY_BREAK && ri_key_bits::E0 == RI_KEY_E0);
static_assert(ri_key_bits::E1 == RI_KEY_E1);
static_assert(ri_mouse_bits::LEFT_BUTTON_DOWN == RI_MOUSE_LEFT_BUTTON_DOWN &&
              ri_mouse_bits::LEFT_BUTTON_UP == RI_MOUSE_LEFT_BUTTON_UP);
static_assert(ri_mouse_bits::RIGHT_BUTTON_DOWN == RI_MOUSE_RIGHT_BUTTON_DOWN &&
              ri_mouse_bits::RIGHT_BUTTON_UP == RI_MOUSE_RIGHT_BUTTON_UP);
static_assert(ri_mouse_bits::MIDDLE_BUTTON_DOWN == RI_MOUSE_MIDDLE_BUTTON_DOWN &&
              ri_mouse_bits::MIDDLE_BUTTON_UP == RI_MOUSE_MIDDLE_BUTTON_UP);
static_assert(ri_mouse_bits::BUTTON_4_DOWN == RI_MOUSE_BUTTON_4_DOWN &&
              ri_mouse_bits::BUTTON_5_UP == RI_MOUSE_BUTTON_5_UP);
static_assert(ri_mouse_bits::WHEEL == RI_MOUSE_WHEEL && ri_mouse_bits::HWHEEL == RI_MOUSE_HWHEEL);

static_assert(hotkey_mod::ALT == MOD_ALT && hotkey_mod::CONTROL == MOD_CONTROL);
static_assert(hotkey_mod::SHIFT == MOD_SHIFT && hotkey_mod::WIN == MOD_WIN);
static_assert(hotkey_mod::NOREPEAT == MOD_NOREPEAT);

static_assert(keybd_flag::EXTENDEDKEY == KEYEVENTF_EXTENDEDKEY);
static_assert(keybd_flag::KEYUP == KEYEVENTF_KEYUP);
static_assert(mouse_flag::MOVE == MOUSEEVENTF_MOVE && mouse_flag::WHEEL == MOUSEEVENTF_WHEEL);
static_assert(mouse_flag::LEFTDOWN == MOUSEEVENTF_LEFTDOWN);
static_assert(mouse_flag::LEFTUP == MOUSEEVENTF_LEFTUP);
static_assert(mouse_flag::RIGHTDOWN == MOUSEEVENTF_RIGHTDOWN);
static_assert(mouse_flag::RIGHTUP == MOUSEEVENTF_RIGHTUP);
static_assert(mouse_flag::MIDDLEDOWN == MOUSEEVENTF_MIDDLEDOWN);
static_assert(mouse_flag::MIDDLEUP == MOUSEEVENTF_MIDDLEUP);
static_assert(mouse_flag::XDOWN == MOUSEEVENTF_XDOWN && mouse_flag::XUP == MOUSEEVENTF_XUP);
static_assert(mouse_flag::HWHEEL == MOUSEEVENTF_HWHEEL);
static_assert(mouse_flag::VIRTUALDESK == MOUSEEVENTF_VIRTUALDESK);
static_assert(mouse_flag::MOVE_ABSOLUTE == MOUSEEVENTF_ABSOLUTE);

} // namespace qs::platform::win32
