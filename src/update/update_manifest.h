#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qs::update {

// What the update server offers, normalised.
struct UpdateManifest {
    std::string version; // trimmed, leading "v"/"V" removed
    std::string url;     // trimmed
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::string notes;   // trimmed, may be empty

    bool operator==(const UpdateManifest&) const = default;
};

inline constexpr std::size_t UPDATE_MANIFEST_MAX_BYTES = 262144;

inline constexpr const char* MANIFEST_NOT_OBJECT_TEXT = "업데이트 정보 형식이 올바르지 않습니다.";
inline constexpr const char* MANIFEST_MISSING_FIELDS_TEXT =
    "업데이트 정보에 version 또는 url이 없습니다.";
inline constexpr const char* MANIFEST_BAD_DIGEST_TEXT = "업데이트 SHA-256 값이 올바르지 않습니다.";

// Reads a manifest body (UTF-8, an optional byte-order mark). Nothing, with the user's message
// in `error`, when it is not a JSON object, lacks "version" or "url", or its "sha256" is not 64
// hexadecimal digits. Values that are not texts count as missing.
std::optional<UpdateManifest> parse_update_manifest(std::string_view body, std::string& error);

} // namespace qs::update
