#include "model/macro_model.h"

#include "model/json_fields.h"
#include "model/key_names.h"
#include "model/uuid.h"

#include <array>

namespace qs::model {

namespace {

constexpr std::array<std::string_view, 13> MACRO_FIELDS{"name",
                                                        "trigger_key",
                                                        "macro_type",
                                                        "standard_delay_enabled",
                                                        "standard_delay_ms",
                                                        "trigger_modifier",
                                                        "mouse_jiggle_enabled",
                                                        "mouse_jiggle_interval_ms",
                                                        "description",
                                                        "id",
                                                        "on_press",
                                                        "while_held",
                                                        "on_release"};

nlohmann::ordered_json track_to_json(const std::vector<ActionModel>& track)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& action : track) {
        out.push_back(action.to_dict());
    }
    return out;
}

bool read_track(const nlohmann::ordered_json& data, std::string_view key,
                std::vector<ActionModel>& out, std::string& error)
{
    const auto it = data.find(key);
    if (it == data.end() || it->is_null()) {
        return true;
    }
    if (!it->is_array()) {
        error = "\"" + std::string(key) + "\" is " + describe_json_value(*it) + ", not a list";
        return false;
    }
    out.reserve(it->size());
    std::size_t index = 0;
    for (const auto& element : *it) {
        std::string reason;
        auto action = ActionModel::from_dict(element, &reason);
        if (!action) {
            error =
                "\"" + std::string(key) + "\" step " + std::to_string(index + 1) + ": " + reason;
            return false;
        }
        out.push_back(std::move(*action));
        ++index;
    }
    return true;
}

} // namespace

int normalize_mouse_jiggle_interval(int /*stored*/)
{
    return MOUSE_JIGGLE_INTERVAL_MS;
}

std::string_view to_string(MacroType type)
{
    return choice_name(type);
}

std::string macro_type_list_label(std::string_view macro_type)
{
    switch (parse_choice<MacroType>(macro_type)) {
    case MacroType::once:
        return "반복없음";
    case MacroType::repeat:
        return "반복";
    case MacroType::toggle:
        return "토글";
    case MacroType::sequence:
        return "시퀀스";
    case MacroType::other:
        break;
    }
    return std::string(macro_type);
}

nlohmann::ordered_json MacroModel::to_dict() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["name"] = name;
    out["trigger_key"] = trigger_key;
    out["macro_type"] = std::string(macro_type.text());
    out["standard_delay_enabled"] = standard_delay_enabled;
    out["standard_delay_ms"] = standard_delay_ms;
    out["trigger_modifier"] = trigger_modifier;
    out["mouse_jiggle_enabled"] = mouse_jiggle_enabled;
    out["mouse_jiggle_interval_ms"] = normalize_mouse_jiggle_interval(mouse_jiggle_interval_ms);
    out["description"] = description;
    out["id"] = id;
    out["on_press"] = track_to_json(on_press);
    out["while_held"] = track_to_json(while_held);
    out["on_release"] = track_to_json(on_release);
    return out;
}

std::optional<MacroModel> MacroModel::from_dict(const nlohmann::ordered_json& data,
                                                std::string* error,
                                                std::vector<std::string>* ignored_keys)
{
    const auto fail = [&](std::string why) -> std::optional<MacroModel> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    if (!data.is_object()) {
        return fail("entry is " + describe_json_value(data) + ", not an object");
    }

    MacroModel macro;
    macro.name = std::string(DEFAULT_MACRO_NAME);
    std::string reason;
    std::string type_word(to_string(MacroType::once));
    // Only what changes playback can cost the entry; the name, the description and the flags
    // are taken in whatever form they have.
    read_display_text_field(data, "name", macro.name);
    read_display_text_field(data, "description", macro.description);
    read_bool_field(data, "standard_delay_enabled", macro.standard_delay_enabled);
    read_bool_field(data, "mouse_jiggle_enabled", macro.mouse_jiggle_enabled);
    if (!read_text_field(data, "trigger_key", macro.trigger_key, reason) ||
        !read_text_field(data, "macro_type", type_word, reason) ||
        !read_int_field(data, "standard_delay_ms", macro.standard_delay_ms, reason) ||
        !read_text_field(data, "trigger_modifier", macro.trigger_modifier, reason) ||
        !read_text_field(data, "id", macro.id, reason) ||
        !read_track(data, "on_press", macro.on_press, reason) ||
        !read_track(data, "while_held", macro.while_held, reason) ||
        !read_track(data, "on_release", macro.on_release, reason)) {
        return fail(std::move(reason));
    }
    macro.macro_type = StoredChoice<MacroType>::parse(std::move(type_word));
    macro.trigger_modifier = normalize_trigger_modifier(macro.trigger_modifier);
    macro.mouse_jiggle_interval_ms = MOUSE_JIGGLE_INTERVAL_MS;
    if (macro.id.empty()) {
        macro.id = new_uuid4();
    }

    if (ignored_keys != nullptr) {
        for (const auto& item : data.items()) {
            bool known = false;
            for (const auto field : MACRO_FIELDS) {
                known = known || field == item.key();
            }
            if (!known) {
                ignored_keys->push_back(item.key());
            }
        }
    }
    return macro;
}

} // namespace qs::model
