#include "ui/inline_value_parsing.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qs::ui {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string remove_all(std::string text, std::string_view word)
{
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
        text.erase(at, word.size());
    }
    return text;
}

std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

constexpr double INT_MIN_D = static_cast<double>(std::numeric_limits<int>::min());
constexpr double INT_MAX_D = static_cast<double>(std::numeric_limits<int>::max());

// Nearest integer, ties to even, at least 0; nothing beyond the int range.
std::optional<int> round_non_negative(double value)
{
    const double rounded = std::nearbyint(value); // the default mode rounds ties to even
    if (rounded > INT_MAX_D) {
        return std::nullopt;
    }
    return rounded < 0 ? 0 : static_cast<int>(rounded);
}

} // namespace

std::optional<double> parse_decimal(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    // Only digits, one point, a sign at the start or after the exponent mark: from_chars alone
    // would also read "inf", "nan" and a prefix of the text.
    bool digit = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' || c == 'e' || c == 'E') {
        } else if ((c == '-' || c == '+') && (i == 0 || text[i - 1] == 'e' || text[i - 1] == 'E')) {
        } else {
            return std::nullopt;
        }
    }
    if (!digit) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [after, error] =
        std::from_chars(text.data(), end, value, std::chars_format::general);
    if (error != std::errc{} || after != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> parse_standard_delay(std::string_view text)
{
    const std::string cleaned = remove_all(lower_ascii(trimmed(text)), "ms");
    const auto value = parse_decimal(cleaned);
    if (!value) {
        return std::nullopt;
    }
    return round_non_negative(*value);
}

std::optional<int> parse_delay_field(std::string_view text, bool seconds)
{
    std::string cleaned = remove_all(std::string(trimmed(text)), "ms");
    cleaned = remove_all(std::move(cleaned), "초");
    const auto value = parse_decimal(cleaned);
    if (!value) {
        return std::nullopt;
    }
    return round_non_negative(seconds ? *value * 1000.0 : *value);
}

std::optional<int> parse_coordinate_field(std::string_view text)
{
    std::string spaced = lower_ascii(text);
    for (char& c : spaced) {
        if (c == 'x' || c == 'y' || c == '=' || c == ',') {
            c = ' ';
        }
    }
    std::string_view rest = spaced;
    std::string_view last;
    while (true) {
        rest = trimmed(rest);
        if (rest.empty()) {
            break;
        }
        std::size_t end = 0;
        while (end < rest.size() && !is_blank(rest[end])) {
            ++end;
        }
        last = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    if (last.empty()) {
        return std::nullopt;
    }
    const auto value = parse_decimal(last);
    if (!value) {
        return std::nullopt;
    }
    const double truncated = std::trunc(*value);
    if (truncated < INT_MIN_D || truncated > INT_MAX_D) {
        return std::nullopt;
    }
    return static_cast<int>(truncated);
}

} // namespace qs::ui
