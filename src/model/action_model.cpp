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

std::string ActionModel::label() const
{
    const auto xy = [this] { return "X:" + std::to_string(x) + ", Y:" + std::to_string(y); };
    if (action_type == "key_down") {
        return "키 누름\n" + key;
    }
    if (action_type == "key_up") {
        return "키 뗌\n" + key;
    }
    if (action_type == "key_tap") {
        return "키 탭\n" + key;
    }
    if (action_type == "delay") {
        return "지연\n" + std::to_string(ms) + " ms";
    }
    if (action_type == "mouse_click") {
        return "마우스 클릭\n" + button;
    }
    if (action_type == "mouse_down") {
        return "마우스 누름\n" + button;
    }
    if (action_type == "mouse_up") {
        return "마우스 뗌\n" + button;
    }
    if (action_type == "mouse_move_abs") {
        return "좌표로 이동\n" + xy();
    }
    if (action_type == "mouse_move_rel") {
        return "상대 이동\n" + xy();
    }
    if (action_type == "wheel") {
        return "휠\n" + std::to_string(wheel);
    }
    return action_type;
}

nlohmann::ordered_json ActionModel::to_dict() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["action_type"] = action_type;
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
    if (!read_text_field(data, "action_type", action.action_type, reason) ||
        !read_text_field(data, "key", action.key, reason) ||
        !read_int_field(data, "ms", action.ms, reason) ||
        !read_int_field(data, "x", action.x, reason) ||
        !read_int_field(data, "y", action.y, reason) ||
        !read_text_field(data, "button", action.button, reason) ||
        !read_int_field(data, "wheel", action.wheel, reason)) {
        return fail("action " + reason);
    }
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
