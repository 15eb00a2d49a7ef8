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
    // Program names whose window in front makes this profile active ("game.exe"; on Linux the
    // process name or a WM_CLASS string), in the user's spelling. Compared without regard to
    // case; a name belongs to one profile of a list only. Empty: the profile follows no program.
    std::vector<std::string> apps{};

    // The macro id mapped to `key` (any spelling), or nullptr.
    const std::string* mapped_macro_id(std::string_view key) const;
    // Maps `key` (normalised here) to `macro_id`, replacing an earlier mapping of the same key in
    // its place. An empty key or id is not a mapping and is ignored; answers whether it was set.
    bool set_mapping(std::string_view key, std::string macro_id);
    // Answers whether a mapping was removed.
    bool remove_mapping(std::string_view key);

    // Whether `app` (any case) is one of `apps`.
    bool has_app(std::string_view app) const;
    // Adds `app` (surrounding blanks trimmed) unless it is empty or listed already; answers
    // whether it was added. Whether another profile names it is the caller's question
    // (profile_for_app).
    bool add_app(std::string_view app);
    // Answers whether a name (any case) was removed.
    bool remove_app(std::string_view app);

    // "apps" is written only when the list holds a name, so a file of a user who never links a
    // program stays as an older program wrote it.
    nlohmann::ordered_json to_dict() const;

    // Reads a stored profile: an empty id becomes a fresh UUID, an empty name "프로필"; mapping
    // keys are normalised, entries with an empty key or id are dropped and a later duplicate
    // wins. Answers nothing, with the reason in `error`, when the entry is not an object or its
    // id or name is not text. Mappings whose value is not text are dropped and described in
    // `dropped`, as are keys other than "id", "name", "mappings" and "apps". Program names that
    // are not text, empty or repeated (any case) are dropped and described too.
    static std::optional<ProfileModel> from_dict(const nlohmann::ordered_json& data,
                                                 std::string* error = nullptr,
                                                 std::vector<std::string>* dropped = nullptr);

    bool operator==(const ProfileModel&) const = default;
};

// A program name as compared: blanks around it trimmed, ASCII letters in lower case. (Windows
// compares file names without regard to case; the names people link are ASCII in practice, and
// other letters are left as written rather than folded by a guess at the locale.)
std::string app_name_key(std::string_view app);

// The profile of `profiles` that names `app`, or nullptr. A well-formed list has at most one.
const ProfileModel* profile_for_app(const std::vector<ProfileModel>& profiles,
                                    std::string_view app);

// Makes every program name belong to one profile only: a name a later profile repeats is
// removed from it, and one line per removal ("profile 2 \"게임\": program \"a.exe\" is
// linked to \"기본\" already; dropped") goes to `warnings`.
void drop_repeated_apps(std::vector<ProfileModel>& profiles, std::vector<std::string>* warnings);

// The built-in profile list: one profile "default" named "기본" with no mappings.
std::vector<ProfileModel> default_profiles();

} // namespace qs::model
