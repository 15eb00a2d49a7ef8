#pragma once

#include "model/macro_model.h"
#include "platform/input_hooks.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::engine {

using MacroPtr = std::shared_ptr<const model::MacroModel>;

// The four mouse trigger names.
bool is_mouse_trigger(std::string_view name);

// The action makes an event of this mouse trigger when the board plays it: a notch the
// trigger's way ("wheel up", "wheel down"), or a click, press or release of the trigger's
// button ("mouse left", "mouse right").
bool action_makes_mouse_trigger(const model::ActionModel& action, std::string_view trigger);

// "a", "ctrl+a", "mouse left"; "" when the trigger key normalises to nothing.
std::string macro_trigger_id(const model::MacroModel& macro);

// The normalised trigger key (unless a mouse trigger) plus the trigger modifier, if any.
std::set<std::string> macro_trigger_input_keys(const model::MacroModel& macro);

// on_press, while_held and on_release, in this order.
std::vector<model::ActionModel> macro_actions(const model::MacroModel& macro);
bool macro_has_coordinate_move(const model::MacroModel& macro);

// The trigger tables of one macro list. Built whole by build() and never changed afterwards:
// the controller publishes a new set as one pointer, so an event sees the old tables or the new
// ones, never a mixture.
struct TriggerTables {
    std::vector<MacroPtr> macros;
    // Key name -> macro, keyboard triggers without a modifier.
    std::map<std::string, MacroPtr> trigger_map;
    // (modifier, key name) -> macro, all keyboard triggers; the modifier is "" for plain ones.
    std::map<std::pair<std::string, std::string>, MacroPtr> keyboard_trigger_map;
    // Mouse trigger name -> macro.
    std::map<std::string, MacroPtr> mouse_trigger_map;
    // "ctrl" and "alt" -> keys with a combination trigger on that modifier (both always there).
    std::map<std::string, std::set<std::string>> combo_trigger_keys;
    // Trigger ids of every macro in the list.
    std::set<std::string> trigger_ids;

    static std::shared_ptr<const TriggerTables> build(const std::vector<model::MacroModel>& list);

    // The (modifier, key) macro or nullptr.
    MacroPtr keyboard_macro(const std::string& modifier, const std::string& key) const;
};

using TriggerTablesPtr = std::shared_ptr<const TriggerTables>;

// What the hooks must be able to take away for these tables: every keyboard trigger by its
// virtual key (with its trigger modifier's), every mouse trigger, and the profile keys F1 ... F12
// with Win; sorted, without repeats. Keys without a virtual key are left out.
platform::ArmedTriggers armed_triggers_of(const TriggerTables& tables);

} // namespace qs::engine
