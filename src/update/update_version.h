#pragma once

#include "model/app_version.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qs::update {

using model::APP_VERSION;
// "Quillstream/" followed by APP_VERSION.
inline constexpr const char* UPDATE_USER_AGENT = "Quillstream/1.0.2";
static_assert(std::string_view(UPDATE_USER_AGENT).substr(12) == std::string_view(APP_VERSION));
inline constexpr int UPDATE_CHECK_TIMEOUT_SECONDS = 6;
inline constexpr int UPDATE_DOWNLOAD_TIMEOUT_SECONDS = 90;

// A version as it compares: its release numbers and the pre-release tag that may follow them.
struct Version {
    // Trimmed, leading "v"/"V" removed, split at "."; each part is the number formed by its
    // leading decimal digits (0 when it starts with none; a number too large to hold stays at
    // the largest value). Empty text is (0).
    std::vector<std::uint64_t> numbers;
    // Everything after the digits of the first part that goes on past them ("-rc1" of
    // "1.0.3-rc1", "-2" of "2024.01.15-2"); the parts after it belong to the tag too. Empty for
    // a release.
    std::string pre_release;
};

Version parse_version_text(std::string_view value);

// The release numbers of `value` alone (see Version::numbers).
std::vector<std::uint64_t> parse_version(std::string_view value);

// Release numbers element by element, a sequence that is a prefix of a longer one being the
// smaller; with equal numbers a pre-release ranks below its release, and two pre-releases
// compare by their tags' runs of digits (as numbers) and other characters (case-insensitive
// text), a number ranking below text: 1.0.3-rc1 < 1.0.3-rc2 < 1.0.3-rc10 < 1.0.3 < 1.0.4.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

bool is_newer_version(std::string_view offered, std::string_view current);

} // namespace qs::update
