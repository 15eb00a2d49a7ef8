#include "update/update_version.h"

#include <algorithm>
#include <limits>

namespace qs::update {

namespace {

constexpr std::uint64_t MAX_NUMBER = std::numeric_limits<std::uint64_t>::max();

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Reads the decimal digits at `i`, saturating instead of wrapping: a wrapped number would make a
// newer version look older.
std::uint64_t read_number(std::string_view text, std::size_t& i)
{
    std::uint64_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        value = value > (MAX_NUMBER - digit) / 10 ? MAX_NUMBER : value * 10 + digit;
    }
    return value;
}

// Tags compare run by run: digits as numbers, anything else as lower-case text; a number ranks
// below text, and a tag that is a prefix of a longer one is the smaller.
std::strong_ordering compare_tags(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = is_digit(a[i]);
        const bool db = is_digit(b[j]);
        if (da != db) {
            return da ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        if (da) {
            const std::uint64_t x = read_number(a, i);
            const std::uint64_t y = read_number(b, j);
            if (x != y) {
                return x <=> y;
            }
            continue;
        }
        while (i < a.size() && j < b.size() && !is_digit(a[i]) && !is_digit(b[j])) {
            const char x = lower(a[i]);
            const char y = lower(b[j]);
            if (x != y) {
                return static_cast<unsigned char>(x) <=> static_cast<unsigned char>(y);
            }
            ++i;
            ++j;
        }
        const bool end_a = i == a.size() || is_digit(a[i]);
        const bool end_b = j == b.size() || is_digit(b[j]);
        if (end_a != end_b) {
            // One text run goes on where the other stops: the shorter text is the smaller.
            return end_a ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    return (a.size() - i == 0 ? 0 : 1) <=> (b.size() - j == 0 ? 0 : 1);
}

} // namespace

Version parse_version_text(std::string_view value)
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
    Version version;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        version.numbers.push_back(read_number(value, i));
        if (i == value.size()) {
            break;
        }
        if (value[i] == '.') {
            ++i;
            continue;
        }
        if (i == start) {
            // A part without leading digits ("x" of "1.x.2") counts as 0; what comes after its
            // next dot still counts.
            const auto dot = value.find('.', i);
            if (dot == std::string_view::npos) {
                break;
            }
            i = dot + 1;
            continue;
        }
        version.pre_release = std::string(value.substr(i));
        break;
    }
    return version;
}

std::vector<std::uint64_t> parse_version(std::string_view value)
{
    return parse_version_text(value).numbers;
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b)
{
    const Version x = parse_version_text(a);
    const Version y = parse_version_text(b);
    if (x.numbers != y.numbers) {
        return std::lexicographical_compare(x.numbers.begin(), x.numbers.end(), y.numbers.begin(),
                                            y.numbers.end())
                   ? std::strong_ordering::less
                   : std::strong_ordering::greater;
    }
    if (x.pre_release.empty() || y.pre_release.empty()) {
        // A release ranks above its pre-releases.
        return x.pre_release.empty() <=> y.pre_release.empty();
    }
    return compare_tags(x.pre_release, y.pre_release);
}

bool is_newer_version(std::string_view offered, std::string_view current)
{
    return compare_versions(offered, current) == std::strong_ordering::greater;
}

} // namespace qs::update
