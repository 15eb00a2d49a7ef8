#include "engine/trigger_tables.h"

#include "model/key_codes.h"
#include "model/key_names.h"

namespace qs::engine {

bool is_mouse_trigger(std::string_view name)
{
    const std::string key = model::normalize_key(name);
    return key == "mouse left" || key == "mouse right" || key == "wheel up" || key == "wheel down";
}

bool action_makes_mouse_trigger(const model::ActionModel& action, std::string_view trigger)
{
    const std::string name = model::normalize_key(trigger);
    const auto type = action.action_type;
    if (type == model::ActionType::wheel) {
        return (name == "wheel up" && action.wheel > 0) ||
               (name == "wheel down" && action.wheel < 0);
    }
    if (type == model::ActionType::mouse_click || type == model::ActionType::mouse_down ||
        type == model::ActionType::mouse_up) {
        // The code the board gets decides: an unknown button name clicks the left button.
        const std::string_view code = model::mouse_button_code(action.button);
        return (name == "mouse left" && code == "L") || (name == "mouse right" && code == "R");
    }
    return false;
}

std::string macro_trigger_id(const model::MacroModel& macro)
{
    const std::string key = model::normalize_key(macro.trigger_key);
    if (key.empty()) {
        return {};
    }
    if (is_mouse_trigger(key)) {
        return key;
    }
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    return modifier.empty() ? key : modifier + "+" + key;
}

std::set<std::string> macro_trigger_input_keys(const model::MacroModel& macro)
{
    std::set<std::string> keys;
    const std::string key = model::normalize_key(macro.trigger_key);
    if (key.empty() || is_mouse_trigger(key)) {
        return keys;
    }
    keys.insert(key);
    const std::string modifier = model::normalize_trigger_modifier(macro.trigger_modifier);
    if (!modifier.empty()) {
        keys.insert(modifier);
    }
    return keys;
}

std::vector<model::ActionModel> macro_actions(const model::MacroModel& macro)
{
    std::vector<model::ActionModel> all;
    all.reserve(macro.on_press.size() + macro.while_held.size() + macro.on_release.size());
    all.insert(all.end(), macro.on_press.begin(), macro.on_press.end());
    all.insert(all.end(), macro.while_held.begin(), macro.while_held.end());
    all.insert(all.end(), macro.on_release.begin(), macro.on_release.end());
    return all;
}

bool macro_has_coordinate_move(const model::MacroModel& macro)
{
    for (const auto* track : {&macro.on_press, &macro.while_held, &macro.on_release}) {
        for (const auto& action : *track) {
            if (action.action_type == model::ActionType::mouse_move_abs ||
                action.action_type == model::ActionType::mouse_move_rel) {
                return true;
            }
        }
    }
    return false;
}

std::shared_ptr<const TriggerTables>
TriggerTables::build(const std::vector<model::MacroModel>& list)
{
    auto tables = std::make_shared<TriggerTables>();
    tables->combo_trigger_keys["ctrl"];
    tables->combo_trigger_keys["alt"];
    tables->macros.reserve(list.size());
    for (const auto& source : list) {
        auto macro = std::make_shared<const model::MacroModel>(source);
        tables->macros.push_back(macro);
        const std::string key = model::normalize_key(macro->trigger_key);
        if (key.empty()) {
            continue;
        }
        tables->trigger_ids.insert(macro_trigger_id(*macro));
        // Later entries replace earlier ones: a profile maps a key to one macro, and should a
        // list ever hold two, the later one wins.
        if (is_mouse_trigger(key)) {
            tables->mouse_trigger_map[key] = macro;
            continue;
        }
        const std::string modifier = model::normalize_trigger_modifier(macro->trigger_modifier);
        if (modifier.empty()) {
            tables->trigger_map[key] = macro;
        }
        tables->keyboard_trigger_map[{modifier, key}] = macro;
    }
    for (const auto& [mod_key, macro] : tables->keyboard_trigger_map) {
        if (!mod_key.first.empty()) {
            tables->combo_trigger_keys[mod_key.first].insert(mod_key.second);
        }
    }
    return tables;
}

MacroPtr TriggerTables::keyboard_macro(const std::string& modifier, const std::string& key) const
{
    auto it = keyboard_trigger_map.find({modifier, key});
    return it == keyboard_trigger_map.end() ? nullptr : it->second;
}

} // namespace qs::engine

namespace qs::engine {

platform::ArmedTriggers armed_triggers_of(const TriggerTables& tables)
{
    std::set<platform::ArmedKeyTrigger> keys;
    for (const auto& [modifier_and_key, macro] : tables.keyboard_trigger_map) {
        const auto& [modifier, key] = modifier_and_key;
        const std::vector<int> vks = model::virtual_keys_for_key_name(key);
        if (vks.empty()) {
            continue;
        }
        std::uint32_t modifier_vk = 0;
        if (modifier == "ctrl") {
            modifier_vk = platform::vk::CONTROL;
        } else if (modifier == "alt") {
            modifier_vk = platform::vk::MENU;
        }
        // The first virtual key is the one the key itself sends; the others of a name
        // ("ctrl": VK_LCONTROL, VK_RCONTROL) are its sides, which the desktop knows as well.
        keys.insert({static_cast<std::uint32_t>(vks.front()), modifier_vk});
    }
    std::set<platform::ArmedMouseTrigger> mouse;
    for (const auto& [name, macro] : tables.mouse_trigger_map) {
        if (name == "mouse left") {
            mouse.insert(platform::ArmedMouseTrigger::left_button);
        } else if (name == "mouse right") {
            mouse.insert(platform::ArmedMouseTrigger::right_button);
        } else if (name == "wheel up") {
            mouse.insert(platform::ArmedMouseTrigger::wheel_up);
        } else if (name == "wheel down") {
            mouse.insert(platform::ArmedMouseTrigger::wheel_down);
        }
    }
    // Win+F1 ... Win+F12 switch profiles whatever the macros are.
    for (int vk = platform::vk::F1; vk <= platform::vk::F12; ++vk) {
        keys.insert({static_cast<std::uint32_t>(vk), platform::vk::LWIN});
    }
    return {{keys.begin(), keys.end()}, {mouse.begin(), mouse.end()}};
}

} // namespace qs::engine
