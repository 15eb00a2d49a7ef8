// Version strings as the update check reads them from the server's manifest: the input is split
// at its first newline into two versions, which must compare as a total order does.

#include "update/update_version.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto newline = text.find('\n');
    const std::string_view a = text.substr(0, newline);
    const std::string_view b =
        newline == std::string_view::npos ? std::string_view("1.0.2") : text.substr(newline + 1);

    const auto parsed = qs::update::parse_version_text(a);
    if (parsed.numbers.empty()) {
        __builtin_trap(); // every version has at least one number
    }
    if (qs::update::compare_versions(a, a) != std::strong_ordering::equal) {
        __builtin_trap(); // a version equals itself
    }
    const auto ab = qs::update::compare_versions(a, b);
    const auto ba = qs::update::compare_versions(b, a);
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) {
        __builtin_trap(); // a is older than b exactly when b is newer than a
    }
    if (qs::update::is_newer_version(a, b) != (ab > 0)) {
        __builtin_trap();
    }
    if (!parsed.pre_release.empty()) {
        // A pre-release never ranks at or above its own release.
        std::string release;
        for (const auto number : parsed.numbers) {
            release += (release.empty() ? "" : ".") + std::to_string(number);
        }
        if (qs::update::compare_versions(a, release) != std::strong_ordering::less) {
            __builtin_trap();
        }
    }
    return 0;
}
