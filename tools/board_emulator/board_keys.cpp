#include "board_emulator/board_keys.h"

#include <array>
#include <string_view>

namespace qs::emu {
namespace {

// True when `s` is exactly one well-formed UTF-8 code point (no overlong forms, no surrogates).
bool single_code_point(std::string_view s)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](std::size_t i) { return (b(i) & 0xC0) == 0x80; };
    if (s.size() == 1) {
        return b(0) < 0x80;
    }
    if (s.size() == 2) {
        return b(0) >= 0xC2 && b(0) <= 0xDF && cont(1);
    }
    if (s.size() == 3) {
        if (b(0) < 0xE0 || b(0) > 0xEF || !cont(1) || !cont(2)) {
            return false;
        }
        const unsigned cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (s.size() == 4) {
        if (b(0) < 0xF0 || b(0) > 0xF4 || !cont(1) || !cont(2) || !cont(3)) {
            return false;
        }
        const unsigned cp = ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) |
                            ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        return cp >= 0x10000 && cp <= 0x10FFFF;
    }
    return false;
}

bool all_digits(std::string_view s)
{
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

constexpr std::array<std::string_view, 23> kNamedKeys = {
    "up",        "down",        "left",         "right", "home", "end",   "page up", "page down",
    "insert",    "delete",      "backspace",    "enter", "esc",  "tab",   "space",   "pause",
    "caps lock", "scroll lock", "print screen", "ctrl",  "alt",  "shift", "win"};

} // namespace

bool board_key_supported(std::string_view name)
{
    if (name.empty()) {
        return false;
    }
    if (single_code_point(name)) {
        // Control bytes have no key; everything printable maps to a usage (punctuation included).
        const auto c = static_cast<unsigned char>(name[0]);
        return !(name.size() == 1 && (c < 0x20 || c == 0x7F));
    }
    if (name.size() >= 2 && name[0] == 'f' && all_digits(name.substr(1))) {
        int n = 0;
        for (char c : name.substr(1)) {
            n = n * 10 + (c - '0');
            if (n > 24) {
                return false;
            }
        }
        return n >= 1;
    }
    if (name == "num lock" || name == "num enter") {
        return true;
    }
    if (name.starts_with("num ")) {
        const std::string_view rest = name.substr(4);
        if (all_digits(rest)) {
            return true;
        }
        return rest == "*" || rest == "+" || rest == "-" || rest == "." || rest == "/";
    }
    for (std::string_view k : kNamedKeys) {
        if (name == k) {
            return true;
        }
    }
    return false;
}

} // namespace qs::emu
