/*
 * Keeps a profile's key mappings and linked programs, and converts profiles to and from JSON. Keys
 * go through normalize_key and program names through app_name_key before they are compared, so
 * different spellings meet in one entry. Reading uses the same set_mapping and add_app as any
 * other caller, so loaded profiles follow the same rules. add_app sees just its own profile; that
 * a program belongs to one profile is settled by drop_repeated_apps over the whole list.
 */
#include "model/profile_model.h"

#include "model/json_fields.h"
#include "model/key_names.h"
#include "model/uuid.h"

#include <algorithm>

namespace qs::model {

// Stored keys are compared as they stand, so they must be normalised already, as set_mapping
// leaves them. The pointer leads into mappings and may dangle once they change.
const std::string* ProfileModel::mapped_macro_id(std::string_view key) const
{
    const std::string name = normalize_key(key);
    for (const auto& [mapped_key, macro_id] : mappings) {
        if (mapped_key == name) {
            return &macro_id;
        }
    }
    return nullptr;
}

// A key that is mapped already gets the new id in place and keeps its position, so a key appears
// once. An empty name or id changes nothing and gives false.
bool ProfileModel::set_mapping(std::string_view key, std::string macro_id)
{
    std::string name = normalize_key(key);
    if (name.empty() || macro_id.empty()) {
        return false;
    }
    for (auto& [mapped_key, mapped_id] : mappings) {
        if (mapped_key == name) {
            mapped_id = std::move(macro_id);
            return true;
        }
    }
    mappings.emplace_back(std::move(name), std::move(macro_id));
    return true;
}

bool ProfileModel::remove_mapping(std::string_view key)
{
    const std::string name = normalize_key(key);
    const auto it = std::find_if(mappings.begin(), mappings.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    if (it == mappings.end()) {
        return false;
    }
    mappings.erase(it);
    return true;
}

// Trims blanks and folds the ASCII letters by hand, so the result does not depend on the locale
// and the bytes of other UTF-8 characters pass unchanged. " Foo.EXE " gives "foo.exe", while "É"
// and "é" stay different.
std::string app_name_key(std::string_view app)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!app.empty() && blank(app.front())) {
        app.remove_prefix(1);
    }
    while (!app.empty() && blank(app.back())) {
        app.remove_suffix(1);
    }
    std::string key(app);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// Folds the listed names at each call, because apps keeps them as they were entered. A blank name
// matches nothing.
bool ProfileModel::has_app(std::string_view app) const
{
    const std::string key = app_name_key(app);
    return !key.empty() && std::any_of(apps.begin(), apps.end(), [&](const std::string& listed) {
        return app_name_key(listed) == key;
    });
}

// Stores the trimmed name with its case kept. After "Foo.exe", adding "foo.exe" gives false and
// the first spelling stays.
bool ProfileModel::add_app(std::string_view app)
{
    std::string_view trimmed = app;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!trimmed.empty() && blank(trimmed.front())) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && blank(trimmed.back())) {
        trimmed.remove_suffix(1);
    }
    if (trimmed.empty() || has_app(trimmed)) {
        return false;
    }
    apps.emplace_back(trimmed);
    return true;
}

bool ProfileModel::remove_app(std::string_view app)
{
    const std::string key = app_name_key(app);
    const auto it = std::find_if(apps.begin(), apps.end(), [&](const std::string& listed) {
        return app_name_key(listed) == key;
    });
    if (key.empty() || it == apps.end()) {
        return false;
    }
    apps.erase(it);
    return true;
}

// The first match in list order wins, the same order by which drop_repeated_apps picks the owner.
// The pointer leads into the caller's vector.
const ProfileModel* profile_for_app(const std::vector<ProfileModel>& profiles, std::string_view app)
{
    for (const auto& profile : profiles) {
        if (profile.has_app(app)) {
            return &profile;
        }
    }
    return nullptr;
}

