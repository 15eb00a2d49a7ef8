#include "model/json_fields.h"

#include "model/json_truth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qs::model {

namespace {

const nlohmann::ordered_json* find_field(const nlohmann::ordered_json& object, std::string_view key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

std::string wrong_type(std::string_view key, std::string_view wanted,
                       const nlohmann::ordered_json& value)
{
    return "\"" + std::string(key) + "\" is " + describe_json_value(value) + ", not " +
           std::string(wanted);
}

bool in_int_range(double d)
{
    constexpr auto MIN = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto MAX = static_cast<double>(std::numeric_limits<int>::max());
    return std::isfinite(d) && std::floor(d) == d && d >= MIN && d <= MAX;
}

// A whole number written as text: optional blanks around an optional sign and digits, or a
// decimal form with nothing after the point but zeros ("50", " 50 ", "-3", "100.0").
std::optional<int> whole_number_in_text(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 32) {
        return std::nullopt;
    }
    int whole = 0;
    const char* end = text.data() + text.size();
    const auto [after_int, int_error] = std::from_chars(text.data(), end, whole);
    if (int_error == std::errc{} && after_int == end) {
        return whole;
    }
    double d = 0;
    const auto [after_double, double_error] =
        std::from_chars(text.data(), end, d, std::chars_format::fixed);
    if (double_error == std::errc{} && after_double == end && in_int_range(d)) {
        return static_cast<int>(d);
    }
    return std::nullopt;
}

} // namespace

std::string describe_json_value(const nlohmann::ordered_json& value)
{
    // Never renders a whole value: a list or object is only named and a long text only begun,
    // so a message costs the same for a huge or deeply nested value as for a small one.
    constexpr std::size_t LIMIT = 40;
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::array:
        return value.empty() ? "[]" : "[...]";
    case nlohmann::ordered_json::value_t::object:
        return value.empty() ? "{}" : "{...}";
    case nlohmann::ordered_json::value_t::binary:
        return "binary data";
    case nlohmann::ordered_json::value_t::discarded:
        return "nothing";
    default:
        break;
    }
    std::string text;
    if (value.is_string() && value.get_ref<const std::string&>().size() > LIMIT) {
        const nlohmann::ordered_json start = value.get_ref<const std::string&>().substr(0, LIMIT);
        text = start.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } else {
        text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    if (text.size() > LIMIT) {
        // Cut on a character boundary so the message stays valid UTF-8.
        std::size_t cut = LIMIT;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
        text += "...";
    }
    return text;
}

bool read_text_field(const nlohmann::ordered_json& object, std::string_view key, std::string& out,
                     std::string& error)
{
    const auto* value = find_field(object, key);
    if (value == nullptr) {
        return true;
    }
    if (!value->is_string()) {
        error = wrong_type(key, "text", *value);
        return false;
    }
    out = value->get<std::string>();
    return true;
}

void read_display_text_field(const nlohmann::ordered_json& object, std::string_view key,
                             std::string& out)
{
    const auto* value = find_field(object, key);
    if (value == nullptr) {
        return;
    }
    out = value->is_string()
              ? value->get<std::string>()
              : value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool read_int_field(const nlohmann::ordered_json& object, std::string_view key, int& out,
                    std::string& error)
{
    const auto* value = find_field(object, key);
    if (value == nullptr) {
        return true;
    }
    if (value->is_number_integer() || value->is_number_unsigned()) {
        // Compare as double: every int fits exactly, and huge values are rejected either way.
        const double as_double = value->is_number_unsigned()
                                     ? static_cast<double>(value->get<std::uint64_t>())
                                     : static_cast<double>(value->get<std::int64_t>());
        if (in_int_range(as_double)) {
            out = static_cast<int>(value->get<std::int64_t>());
            return true;
        }
    } else if (value->is_number_float()) {
        // Hand-edited files sometimes say 100.0; a whole number means the same thing.
        const double d = value->get<double>();
        if (in_int_range(d)) {
            out = static_cast<int>(d);
            return true;
        }
    } else if (value->is_string()) {
        // So does a number written as text ("50").
        if (const auto number = whole_number_in_text(value->get_ref<const std::string&>())) {
            out = *number;
            return true;
        }
    }
    error = wrong_type(key, "a whole number", *value);
    return false;
}

void read_bool_field(const nlohmann::ordered_json& object, std::string_view key, bool& out)
{
    const auto* value = find_field(object, key);
    if (value != nullptr) {
        out = json_truth(*value);
    }
}

} // namespace qs::model
