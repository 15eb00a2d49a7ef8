#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qs::device {

// Characters of the stored payload per "CFGDATA|" line.
inline constexpr std::size_t CONFIG_CHUNK_CHARS = 180;

// What the board stores: the macro file's object without "active_profile_id" (which profile is
// active is a matter of each PC). Anything that is not an object is stored as it is.
nlohmann::ordered_json device_config_content(const nlohmann::ordered_json& raw);

// SHA-256 (64 lower-case hex digits) of the content with every object's keys sorted, so two
// configurations that differ only in key order or active profile compare equal.
std::string device_config_fingerprint(const nlohmann::ordered_json& raw);

// Compact JSON of `raw` (keys in their order, non-ASCII written as itself) in standard Base64.
// Fails only for text that is not valid UTF-8.
std::optional<std::string> encode_config_payload(const nlohmann::ordered_json& raw,
                                                 std::string* error = nullptr);

// Lenient Base64 (foreign characters dropped), then strict UTF-8 and JSON. Any failure answers
// nothing with the reason in `error`.
std::optional<nlohmann::ordered_json> decode_config_payload(const std::string& payload,
                                                            std::string* error = nullptr);

// Consecutive slices of the payload, CONFIG_CHUNK_CHARS each, the last one shorter.
std::vector<std::string> split_config_chunks(const std::string& payload);

} // namespace qs::device
