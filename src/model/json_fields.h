#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace qs::model {

// Typed reads of one stored field. A missing key or a null keeps the caller's default.
//
// Where a wrong value changes what a macro does (a key name, an action type), it answers false
// and names the field in `error`, so the caller can leave the entry out instead of guessing.
// Where the meaning is plain, the value is taken: a whole number may be written as text ("50"),
// a flag takes the truth value the files have always been read with (false, 0, "", null, empty
// lists and objects are false), and a display text that is not text keeps its JSON form.
bool read_text_field(const nlohmann::ordered_json& object, std::string_view key, std::string& out,
                     std::string& error);
void read_display_text_field(const nlohmann::ordered_json& object, std::string_view key,
                             std::string& out);
bool read_int_field(const nlohmann::ordered_json& object, std::string_view key, int& out,
                    std::string& error);
void read_bool_field(const nlohmann::ordered_json& object, std::string_view key, bool& out);

// Short, single-line rendering of a stored value for messages ("\"100\"", "[...]"); lists and
// objects are named, never rendered.
std::string describe_json_value(const nlohmann::ordered_json& value);

} // namespace qs::model
