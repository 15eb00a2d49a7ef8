#pragma once

#include <nlohmann/json.hpp>

namespace qs::model {

// The truth value the stored files have always been read with: false, 0, "", null and empty
// arrays or objects are false, everything else is true (so the text "false" is true).
inline bool json_truth(const nlohmann::ordered_json& value)
{
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
        return false;
    case nlohmann::ordered_json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_float:
        return value.get<double>() != 0.0;
    case nlohmann::ordered_json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object:
    case nlohmann::ordered_json::value_t::binary:
        return !value.empty();
    case nlohmann::ordered_json::value_t::discarded:
        return false;
    }
    return false;
}

} // namespace qs::model
