#include "device/device_config.h"

#include "device/base64.h"
#include "device/reply_text.h"
#include "device/sha256.h"
#include "model/json_reader.h"

namespace qs::device {

nlohmann::ordered_json device_config_content(const nlohmann::ordered_json& raw)
{
    if (!raw.is_object()) {
        return raw;
    }
    nlohmann::ordered_json content = raw;
    content.erase("active_profile_id");
    return content;
}

std::string device_config_fingerprint(const nlohmann::ordered_json& raw)
{
    // nlohmann::json keeps objects in a std::map, so going through it sorts every level's keys
    // by byte order, which for UTF-8 is code point order.
    const auto replace = nlohmann::ordered_json::error_handler_t::replace;
    const std::string ordered = device_config_content(raw).dump(-1, ' ', false, replace);
    const nlohmann::json sorted = nlohmann::json::parse(ordered, nullptr, false);
    return Sha256::hex(sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<std::string> encode_config_payload(const nlohmann::ordered_json& raw,
                                                 std::string* error)
{
    try {
        return base64_encode(raw.dump());
    } catch (const nlohmann::json::exception& e) {
        if (error != nullptr) {
            *error = std::string("configuration cannot be encoded: ") + e.what();
        }
        return std::nullopt;
    }
}

std::optional<nlohmann::ordered_json> decode_config_payload(const std::string& payload,
                                                            std::string* error)
{
    std::string bytes;
    std::string why;
    if (!base64_decode(payload, bytes, &why)) {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    }
    if (!is_valid_utf8(bytes)) {
        if (error != nullptr) {
            *error = "stored configuration is not valid UTF-8";
        }
        return std::nullopt;
    }
    // The same bounded reader as the macro file: the board's content becomes the macro file.
    std::string parse_error;
    auto parsed = model::parse_json_bounded(bytes, &parse_error);
    if (!parsed && error != nullptr) {
        *error = "stored configuration is not valid JSON: " + parse_error;
    }
    return parsed;
}

std::vector<std::string> split_config_chunks(const std::string& payload)
{
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < payload.size(); at += CONFIG_CHUNK_CHARS) {
        chunks.push_back(payload.substr(at, CONFIG_CHUNK_CHARS));
    }
    return chunks;
}

} // namespace qs::device
