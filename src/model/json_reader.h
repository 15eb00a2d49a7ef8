#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs::model {

// Deepest nesting of arrays and objects a stored file may have. The data files nest five levels
// (file, list, macro, track, action, coordinate note); anything far deeper is not ours, and
// every later walk over a parsed value (copy, compare, write) recurses once per level.
inline constexpr int JSON_NESTING_LIMIT = 64;

// Largest data file read at all. The biggest real libraries are a few hundred kilobytes; a file
// far above this is refused (and left where it is) rather than allowed to exhaust memory.
inline constexpr std::uintmax_t JSON_FILE_SIZE_LIMIT = 32u * 1024u * 1024u;

// How deep arrays and objects nest in `text`, counted up to `stop_at` (reading stops there).
// Brackets inside strings do not count. For text that is not valid JSON the answer is only an
// estimate; the parser rejects such text anyway.
int json_nesting_depth(std::string_view text, int stop_at = JSON_NESTING_LIMIT + 1);

// Whether a parsed value nests arrays and objects deeper than `limit`. Walks without recursion,
// so it is safe on a value built elsewhere, however deep.
bool json_nested_deeper_than(const nlohmann::ordered_json& value, int limit = JSON_NESTING_LIMIT);

// Parses `text` (no byte-order mark) as JSON nested at most JSON_NESTING_LIMIT deep. Nothing,
// with a one-line reason in `error`, when it does not parse, nests deeper, or cannot be held in
// memory. Never throws.
std::optional<nlohmann::ordered_json> parse_json_bounded(std::string_view text,
                                                         std::string* error = nullptr);

} // namespace qs::model
