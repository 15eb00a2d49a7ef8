#include "model/profile_model.h"

#include "model/json_fields.h"
#include "model/key_names.h"
#include "model/uuid.h"

#include <algorithm>

namespace qs::model {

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
    return out;
}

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
            if (item.key() != "id" && item.key() != "name" && item.key() != "mappings") {
                dropped->push_back("unknown key \"" + item.key() + "\"");
            }
        }
    }
    if (profile.id.empty()) {
        profile.id = new_uuid4();
    }
    if (profile.name.empty()) {
        profile.name = std::string(UNNAMED_PROFILE_NAME);
    }

    const auto map = data.find("mappings");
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
        profile.set_mapping(item.key(), item.value().get<std::string>());
    }
    return profile;
}

std::vector<ProfileModel> default_profiles()
{
    return {ProfileModel{std::string(DEFAULT_PROFILE_ID), std::string(DEFAULT_PROFILE_NAME), {}}};
}

} // namespace qs::model
