#include "update/update_version.h"

#include <algorithm>
#include <limits>

namespace qs::update {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

std::vector<std::uint64_t> parse_version(std::string_view value)
{
    while (!value.empty() && is_space(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && is_space(value.back())) {
        value.remove_suffix(1);
    }
    while (!value.empty() && (value.front() == 'v' || value.front() == 'V')) {
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return {0};
    }
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> parts;
    std::uint64_t part = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || value[i] == '.') {
            parts.push_back(part);
            part = 0;
            continue;
        }
        const char c = value[i];
        if (c >= '0' && c <= '9') {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            part = part > (MAX - digit) / 10 ? MAX : part * 10 + digit;
        }
    }
    return parts;
}

bool is_newer_version(std::string_view offered, std::string_view current)
{
    const auto a = parse_version(offered);
    const auto b = parse_version(current);
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

} // namespace qs::update
