#include "model/json_reader.h"

#include <new>
#include <utility>
#include <vector>

namespace qs::model {

int json_nesting_depth(std::string_view text, int stop_at)
{
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest >= stop_at) {
                    return deepest;
                }
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return deepest;
}

bool json_nested_deeper_than(const nlohmann::ordered_json& value, int limit)
{
    std::vector<std::pair<const nlohmann::ordered_json*, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) {
            continue;
        }
        if (depth + 1 > limit) {
            return true;
        }
        for (const auto& child : *node) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return false;
}

std::optional<nlohmann::ordered_json> parse_json_bounded(std::string_view text, std::string* error)
{
    const auto fail = [&](std::string why) -> std::optional<nlohmann::ordered_json> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    // The parse itself keeps its own stack, but the value it builds is copied, compared and
    // written by recursion: refuse the depth before a value exists.
    if (json_nesting_depth(text) > JSON_NESTING_LIMIT) {
        return fail("nested more than " + std::to_string(JSON_NESTING_LIMIT) + " levels deep");
    }
    try {
        return nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::ordered_json::exception& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        return fail("too large to hold in memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace qs::model
