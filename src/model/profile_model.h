#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::model {

inline constexpr std::string_view DEFAULT_PROFILE_ID = "default";
inline constexpr std::string_view DEFAULT_PROFILE_NAME = "기본";
// Name given to a stored profile that has none.
inline constexpr std::string_view UNNAMED_PROFILE_NAME = "프로필";

// One profile: which key runs which macro. The profile list's order is meaningful (the first
// twelve are reached with Win+F1 … Win+F12).
struct ProfileModel {
    std::string id;
    std::string name;
    // Key name → macro id, in the order the user made them (kept so that files round-trip).
    // Keys are always normalised and appear at most once; use the members below to change them.
    std::vector<std::pair<std::string, std::string>> mappings;

    // The macro id mapped to `key` (any spelling), or nullptr.
    const std::string* mapped_macro_id(std::string_view key) const;
    // Maps `key` (normalised here) to `macro_id`, replacing an earlier mapping of the same key in
    // its place. An empty key or id is not a mapping and is ignored; answers whether it was set.
    bool set_mapping(std::string_view key, std::string macro_id);
    // Answers whether a mapping was removed.
    bool remove_mapping(std::string_view key);

    nlohmann::ordered_json to_dict() const;

    // Reads a stored profile: an empty id becomes a fresh UUID, an empty name "프로필"; mapping
    // keys are normalised, entries with an empty key or id are dropped and a later duplicate
    // wins. Answers nothing, with the reason in `error`, when the entry is not an object or its
    // id or name is not text. Mappings whose value is not text are dropped and described in
    // `dropped`, as are keys other than "id", "name" and "mappings".
    static std::optional<ProfileModel> from_dict(const nlohmann::ordered_json& data,
                                                 std::string* error = nullptr,
                                                 std::vector<std::string>* dropped = nullptr);

    bool operator==(const ProfileModel&) const = default;
};

// The built-in profile list: one profile "default" named "기본" with no mappings.
std::vector<ProfileModel> default_profiles();

} // namespace qs::model
