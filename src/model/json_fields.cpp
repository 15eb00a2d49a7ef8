#include "model/json_fields.h"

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

} // namespace

std::string describe_json_value(const nlohmann::ordered_json& value)
{
    constexpr std::size_t LIMIT = 40;
    std::string text = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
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

bool read_int_field(const nlohmann::ordered_json& object, std::string_view key, int& out,
                    std::string& error)
{
    const auto* value = find_field(object, key);
    if (value == nullptr) {
        return true;
    }
    constexpr auto MIN = static_cast<double>(std::numeric_limits<int>::min());
    constexpr auto MAX = static_cast<double>(std::numeric_limits<int>::max());
    if (value->is_number_integer() || value->is_number_unsigned()) {
        // Compare as double: every int fits exactly, and huge values are rejected either way.
        const double as_double = value->is_number_unsigned()
                                     ? static_cast<double>(value->get<std::uint64_t>())
                                     : static_cast<double>(value->get<std::int64_t>());
        if (as_double >= MIN && as_double <= MAX) {
            out = static_cast<int>(value->get<std::int64_t>());
            return true;
        }
    } else if (value->is_number_float()) {
        // Hand-edited files sometimes say 100.0; a whole number means the same thing.
        const double d = value->get<double>();
        if (std::isfinite(d) && std::floor(d) == d && d >= MIN && d <= MAX) {
            out = static_cast<int>(d);
            return true;
        }
    }
    error = wrong_type(key, "a whole number", *value);
    return false;
}

bool read_bool_field(const nlohmann::ordered_json& object, std::string_view key, bool& out,
                     std::string& error)
{
    const auto* value = find_field(object, key);
    if (value == nullptr) {
        return true;
    }
    if (!value->is_boolean()) {
        error = wrong_type(key, "true or false", *value);
        return false;
    }
    out = value->get<bool>();
    return true;
}

} // namespace qs::model