// Checks each program against the earlier profiles, which are settled by then. With A linked to x,
// B to X and y, and C to y, B loses X and keeps y, and C then loses y to B. Repeats within one
// profile are left to add_app.
void drop_repeated_apps(std::vector<ProfileModel>& profiles, std::vector<std::string>* warnings)
{
    for (std::size_t i = 1; i < profiles.size(); ++i) {
        auto& apps = profiles[i].apps;
        for (auto it = apps.begin(); it != apps.end();) {
            const ProfileModel* owner = nullptr;
            for (std::size_t j = 0; j < i && owner == nullptr; ++j) {
                if (profiles[j].has_app(*it)) {
                    owner = &profiles[j];
                }
            }
            if (owner == nullptr) {
                ++it;
                continue;
            }
            if (warnings != nullptr) {
                warnings->push_back("profile " + std::to_string(i + 1) + " \"" + profiles[i].name +
                                    "\": program \"" + *it + "\" is linked to \"" + owner->name +
                                    "\" already; dropped");
            }
            // erase returns the element after the removed one, so the loop must not advance as
            // well. The warning is built first because it still reads the name.
            it = apps.erase(it);
        }
    }
}

nlohmann::ordered_json ProfileModel::to_dict() const
{
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [key, macro_id] : mappings) {
        map[key] = macro_id;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id;
    out["name"] = name;
    out["mappings"] = std::move(map);
    // Left out when empty; from_dict reads a missing list as no programs.
    if (!apps.empty()) {
        out["apps"] = apps;
    }
    return out;
}

// Two things reject the entry: not being an object, and an id that read_text_field refuses. A
// program or mapping of the wrong type is skipped, and described in dropped if the caller passed
// one.
std::optional<ProfileModel> ProfileModel::from_dict(const nlohmann::ordered_json& data,
                                                    std::string* error,
                                                    std::vector<std::string>* dropped)
{
    const auto fail = [&](std::string why) -> std::optional<ProfileModel> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    if (!data.is_object()) {
        return fail("entry is " + describe_json_value(data) + ", not an object");
    }
    ProfileModel profile;
    std::string reason;
    if (!read_text_field(data, "id", profile.id, reason)) {
        return fail(std::move(reason));
    }
    read_display_text_field(data, "name", profile.name);
    if (dropped != nullptr) {
        // A newer version's keys: named, so the caller can keep the file as it was.
        for (const auto& item : data.items()) {
            if (item.key() != "id" && item.key() != "name" && item.key() != "mappings" &&
                item.key() != "apps") {
                dropped->push_back("unknown key \"" + item.key() + "\"");
            }
        }
    }
    // A profile without an id still loads. It needs one to be chosen as active, since
    // raw_to_app_data treats an empty active id as unset.
    if (profile.id.empty()) {
        profile.id = new_uuid4();
    }
    if (profile.name.empty()) {
        profile.name = std::string(UNNAMED_PROFILE_NAME);
    }

    if (const auto apps = data.find("apps"); apps != data.end() && !apps->is_null()) {
        if (!apps->is_array()) {
            if (dropped != nullptr) {
                dropped->push_back("\"apps\" is " + describe_json_value(*apps) + ", not a list");
            }
        } else {
            for (const auto& app : *apps) {
                if (!app.is_string()) {
                    if (dropped != nullptr) {
                        dropped->push_back("program name " + describe_json_value(app));
                    }
                } else if (!profile.add_app(app.get<std::string>())) {
                    if (dropped != nullptr) {
                        dropped->push_back("program \"" + app.get<std::string>() +
                                           "\" (empty or named twice)");
                    }
                }
            }
        }
    }

    const auto map = data.find("mappings");
    // The programs were read above, so a profile without mappings returns with them in place.
    if (map == data.end() || map->is_null()) {
        return profile;
    }
    if (!map->is_object()) {
        if (dropped != nullptr) {
            dropped->push_back("\"mappings\" is " + describe_json_value(*map) + ", not an object");
        }
        return profile;
    }
    for (const auto& item : map->items()) {
        if (!item.value().is_string()) {
            if (dropped != nullptr) {
                dropped->push_back("mapping \"" + item.key() + "\" is " +
                                   describe_json_value(item.value()) + ", not a macro id");
            }
            continue;
        }
        // Normalises the key, so if two spellings in the file give one key, the later item's macro
        // id replaces the earlier one.
        profile.set_mapping(item.key(), item.value().get<std::string>());
    }
    return profile;
}

// Must not return an empty list: raw_to_app_data and app_data_to_raw call front() on what they
// take from here.
std::vector<ProfileModel> default_profiles()
{
    return {ProfileModel{std::string(DEFAULT_PROFILE_ID), std::string(DEFAULT_PROFILE_NAME), {}}};
}

} // namespace qs::model
