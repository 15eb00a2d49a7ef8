#include "update/update_manifest.h"

#include "model/json_reader.h"

#include <algorithm>

namespace qs::update {

namespace {

std::string trimmed_text(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return {};
    }
    std::string_view text = it->get_ref<const std::string&>();
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

} // namespace

std::optional<UpdateManifest> parse_update_manifest(std::string_view body, std::string& error)
{
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }
    const auto parsed = model::parse_json_bounded(body);
    if (!parsed || !parsed->is_object()) {
        error = MANIFEST_NOT_OBJECT_TEXT;
        return std::nullopt;
    }
    UpdateManifest manifest;
    manifest.version = trimmed_text(*parsed, "version");
    const auto first_digit = manifest.version.find_first_not_of("vV");
    manifest.version.erase(0, std::min(first_digit, manifest.version.size()));
    manifest.url = trimmed_text(*parsed, "url");
    if (manifest.version.empty() || manifest.url.empty()) {
        error = MANIFEST_MISSING_FIELDS_TEXT;
        return std::nullopt;
    }
    manifest.sha256 = trimmed_text(*parsed, "sha256");
    std::transform(manifest.sha256.begin(), manifest.sha256.end(), manifest.sha256.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    const bool hex = std::all_of(manifest.sha256.begin(), manifest.sha256.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (manifest.sha256.size() != 64 || !hex) {
        error = MANIFEST_BAD_DIGEST_TEXT;
        return std::nullopt;
    }
    manifest.notes = trimmed_text(*parsed, "notes");
    return manifest;
}

} // namespace qs::update
