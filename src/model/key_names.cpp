#include "model/key_names.h"

#include <array>
#include <cctype>

namespace qs::model {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string ascii_upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = ascii_upper(c);
    }
    return out;
}

// Spellings seen in older files, recorder output and hand-edited mappings, each with its one
// canonical name. Inputs are already lower-cased and trimmed.
struct Alias {
    std::string_view spelling;
    std::string_view name;
};

constexpr Alias KEY_ALIASES[] = {
    {"escape", "esc"},
    {"return", "enter"},
    {"control", "ctrl"},
    {"left ctrl", "ctrl"},
    {"right ctrl", "ctrl"},
    {"left shift", "shift"},
    {"right shift", "shift"},
    {"left alt", "alt"},
    {"right alt", "alt"},
    {"windows", "win"},
    {"left windows", "win"},
    {"right windows", "win"},
    {"pageup", "page up"},
    {"pagedown", "page down"},
    {"numpad+", "num +"},
    {"numpad +", "num +"},
    {"numpad-", "num -"},
    {"numpad -", "num -"},
    {"numpad*", "num *"},
    {"numpad *", "num *"},
    {"numpad/", "num /"},
    {"numpad /", "num /"},
    {"numpad.", "num ."},
    {"numpad .", "num ."},
    {"numpad enter", "num enter"},
    {"mouse_left", "mouse left"},
    {"left mouse", "mouse left"},
    {"left click", "mouse left"},
    {"좌클", "mouse left"},
    {"mouse_right", "mouse right"},
    {"right mouse", "mouse right"},
    {"right click", "mouse right"},
    {"우클", "mouse right"},
    {"wheel_up", "wheel up"},
    {"휠업", "wheel up"},
    {"휠 업", "wheel up"},
    {"wheel_down", "wheel down"},
    {"휠다운", "wheel down"},
    {"휠 다운", "wheel down"},
    // Number-pad digits: "numpad0", "numpad 0" and "num0" all mean "num 0".
    {"numpad0", "num 0"},
    {"numpad 0", "num 0"},
    {"num0", "num 0"},
    {"numpad1", "num 1"},
    {"numpad 1", "num 1"},
    {"num1", "num 1"},
    {"numpad2", "num 2"},
    {"numpad 2", "num 2"},
    {"num2", "num 2"},
    {"numpad3", "num 3"},
    {"numpad 3", "num 3"},
    {"num3", "num 3"},
    {"numpad4", "num 4"},
    {"numpad 4", "num 4"},
    {"num4", "num 4"},
    {"numpad5", "num 5"},
    {"numpad 5", "num 5"},
    {"num5", "num 5"},
    {"numpad6", "num 6"},
    {"numpad 6", "num 6"},
    {"num6", "num 6"},
    {"numpad7", "num 7"},
    {"numpad 7", "num 7"},
    {"num7", "num 7"},
    {"numpad8", "num 8"},
    {"numpad 8", "num 8"},
    {"num8", "num 8"},
    {"numpad9", "num 9"},
    {"numpad 9", "num 9"},
    {"num9", "num 9"},
};

struct FixedLabel {
    std::string_view name;
    std::string_view label;
};

constexpr std::array<FixedLabel, 13> FIXED_LABELS{{
    {"mouse left", "좌클"},
    {"mouse right", "우클"},
    {"wheel up", "휠 업"},
    {"wheel down", "휠 다운"},
    {"space", "Space"},
    {"enter", "Enter"},
    {"backspace", "Backspace"},
    {"shift", "Shift"},
    {"ctrl", "Ctrl"},
    {"alt", "Alt"},
    {"win", "Win"},
    {"esc", "Esc"},
    {"tab", "Tab"},
}};

// A lone code point: one ASCII byte, or one multi-byte UTF-8 sequence.
bool is_single_character(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    if (lead >= 0xF0) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = 3;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    return text.size() == length;
}

bool is_function_key_name(std::string_view name)
{
    if (name.size() < 2 || name.front() != 'f') {
        return false;
    }
    for (char c : name.substr(1)) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string lower_trimmed(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) {
        ++begin;
    }
    while (end > begin && is_blank(text[end - 1])) {
        --end;
    }
    std::string out(text.substr(begin, end - begin));
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

std::string normalize_key(std::string_view name)
{
    std::string key = lower_trimmed(name);
    if (key.empty()) {
        return key;
    }
    for (const auto& alias : KEY_ALIASES) {
        if (key == alias.spelling) {
            return std::string(alias.name);
        }
    }
    return key;
}

std::string normalize_trigger_modifier(std::string_view value)
{
    std::string mod = lower_trimmed(value);
    if (mod == "control" || mod == "컨트롤") {
        mod = "ctrl";
    } else if (mod == "알트" || mod == "option") {
        mod = "alt";
    }
    if (mod == "ctrl" || mod == "alt") {
        return mod;
    }
    return {};
}

std::string display_trigger_key(std::string_view name)
{
    const std::string key = normalize_key(name);
    if (key.empty()) {
        return {};
    }
    if (key.starts_with("num ")) {
        if (key == "num enter") {
            return "Num Enter";
        }
        const std::string_view rest = std::string_view(key).substr(4);
        return "Num " + (rest.size() > 1 ? ascii_upper(rest) : std::string(rest));
    }
    for (const auto& fixed : FIXED_LABELS) {
        if (key == fixed.name) {
            return std::string(fixed.label);
        }
    }
    if (is_single_character(key) || is_function_key_name(key)) {
        return ascii_upper(key);
    }
    return key;
}

std::string display_trigger_with_modifier(std::string_view key_name, std::string_view modifier)
{
    std::string label = display_trigger_key(key_name);
    const std::string mod = normalize_trigger_modifier(modifier);
    if (label.empty() || mod.empty()) {
        return label;
    }
    return ascii_upper(mod) + "+" + label;
}

} // namespace qs::model
