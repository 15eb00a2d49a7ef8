#include "board_emulator/board_keys.h"

#include <array>
#include <string_view>

namespace qs::emu {
namespace {

// The punctuation keys of the vocabulary, by their unshifted character on a US keyboard.
constexpr std::string_view kPunctuation = ";=,-./`[\\]'";

constexpr std::array<std::string_view, 23> kNamedKeys = {
    "up",        "down",        "left",         "right", "home", "end",   "page up", "page down",
    "insert",    "delete",      "backspace",    "enter", "esc",  "tab",   "space",   "pause",
    "caps lock", "scroll lock", "print screen", "ctrl",  "alt",  "shift", "win"};

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool board_key_supported(std::string_view name)
{
    if (name.size() == 1) {
        const char c = name[0];
        return (c >= 'a' && c <= 'z') || digit(c) || kPunctuation.find(c) != std::string_view::npos;
    }
    // "f1" to "f24", written without leading zeros.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && name[1] >= '1' &&
        name[1] <= '9') {
        if (name.size() == 2) {
            return true;
        }
        return digit(name[2]) && (name[1] == '1' || (name[1] == '2' && name[2] <= '4'));
    }
    if (name == "num lock" || name == "num enter") {
        return true;
    }
    if (name.size() == 5 && name.starts_with("num ")) {
        const char c = name[4];
        return digit(c) || c == '*' || c == '+' || c == '-' || c == '.' || c == '/';
    }
    for (std::string_view k : kNamedKeys) {
        if (name == k) {
            return true;
        }
    }
    return false;
}

} // namespace qs::emu
