#pragma once

#include "model/action_model.h"
#include "model/stored_choice.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs::model {

inline constexpr int MOUSE_JIGGLE_PIXELS = 3;
// The only jiggle interval a macro can have; whatever a file says is replaced by it.
inline constexpr int MOUSE_JIGGLE_INTERVAL_MS = 5;

// Name given to a stored macro that has none.
inline constexpr std::string_view DEFAULT_MACRO_NAME = "새 매크로";

int normalize_mouse_jiggle_interval(int stored);

// How a macro plays its tracks; `other` is a type word this program does not know (such a macro
// is read and written back but does not run).
enum class MacroType { once, repeat, toggle, sequence, other };

template <> struct ChoiceNames<MacroType> {
    static constexpr std::array<std::pair<MacroType, std::string_view>, 4> names{{
        {MacroType::once, "once"},
        {MacroType::repeat, "repeat"},
        {MacroType::toggle, "toggle"},
        {MacroType::sequence, "sequence"},
    }};
};

// The stored word of a type ("once", …); "" for `other`.
std::string_view to_string(MacroType type);

// The word the macro list shows for a type ("반복없음", "반복", "토글", "시퀀스"); an unknown
// type is shown as itself.
std::string macro_type_list_label(std::string_view macro_type);

// One macro: three tracks of actions plus its trigger and options. The member order is the order
// of the stored keys.
struct MacroModel {
    std::string name;
    // Empty in the library; the copies handed to the engine carry the mapping's key here.
    std::string trigger_key;
    StoredChoice<MacroType> macro_type = MacroType::once;
    bool standard_delay_enabled = false;
    int standard_delay_ms = 50;
    std::string trigger_modifier; // "", "ctrl" or "alt"
    bool mouse_jiggle_enabled = false;
    int mouse_jiggle_interval_ms = MOUSE_JIGGLE_INTERVAL_MS;
    std::string description;
    std::string id; // version-4 UUID text; profiles refer to macros by it
    std::vector<ActionModel> on_press;
    std::vector<ActionModel> while_held;
    std::vector<ActionModel> on_release;

    nlohmann::ordered_json to_dict() const;

    // Reads a stored macro. Missing keys take their defaults, an empty or missing id gets a
    // fresh UUID, the modifier is normalised and the jiggle interval forced to 5. Answers
    // nothing, with the reason in `error`, when the entry is not an object, a field holds a value
    // of the wrong type, or one of its actions cannot be read: a macro missing one of its steps
    // (say, the key-up after a key-down) must not be played. Keys this program does not know are
    // skipped and listed in `ignored_keys`.
    static std::optional<MacroModel> from_dict(const nlohmann::ordered_json& data,
                                               std::string* error = nullptr,
                                               std::vector<std::string>* ignored_keys = nullptr);

    bool operator==(const MacroModel&) const = default;
};

} // namespace qs::model
