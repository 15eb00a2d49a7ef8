#include "platform/x11/x11_key_map.h"

#include "platform/win_values.h"

#include <array>

namespace qs::platform::x11 {

namespace {

struct Entry {
    std::uint32_t keysym;
    int vk;
    bool extended;
};

// One line per keysym; for a virtual key with several keysyms the first line is its main key.
// Letters, digits and the function keys follow their own arithmetic below.
constexpr std::array<Entry, 62> kTable = {{
    {0xFF0D, vk::RETURN, false},     // Return
    {0xFF8D, vk::RETURN, true},      // KP_Enter
    {0xFF1B, vk::ESCAPE, false},     // Escape
    {0xFF09, vk::TAB, false},        // Tab
    {0xFE20, vk::TAB, false},        // ISO_Left_Tab (Shift+Tab on some layouts)
    {0xFF08, vk::BACK, false},       // BackSpace
    {0x0020, vk::SPACE, false},      // space
    {0xFFFF, vk::DEL, true},         // Delete
    {0xFF9F, vk::DEL, false},        // KP_Delete
    {0xFF63, vk::INSERT, true},      // Insert
    {0xFF9E, vk::INSERT, false},     // KP_Insert
    {0xFF50, vk::HOME, true},        // Home
    {0xFF95, vk::HOME, false},       // KP_Home
    {0xFF57, vk::END, true},         // End
    {0xFF9C, vk::END, false},        // KP_End
    {0xFF55, vk::PRIOR, true},       // Prior (Page_Up)
    {0xFF9A, vk::PRIOR, false},      // KP_Prior
    {0xFF56, vk::NEXT, true},        // Next (Page_Down)
    {0xFF9B, vk::NEXT, false},       // KP_Next
    {0xFF51, vk::LEFT, true},        // Left
    {0xFF96, vk::LEFT, false},       // KP_Left
    {0xFF52, vk::UP, true},          // Up
    {0xFF97, vk::UP, false},         // KP_Up
    {0xFF53, vk::RIGHT, true},       // Right
    {0xFF98, vk::RIGHT, false},      // KP_Right
    {0xFF54, vk::DOWN, true},        // Down
    {0xFF99, vk::DOWN, false},       // KP_Down
    {0xFF9D, vk::CLEAR, false},      // KP_Begin (keypad 5 without Num Lock)
    {0xFF13, vk::PAUSE, false},      // Pause
    {0xFF61, vk::SNAPSHOT, true},    // Print
    {0xFF14, vk::SCROLL, false},     // Scroll_Lock
    {0xFFE5, vk::CAPITAL, false},    // Caps_Lock
    {0xFF7F, vk::NUMLOCK, true},     // Num_Lock
    {0xFFE1, vk::LSHIFT, false},     // Shift_L
    {0xFFE2, vk::RSHIFT, false},     // Shift_R
    {0xFFE3, vk::LCONTROL, false},   // Control_L
    {0xFFE4, vk::RCONTROL, true},    // Control_R
    {0xFFE9, vk::LMENU, false},      // Alt_L
    {0xFFE7, vk::LMENU, false},      // Meta_L
    {0xFFEA, vk::RMENU, true},       // Alt_R
    {0xFE03, vk::RMENU, true},       // ISO_Level3_Shift (AltGr)
    {0xFFEB, vk::LWIN, true},        // Super_L
    {0xFFEC, vk::RWIN, true},        // Super_R
    {0xFF67, vk::APPS, true},        // Menu
    {0xFFAA, vk::MULTIPLY, false},   // KP_Multiply
    {0xFFAB, vk::ADD, false},        // KP_Add
    {0xFFAD, vk::SUBTRACT, false},   // KP_Subtract
    {0xFFAE, vk::DECIMAL, false},    // KP_Decimal
    {0xFFAF, vk::DIVIDE, true},      // KP_Divide
    {0x003B, vk::OEM_1, false},      // semicolon
    {0x003D, vk::OEM_PLUS, false},   // equal
    {0x002C, vk::OEM_COMMA, false},  // comma
    {0x002D, vk::OEM_MINUS, false},  // minus
    {0x002E, vk::OEM_PERIOD, false}, // period
    {0x002F, vk::OEM_2, false},      // slash
    {0x0060, vk::OEM_3, false},      // grave
    {0x005B, vk::OEM_4, false},      // bracketleft
    {0x005C, vk::OEM_5, false},      // backslash
    {0x005D, vk::OEM_6, false},      // bracketright
    {0x0027, vk::OEM_7, false},      // apostrophe
    {0xFF31, 0x15, false},           // Hangul (VK_HANGUL)
    {0xFF34, 0x19, false},           // Hangul_Hanja (VK_HANJA)
}};

// Shifted punctuation, for a layout whose first level holds the shifted character; it names a
// key only when read, never when one is looked for.
constexpr std::array<Entry, 11> kShiftedTable = {{
    {0x003A, vk::OEM_1, false},      // colon
    {0x002B, vk::OEM_PLUS, false},   // plus
    {0x003C, vk::OEM_COMMA, false},  // less
    {0x005F, vk::OEM_MINUS, false},  // underscore
    {0x003E, vk::OEM_PERIOD, false}, // greater
    {0x003F, vk::OEM_2, false},      // question
    {0x007E, vk::OEM_3, false},      // asciitilde
    {0x007B, vk::OEM_4, false},      // braceleft
    {0x007C, vk::OEM_5, false},      // bar
    {0x007D, vk::OEM_6, false},      // braceright
    {0x0022, vk::OEM_7, false},      // quotedbl
}};

constexpr std::uint32_t XK_F1 = 0xFFBE;   // F2 ... F24 follow without gaps
constexpr std::uint32_t XK_KP_0 = 0xFFB0; // KP_1 ... KP_9 follow without gaps

} // namespace

std::optional<VirtualKey> virtual_key_for_keysym(std::uint32_t keysym)
{
    if (keysym >= 'a' && keysym <= 'z') {
        return VirtualKey{static_cast<int>(keysym - 'a' + 'A'), false};
    }
    if (keysym >= 'A' && keysym <= 'Z') {
        return VirtualKey{static_cast<int>(keysym), false};
    }
    if (keysym >= '0' && keysym <= '9') {
        return VirtualKey{static_cast<int>(keysym), false};
    }
    if (keysym >= XK_F1 && keysym < XK_F1 + 24) {
        return VirtualKey{vk::F1 + static_cast<int>(keysym - XK_F1), false};
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_0 + 9) {
        return VirtualKey{vk::NUMPAD0 + static_cast<int>(keysym - XK_KP_0), false};
    }
    for (const auto* table : {kTable.data(), kShiftedTable.data()}) {
        const std::size_t size = table == kTable.data() ? kTable.size() : kShiftedTable.size();
        for (std::size_t i = 0; i < size; ++i) {
            if (table[i].keysym == keysym) {
                return VirtualKey{table[i].vk, table[i].extended};
            }
        }
    }
    return std::nullopt;
}

std::vector<std::uint32_t> keysyms_for_virtual_key(int vk_code)
{
    if (vk_code >= 'A' && vk_code <= 'Z') {
        return {static_cast<std::uint32_t>(vk_code - 'A' + 'a')};
    }
    if (vk_code >= '0' && vk_code <= '9') {
        return {static_cast<std::uint32_t>(vk_code)};
    }
    if (vk_code >= vk::F1 && vk_code <= vk::F24) {
        return {XK_F1 + static_cast<std::uint32_t>(vk_code - vk::F1)};
    }
    if (vk_code >= vk::NUMPAD0 && vk_code <= vk::NUMPAD9) {
        return {XK_KP_0 + static_cast<std::uint32_t>(vk_code - vk::NUMPAD0)};
    }
    // The side-neutral modifiers stand for both of their keys.
    int left = 0;
    int right = 0;
    if (vk_code == vk::CONTROL) {
        left = vk::LCONTROL;
        right = vk::RCONTROL;
    } else if (vk_code == vk::MENU) {
        left = vk::LMENU;
        right = vk::RMENU;
    } else if (vk_code == vk::SHIFT) {
        left = vk::LSHIFT;
        right = vk::RSHIFT;
    }
    std::vector<std::uint32_t> out;
    for (const Entry& e : kTable) {
        if (e.vk == vk_code || (left != 0 && (e.vk == left || e.vk == right))) {
            out.push_back(e.keysym);
        }
    }
    return out;
}

} // namespace qs::platform::x11
