#include "model/key_codes.h"

#include "model/key_names.h"

#include <array>

namespace qs::model {

namespace vk = platform::vk;

namespace {

struct VkName {
    int vk;
    std::string_view name;
};

// Virtual keys outside the letter, digit, keypad-digit and function-key ranges. Left and right
// modifiers share one name, and the navigation keys are not split by the extended flag, so the
// dedicated Home key and the keypad's Home (Num Lock off) are both "home".
constexpr VkName FIXED_VK_NAMES[] = {
    {vk::ESCAPE, "esc"},
    {vk::TAB, "tab"},
    {vk::SPACE, "space"},
    {vk::BACK, "backspace"},
    {vk::INSERT, "insert"},
    {vk::DEL, "delete"},
    {vk::HOME, "home"},
    {vk::END, "end"},
    {vk::PRIOR, "page up"},
    {vk::NEXT, "page down"},
    {vk::LEFT, "left"},
    {vk::RIGHT, "right"},
    {vk::UP, "up"},
    {vk::DOWN, "down"},
    {vk::CAPITAL, "caps lock"},
    {vk::SCROLL, "scroll lock"},
    {vk::PAUSE, "pause"},
    {vk::NUMLOCK, "num lock"},
    {vk::SNAPSHOT, "print screen"},
    {vk::OEM_1, ";"},
    {vk::OEM_PLUS, "="},
    {vk::OEM_COMMA, ","},
    {vk::OEM_MINUS, "-"},
    {vk::OEM_PERIOD, "."},
    {vk::OEM_2, "/"},
    {vk::OEM_3, "`"},
    {vk::OEM_4, "["},
    {vk::OEM_5, "\\"},
    {vk::OEM_6, "]"},
    {vk::OEM_7, "'"},
    {vk::LWIN, "win"},
    {vk::RWIN, "win"},
    {vk::CONTROL, "ctrl"},
    {vk::LCONTROL, "ctrl"},
    {vk::RCONTROL, "ctrl"},
    {vk::MENU, "alt"},
    {vk::LMENU, "alt"},
    {vk::RMENU, "alt"},
    {vk::SHIFT, "shift"},
    {vk::LSHIFT, "shift"},
    {vk::RSHIFT, "shift"},
    {vk::MULTIPLY, "num *"},
    {vk::ADD, "num +"},
    {vk::SUBTRACT, "num -"},
    {vk::DECIMAL, "num ."},
    {vk::DIVIDE, "num /"},
};

// Names whose one virtual key is read for the asynchronous state; both Enter names share the
// one Enter key.
constexpr VkName SINGLE_STATE_KEYS[] = {
    {vk::SPACE, "space"},
    {vk::RETURN, "enter"},
    {vk::RETURN, "num enter"},
    {vk::ESCAPE, "esc"},
    {vk::TAB, "tab"},
    {vk::BACK, "backspace"},
    {vk::DEL, "delete"},
    {vk::INSERT, "insert"},
    {vk::HOME, "home"},
    {vk::END, "end"},
    {vk::PRIOR, "page up"},
    {vk::NEXT, "page down"},
    {vk::UP, "up"},
    {vk::DOWN, "down"},
    {vk::LEFT, "left"},
    {vk::RIGHT, "right"},
    {vk::CAPITAL, "caps lock"},
    {vk::SNAPSHOT, "print screen"},
    {vk::SCROLL, "scroll lock"},
    {vk::PAUSE, "pause"},
    {vk::NUMLOCK, "num lock"},
    {vk::OEM_1, ";"},
    {vk::OEM_PLUS, "="},
    {vk::OEM_COMMA, ","},
    {vk::OEM_MINUS, "-"},
    {vk::OEM_PERIOD, "."},
    {vk::OEM_2, "/"},
    {vk::OEM_3, "`"},
    {vk::OEM_4, "["},
    {vk::OEM_5, "\\"},
    {vk::OEM_6, "]"},
    {vk::OEM_7, "'"},
    {vk::MULTIPLY, "num *"},
    {vk::ADD, "num +"},
    {vk::SUBTRACT, "num -"},
    {vk::DECIMAL, "num ."},
    {vk::DIVIDE, "num /"},
};

struct InjectCode {
    std::string_view name;
    int vk;
    int flags;
};

// The keys the program may type through keybd_event. Keys whose scan code differs between the
// main block and the keypad need the extended flag, or Windows types the keypad variant.
constexpr InjectCode INJECT_CODES[] = {
    {"win", vk::LWIN, platform::keybd_flag::EXTENDEDKEY},
    {"ctrl", vk::CONTROL, 0},
    {"alt", vk::MENU, 0},
    {"shift", vk::SHIFT, 0},
    {"tab", vk::TAB, 0},
    {"enter", vk::RETURN, 0},
    {"esc", vk::ESCAPE, 0},
    {"space", vk::SPACE, 0},
    {"backspace", vk::BACK, 0},
    {"delete", vk::DEL, platform::keybd_flag::EXTENDEDKEY},
    {"insert", vk::INSERT, platform::keybd_flag::EXTENDEDKEY},
    {"home", vk::HOME, platform::keybd_flag::EXTENDEDKEY},
    {"end", vk::END, platform::keybd_flag::EXTENDEDKEY},
    {"page up", vk::PRIOR, platform::keybd_flag::EXTENDEDKEY},
    {"page down", vk::NEXT, platform::keybd_flag::EXTENDEDKEY},
    {"left", vk::LEFT, platform::keybd_flag::EXTENDEDKEY},
    {"right", vk::RIGHT, platform::keybd_flag::EXTENDEDKEY},
    {"up", vk::UP, platform::keybd_flag::EXTENDEDKEY},
    {"down", vk::DOWN, platform::keybd_flag::EXTENDEDKEY},
    {"print screen", vk::SNAPSHOT, platform::keybd_flag::EXTENDEDKEY},
};

constexpr std::string_view BOARD_WORD_KEYS[] = {
    "up",        "down",        "left",         "right", "home", "end",   "page up", "page down",
    "insert",    "delete",      "backspace",    "enter", "esc",  "tab",   "space",   "pause",
    "caps lock", "scroll lock", "print screen", "ctrl",  "alt",  "shift", "win",
};

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_ascii_digit(c)) {
            return false;
        }
    }
    return true;
}

