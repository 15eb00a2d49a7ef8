#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qs::model {

// Typed reads of one stored field. A missing key or a null keeps the caller's default; a value
// of another type answers false and names the field in `error`, so the caller can leave the
// whole entry out instead of guessing what a wrong value meant.
bool read_text_field(const nlohmann::ordered_json& object, std::string_view key, std::string& out,
                     std::string& error);
bool read_int_field(const nlohmann::ordered_json& object, std::string_view key, int& out,
                    std::string& error);
bool read_bool_field(const nlohmann::ordered_json& object, std::string_view key, bool& out,
                     std::string& error);

// Short, single-line rendering of a stored value for messages ("\"100\"", "[…]").
std::string describe_json_value(const nlohmann::ordered_json& value);

} // namespace qs::model
