// The update server's manifest as the update check reads it (JSON, an optional byte-order mark).

#include "update/update_manifest.h"
#include "update/update_version.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool trimmed(const std::string& text)
{
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    return text.empty() || (!space(text.front()) && !space(text.back()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto manifest = qs::update::parse_update_manifest(body, error);
    if (!manifest) {
        if (error.empty()) {
            __builtin_trap(); // a refused manifest must say why
        }
        return 0;
    }
    const bool hex = std::all_of(manifest->sha256.begin(), manifest->sha256.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (manifest->sha256.size() != 64 || !hex) {
        __builtin_trap(); // the digest is compared as 64 lower-case hexadecimal digits
    }
    if (manifest->version.empty() || manifest->url.empty() || manifest->version.front() == 'v' ||
        manifest->version.front() == 'V') {
        __builtin_trap();
    }
    if (!trimmed(manifest->version) || !trimmed(manifest->url) || !trimmed(manifest->notes)) {
        __builtin_trap();
    }
    // Whatever it offers can be weighed against the running version.
    (void)qs::update::is_newer_version(manifest->version, qs::update::APP_VERSION);
    return 0;
}
