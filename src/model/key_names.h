#pragma once

#include <string>
#include <string_view>

namespace qs::model {

// Every key, mouse trigger and modifier is named by one lower-case text ("a", "page up",
// "num 5", "ctrl", "mouse left", "wheel up"). All key comparisons in the program compare these
// names, so anything that reads a name from outside passes it through normalize_key first.
std::string normalize_key(std::string_view name);

// "ctrl", "alt" or "" (anything unrecognised means "no modifier").
std::string normalize_trigger_modifier(std::string_view value);

// The label shown on keys, in menus and in the information panel ("A", "F11", "Num 5", "좌클").
std::string display_trigger_key(std::string_view name);

// "CTRL+A" when both the label and the modifier are present, otherwise the label alone.
std::string display_trigger_with_modifier(std::string_view key_name, std::string_view modifier);

// ASCII-only lower-casing and blank trimming; multi-byte UTF-8 (Hangul) passes untouched.
std::string lower_trimmed(std::string_view text);

} // namespace qs::model
