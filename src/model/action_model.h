#pragma once

#include "model/stored_choice.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qs::model {

// Mouse button names and the one-letter codes the board understands.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> MOUSE_BUTTONS{{
    {"left", "L"},
    {"right", "R"},
    {"middle", "M"},
}};

// The board's code for a button name; anything unknown clicks the left button.
std::string_view mouse_button_code(std::string_view button);

// What one step of a macro does; `other` is a type word this program does not know (such a step
// is read and written back but does nothing when played).
enum class ActionType {
    key_down,
    key_up,
    key_tap,
    delay,
    mouse_click,
    mouse_down,
    mouse_up,
    mouse_move_abs,
    mouse_move_rel,
    wheel,
    other
};

template <> struct ChoiceNames<ActionType> {
    static constexpr std::array<std::pair<ActionType, std::string_view>, 10> names{{
        {ActionType::key_down, "key_down"},
        {ActionType::key_up, "key_up"},
        {ActionType::key_tap, "key_tap"},
        {ActionType::delay, "delay"},
        {ActionType::mouse_click, "mouse_click"},
        {ActionType::mouse_down, "mouse_down"},
        {ActionType::mouse_up, "mouse_up"},
        {ActionType::mouse_move_abs, "mouse_move_abs"},
        {ActionType::mouse_move_rel, "mouse_move_rel"},
        {ActionType::wheel, "wheel"},
    }};
};

// The stored word of a type ("key_down", …); "" for `other`.
std::string_view to_string(ActionType type);

// One step of a macro. The member order is the order of the stored keys.
struct ActionModel {
    StoredChoice<ActionType> action_type = ActionType::other;
    std::string key;
    int ms = 0;
    int x = 0;
    int y = 0;
    std::string button = "left";
    int wheel = 0;
    // Window and DPI context of an absolute move; an empty object when there is none.
    nlohmann::ordered_json coord_meta = nlohmann::ordered_json::object();

    // The two-line caption used in run logs ("키 탭\na").
    std::string label() const;

    // Stored form: the eight keys in order, "coord_meta" left out when empty.
    nlohmann::ordered_json to_dict() const;

    // Reads a stored action. Missing keys and nulls take the field defaults. Answers nothing,
    // with the reason in `error`, when the entry is not an object, has no "action_type", carries
    // a key other than the eight fields, or holds a value of the wrong type: such an action
    // cannot be played as it was meant, so the caller decides what to leave out.
    static std::optional<ActionModel> from_dict(const nlohmann::ordered_json& data,
                                                std::string* error = nullptr);

    bool operator==(const ActionModel&) const = default;
};

} // namespace qs::model