// "f1" … "f24" give 1 … 24; anything else 0. Leading zeros count as digits ("f05" is F5).
int function_key_number(std::string_view name)
{
    if (name.size() < 2 || name[0] != 'f' || !all_digits(name.substr(1))) {
        return 0;
    }
    int number = 0;
    for (char c : name.substr(1)) {
        number = number * 10 + (c - '0');
        if (number > 24) {
            return 0;
        }
    }
    return number >= 1 ? number : 0;
}

// Code points of a UTF-8 text: a Hangul syllable is one character although it takes three
// bytes.
std::size_t utf8_length(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

bool single_letter(std::string_view name)
{
    return name.size() == 1 && name[0] >= 'a' && name[0] <= 'z';
}

bool single_digit(std::string_view name)
{
    return name.size() == 1 && is_ascii_digit(name[0]);
}

bool high_bit(const platform::AsyncKeyState& state, int vk_code)
{
    return (static_cast<unsigned short>(state.get_async_key_state(vk_code)) & 0x8000U) != 0;
}

} // namespace

int hook_flags_from_raw_input(int raw_flags)
{
    return (raw_flags & platform::ri_key_bits::E0) != 0 ? platform::llkhf_bits::EXTENDED : 0;
}

int hook_flags_from_window_lparam(std::intptr_t lparam)
{
    return (static_cast<std::uint64_t>(lparam) & platform::WINDOW_MESSAGE_EXTENDED_BIT) != 0
               ? platform::llkhf_bits::EXTENDED
               : 0;
}

std::string key_name_from_vk_scan(int vk_code, int /*scan_code*/, int flags)
{
    if (vk_code >= 0x41 && vk_code <= 0x5A) {
        return std::string(1, static_cast<char>('a' + (vk_code - 0x41)));
    }
    if (vk_code >= 0x30 && vk_code <= 0x39) {
        return std::string(1, static_cast<char>(vk_code));
    }
    if (vk_code >= vk::NUMPAD0 && vk_code <= vk::NUMPAD9) {
        return "num " + std::string(1, static_cast<char>('0' + (vk_code - vk::NUMPAD0)));
    }
    if (vk_code >= vk::F1 && vk_code <= vk::F24) {
        return "f" + std::to_string(vk_code - vk::F1 + 1);
    }
    if (vk_code == vk::RETURN) {
        return (flags & platform::llkhf_bits::EXTENDED) != 0 ? "num enter" : "enter";
    }
    for (const VkName& entry : FIXED_VK_NAMES) {
        if (entry.vk == vk_code) {
            return std::string(entry.name);
        }
    }
    return {};
}

std::vector<int> virtual_keys_for_key_name(std::string_view key_name)
{
    const std::string name = normalize_key(key_name);
    if (single_letter(name)) {
        return {name[0] - 'a' + 0x41};
    }
    if (single_digit(name)) {
        return {static_cast<int>(name[0])};
    }
    if (const int f = function_key_number(name); f != 0) {
        return {vk::F1 + f - 1};
    }
    if (name.size() == 5 && name.starts_with("num ") && is_ascii_digit(name[4])) {
        return {vk::NUMPAD0 + (name[4] - '0')};
    }
    for (const VkName& entry : SINGLE_STATE_KEYS) {
        if (entry.name == name) {
            return {entry.vk};
        }
    }
    if (name == "ctrl") {
        return {vk::CONTROL, vk::LCONTROL, vk::RCONTROL};
    }
    if (name == "shift") {
        return {vk::SHIFT, vk::LSHIFT, vk::RSHIFT};
    }
    if (name == "alt") {
        return {vk::MENU, vk::LMENU, vk::RMENU};
    }
    if (name == "win") {
        return {vk::LWIN, vk::RWIN};
    }
    return {};
}

