#include "board_emulator/board_key_keysyms.h"

#include <array>
#include <utility>

namespace qs::emu {
namespace {

// Keysym values are the fixed X11 protocol encoding (X11/keysymdef.h); they are written out here
// so that this file needs no X11 development files. Printable ASCII keysyms equal their code.
constexpr unsigned long XK_F1 = 0xFFBE;   // F2 ... F35 follow without gaps
constexpr unsigned long XK_KP_0 = 0xFFB0; // KP_1 ... KP_9 follow without gaps

constexpr std::array<std::pair<std::string_view, unsigned long>, 30> kNamedKeys = {{
    {"up", 0xFF52},           // Up
    {"down", 0xFF54},         // Down
    {"left", 0xFF51},         // Left
    {"right", 0xFF53},        // Right
    {"home", 0xFF50},         // Home
    {"end", 0xFF57},          // End
    {"page up", 0xFF55},      // Prior (Page_Up)
    {"page down", 0xFF56},    // Next (Page_Down)
    {"insert", 0xFF63},       // Insert
    {"delete", 0xFFFF},       // Delete
    {"backspace", 0xFF08},    // BackSpace
    {"enter", 0xFF0D},        // Return
    {"esc", 0xFF1B},          // Escape
    {"tab", 0xFF09},          // Tab
    {"space", 0x0020},        // space
    {"pause", 0xFF13},        // Pause
    {"caps lock", 0xFFE5},    // Caps_Lock
    {"scroll lock", 0xFF14},  // Scroll_Lock
    {"print screen", 0xFF61}, // Print
    {"ctrl", 0xFFE3},         // Control_L
    {"alt", 0xFFE9},          // Alt_L
    {"shift", 0xFFE1},        // Shift_L
    {"win", 0xFFEB},          // Super_L
    {"num lock", 0xFF7F},     // Num_Lock
    {"num enter", 0xFF8D},    // KP_Enter
    {"num *", 0xFFAA},        // KP_Multiply
    {"num +", 0xFFAB},        // KP_Add
    {"num -", 0xFFAD},        // KP_Subtract
    {"num .", 0xFFAE},        // KP_Decimal
    {"num /", 0xFFAF},        // KP_Divide
}};

// Shifted characters of the US layout and the unshifted character of the key that carries them.
constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"~<>?";
constexpr std::string_view kUnshifted = "1234567890-=[]\\;'`,./";

} // namespace

std::optional<unsigned long> board_key_keysym(std::string_view name)
{
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'A' && c <= 'Z') {
            return static_cast<unsigned long>(c - 'A' + 'a');
        }
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
            kUnshifted.find(c) != std::string_view::npos) {
            return static_cast<unsigned long>(c);
        }
        const auto shifted = kShifted.find(c);
        if (shifted != std::string_view::npos) {
            return static_cast<unsigned long>(kUnshifted[shifted]);
        }
        return std::nullopt; // control bytes and anything beyond ASCII
    }
    if (name.size() >= 2 && name[0] == 'f') {
        // The board reads the number as a number, so "f01" is F1 there too.
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            n = n * 10 + (c - '0');
            if (n > 24) {
                return std::nullopt;
            }
        }
        if (n < 1) {
            return std::nullopt;
        }
        return XK_F1 + static_cast<unsigned long>(n - 1);
    }
    if (name.size() == 5 && name.starts_with("num ") && name[4] >= '0' && name[4] <= '9') {
        return XK_KP_0 + static_cast<unsigned long>(name[4] - '0');
    }
    for (const auto& [key, keysym] : kNamedKeys) {
        if (key == name) {
            return keysym;
        }
    }
    return std::nullopt;
}

} // namespace qs::emu
