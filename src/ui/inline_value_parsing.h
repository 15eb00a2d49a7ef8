#pragma once

#include <optional>
#include <string_view>

namespace qs::ui {

// What the editor's text fields accept. Every number is a finite decimal (an exponent allowed),
// and a result beyond the action record's 32-bit integers is refused, never wrapped or clamped
// to the limit: the field then keeps its old value.

// A finite decimal number: optional sign, digits with an optional point, optional exponent.
std::optional<double> parse_decimal(std::string_view text);

// The standard delay field: "120", " 120ms ", "1e2" → 120. Rounded to the nearest integer (ties
// to even), at least 0.
std::optional<int> parse_standard_delay(std::string_view text);

// The delay node's field; `seconds` is the unit chosen when the editor opened ("1.5" → 1500
// for seconds). Every "ms" and "초" is ignored. Rounded (ties to even), at least 0.
std::optional<int> parse_delay_field(std::string_view text, bool seconds);

// One coordinate field ("x = -15,", "y=200.9"): the last number, truncated toward zero.
std::optional<int> parse_coordinate_field(std::string_view text);

} // namespace qs::ui