bool key_physically_down(std::string_view key_name, const platform::AsyncKeyState& state)
{
    for (int vk_code : virtual_keys_for_key_name(key_name)) {
        if (high_bit(state, vk_code)) {
            return true;
        }
    }
    return false;
}

bool ctrl_modifier_down(const platform::AsyncKeyState& state)
{
    return high_bit(state, vk::CONTROL);
}

bool alt_modifier_down(const platform::AsyncKeyState& state)
{
    return high_bit(state, vk::MENU);
}

bool win_modifier_down(const platform::AsyncKeyState& state)
{
    // Windows has no unsided Win key code, so both sides are asked.
    return high_bit(state, vk::LWIN) || high_bit(state, vk::RWIN);
}

std::pair<int, int> os_key_vk_and_flags(std::string_view key_name)
{
    const std::string name = normalize_key(key_name);
    if (single_letter(name)) {
        return {name[0] - 'a' + 'A', 0};
    }
    if (single_digit(name)) {
        return {static_cast<int>(name[0]), 0};
    }
    if (const int f = function_key_number(name); f != 0) {
        return {vk::F1 + f - 1, 0};
    }
    for (const InjectCode& entry : INJECT_CODES) {
        if (entry.name == name) {
            return {entry.vk, entry.flags};
        }
    }
    return {0, 0};
}

bool hid_passthrough_key_supported(std::string_view key_name)
{
    const std::string name = normalize_key(key_name);
    if (name.empty()) {
        return false;
    }
    if (utf8_length(name) == 1) {
        return true;
    }
    if (function_key_number(name) != 0) {
        return true;
    }
    if (name == "num lock" || name == "num enter") {
        return true;
    }
    if (name.starts_with("num ")) {
        const std::string_view rest = std::string_view(name).substr(4);
        if (all_digits(rest)) {
            return true;
        }
        if (rest == "*" || rest == "+" || rest == "-" || rest == "." || rest == "/") {
            return true;
        }
    }
    for (std::string_view word : BOARD_WORD_KEYS) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

std::string convert_listener_key(const ListenerKeyEvent& event)
{
    if (event.special == ListenerSpecialKey::none) {
        const std::string& ch = event.character;
        if (ch.empty()) {
            return {};
        }
        if (ch == " ") {
            return "space";
        }
        // Ctrl+letter arrives as its control character; the recorder sees the letter through
        // the key-down of the letter itself, so this event carries nothing.
        if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 32) {
            return {};
        }
        return normalize_key(ch);
    }

    using K = ListenerSpecialKey;
    switch (event.special) {
    case K::esc:
        return "esc";
    case K::enter:
        return "enter";
    case K::tab:
        return "tab";
    case K::space:
        return "space";
    case K::backspace:
        return "backspace";
    case K::delete_key:
        return "delete";
    case K::insert:
        return "insert";
    case K::home:
        return "home";
    case K::end:
        return "end";
    case K::page_up:
        return "page up";
    case K::page_down:
        return "page down";
    case K::up:
        return "up";
    case K::down:
        return "down";
    case K::left:
        return "left";
    case K::right:
        return "right";
    case K::f1:
    case K::f2:
    case K::f3:
    case K::f4:
    case K::f5:
    case K::f6:
    case K::f7:
    case K::f8:
    case K::f9:
    case K::f10:
    case K::f11:
    case K::f12:
        return "f" + std::to_string(static_cast<int>(event.special) - static_cast<int>(K::f1) + 1);
    case K::ctrl:
    case K::ctrl_l:
    case K::ctrl_r:
        return "ctrl";
    case K::shift:
    case K::shift_l:
    case K::shift_r:
        return "shift";
    case K::alt:
    case K::alt_l:
    case K::alt_r:
    case K::alt_gr:
        return "alt";
    case K::cmd:
    case K::cmd_l:
    case K::cmd_r:
        return "win";
    default:
        // F13 and up, lock keys, the menu key, media keys: not recorded.
        return {};
    }
}

std::string convert_mouse_button(ListenerMouseButton button)
{
    switch (button) {
    case ListenerMouseButton::left:
        return "left";
    case ListenerMouseButton::right:
        return "right";
    default:
        return "middle";
    }
}

} // namespace qs::model
