#include "model/action_model.h"

#include "model/json_fields.h"

namespace qs::model {

namespace {

constexpr std::array<std::string_view, 8> ACTION_FIELDS{
    "action_type", "key", "ms", "x", "y", "button", "wheel", "coord_meta"};

bool is_action_field(std::string_view key)
{
    for (const auto field : ACTION_FIELDS) {
        if (field == key) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string_view mouse_button_code(std::string_view button)
{
    for (const auto& [name, code] : MOUSE_BUTTONS) {
        if (name == button) {
            return code;
        }
    }
    return "L";
}

std::string_view to_string(ActionType type)
{
    return choice_name(type);
}

std::string ActionModel::label() const
{
    const auto xy = [this] { return "X:" + std::to_string(x) + ", Y:" + std::to_string(y); };
    switch (action_type.value()) {
    case ActionType::key_down:
        return "키 누름\n" + key;
    case ActionType::key_up:
        return "키 뗌\n" + key;
    case ActionType::key_tap:
        return "키 탭\n" + key;
    case ActionType::delay:
        return "지연\n" + std::to_string(ms) + " ms";
    case ActionType::mouse_click:
        return "마우스 클릭\n" + button;
    case ActionType::mouse_down:
        return "마우스 누름\n" + button;
    case ActionType::mouse_up:
        return "마우스 뗌\n" + button;
    case ActionType::mouse_move_abs:
        return "좌표로 이동\n" + xy();
    case ActionType::mouse_move_rel:
        return "상대 이동\n" + xy();
    case ActionType::wheel:
        return "휠\n" + std::to_string(wheel);
    case ActionType::other:
        break;
    }
    return std::string(action_type.text());
}

nlohmann::ordered_json ActionModel::to_dict() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["action_type"] = std::string(action_type.text());
    out["key"] = key;
    out["ms"] = ms;
    out["x"] = x;
    out["y"] = y;
    out["button"] = button;
    out["wheel"] = wheel;
    if (coord_meta.is_object() && !coord_meta.empty()) {
        out["coord_meta"] = coord_meta;
    }
    return out;
}

std::optional<ActionModel> ActionModel::from_dict(const nlohmann::ordered_json& data,
                                                  std::string* error)
{
    std::string reason;
    const auto fail = [&](std::string why) -> std::optional<ActionModel> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    if (!data.is_object()) {
        return fail("action is " + describe_json_value(data) + ", not an object");
    }
    for (const auto& item : data.items()) {
        if (!is_action_field(item.key())) {
            return fail("action has unknown key \"" + item.key() + "\"");
        }
    }
    const auto type = data.find("action_type");
    if (type == data.end() || type->is_null()) {
        return fail("action has no \"action_type\"");
    }
    ActionModel action;
    std::string type_word;
    if (!read_text_field(data, "action_type", type_word, reason) ||
        !read_text_field(data, "key", action.key, reason) ||
        !read_int_field(data, "ms", action.ms, reason) ||
        !read_int_field(data, "x", action.x, reason) ||
        !read_int_field(data, "y", action.y, reason) ||
        !read_text_field(data, "button", action.button, reason) ||
        !read_int_field(data, "wheel", action.wheel, reason)) {
        return fail("action " + reason);
    }
    action.action_type = StoredChoice<ActionType>::parse(std::move(type_word));
    const auto meta = data.find("coord_meta");
    if (meta != data.end() && !meta->is_null()) {
        if (!meta->is_object()) {
            return fail("action \"coord_meta\" is " + describe_json_value(*meta) +
                        ", not an object");
        }
        action.coord_meta = *meta;
    }
    return action;
}

} // namespace qs::model
