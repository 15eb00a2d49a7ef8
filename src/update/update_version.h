#pragma once

#include "model/app_version.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qs::update {

using model::APP_VERSION;
// "Quillstream/" followed by APP_VERSION.
inline constexpr const char* UPDATE_USER_AGENT = "Quillstream/1.0.2";
static_assert(std::string_view(UPDATE_USER_AGENT).substr(12) == std::string_view(APP_VERSION));
inline constexpr int UPDATE_CHECK_TIMEOUT_SECONDS = 6;
inline constexpr int UPDATE_DOWNLOAD_TIMEOUT_SECONDS = 90;

// A version as the integer sequence it compares by: trimmed, leading "v"/"V" removed, split at
// "."; each part is the number its decimal digits alone form ("2-beta" is 2, a part without
// digits 0; a number too large to hold stays at the largest value). Empty text is (0).
std::vector<std::uint64_t> parse_version(std::string_view value);

// Element by element; a sequence that is a prefix of a longer one is the smaller.
bool is_newer_version(std::string_view offered, std::string_view current);

} // namespace qs::update
