#include "engine/action_player.h"

#include "engine/board_release.h"
#include "model/key_names.h"

#include <algorithm>
#include <iterator>

namespace qs::engine {

bool is_input_action(const model::ActionModel& action)
{
    const model::ActionType t = action.action_type.value();
    return t == model::ActionType::key_down || t == model::ActionType::key_up ||
           t == model::ActionType::key_tap || t == model::ActionType::mouse_click ||
           t == model::ActionType::mouse_down || t == model::ActionType::mouse_up ||
           t == model::ActionType::wheel;
}

std::set<std::string> keys_pressed_by_macro(const model::MacroModel& macro)
{
    std::set<std::string> keys;
    for (const auto* track : {&macro.on_press, &macro.while_held, &macro.on_release}) {
        for (const auto& action : *track) {
            if (action.action_type == model::ActionType::key_down) {
                std::string key = model::normalize_key(action.key);
                if (!key.empty()) {
                    keys.insert(std::move(key));
                }
            }
        }
    }
    return keys;
}

std::set<std::string> mouse_buttons_pressed_by_macro(const model::MacroModel& macro)
{
    std::set<std::string> buttons;
    for (const auto* track : {&macro.on_press, &macro.while_held, &macro.on_release}) {
        for (const auto& action : *track) {
            if (action.action_type != model::ActionType::mouse_down) {
                continue;
            }
            const std::string button = model::lower_trimmed(action.button);
            if (button == "left" || button == "right") {
                buttons.insert(button);
            }
        }
    }
    return buttons;
}

std::string action_log_label(const model::ActionModel& action)
{
    std::string label = action.label();
    std::string out;
    out.reserve(label.size() + 4);
    for (char c : label) {
        if (c == '\n') {
            out += " / ";
        } else {
            out += c;
        }
    }
    return out;
}

bool ActionPlayer::sleep_delay(int ms, const StopSignal* stop, Generation generation)
{
    if (core_.should_stop(stop, generation)) {
        return false;
    }
    if (ms <= 0) {
        return true;
    }
    // Sleeping to a deadline instead of summing steps keeps long delays free of drift.
    return core_.sleep_until_or_stop(core_.now() + ms / 1000.0, stop, generation,
                                     DELAY_STEP_SECONDS);
}

bool ActionPlayer::wait_trigger_modifier_release_barrier(const model::MacroModel& macro,
                                                         const StopSignal* stop,
                                                         Generation generation)
{
    modifiers_.wait_trigger_modifier_release_barrier(macro, stop, generation);
    return !core_.should_stop(stop, generation);
}

bool ActionPlayer::run_actions(const std::vector<model::ActionModel>& actions,
                               const model::MacroModel& macro, const StopSignal* stop,
                               Generation generation, bool neutralize_trigger_modifier,
                               bool log_actions)
{
    const bool has_abs_move =
        std::any_of(actions.begin(), actions.end(), [](const model::ActionModel& a) {
            return a.action_type == model::ActionType::mouse_move_abs;
        });
    bool completed = true;
    for (const auto& action : actions) {
        if (core_.should_stop(stop, generation)) {
            completed = false;
            break;
        }
        if (action.action_type == model::ActionType::delay) {
            // Delays are kept on the PC: the board never waits on a single played action.
            // A delay cut short by a stop is logged too: it did begin.
            const bool slept = sleep_delay(action.ms, stop, generation);
            if (log_actions) {
                core_.log("  - " + action_log_label(action));
            }
            if (!slept) {
                completed = false;
                break;
            }
            continue;
        }
        if (neutralize_trigger_modifier && is_input_action(action)) {
            modifiers_.wait_trigger_modifier_release_barrier(macro, stop, generation);
            if (core_.should_stop(stop, generation)) {
                completed = false;
                break;
            }
            modifiers_.neutralize_trigger_modifier_before_action(macro, action, stop, generation);
            if (core_.should_stop(stop, generation)) {
                completed = false;
                break;
            }
        }
        echo_._queue_mouse_output_ignore(action);
        echo_._queue_keyboard_output_ignore(action);
        echo_.mark_macro_keyboard_output_action(action);
        echo_.mark_macro_mouse_output_action(action);
        if (!core_.device.execute_action(action)) {
            if (action.action_type == model::ActionType::key_down) {
                echo_.mark_macro_keyboard_output_key(action.key, false);
            }
            core_.log("  ! " + action_log_label(action) + " 실패로 다음 동작 중단");
            completed = false;
            break;
        }
        if (log_actions) {
            core_.log("  - " + action_log_label(action));
        }
        if (action.action_type == model::ActionType::mouse_move_abs) {
            modifiers_.cut_trigger_modifier_for_macro(macro);
        }
    }
    if (has_abs_move) {
        core_.device.end_coordinate_guard();
    }
    return completed;
}

RunOutputClaims::Claim ActionPlayer::begin_run_output(const model::MacroModel& macro)
{
    return claims_.begin(keys_pressed_by_macro(macro), mouse_buttons_pressed_by_macro(macro));
}

void ActionPlayer::release_macro_action_modifiers(const model::MacroModel& macro,
                                                  RunOutputClaims::Claim claim, bool end_claim)
{
    const RunOutputClaims::Share share = claims_.share(
        claim, keys_pressed_by_macro(macro), mouse_buttons_pressed_by_macro(macro), end_claim);
    const std::set<std::string>& keys = share.keys;
    if (keys.empty() && share.buttons.empty()) {
        return;
    }
    // Only a release of what the board holds comes back as an echo; an announcement of any other
    // would swallow the user's own release of that key or button.
    const std::set<std::string> held = echo_.board_held_keys();
    const std::set<std::string> held_buttons = echo_.mouse_macro_output_down();
    for (const auto& key : keys) {
        release_macro_key(passthrough_, echo_, key, held.count(key) != 0);
        core_.sleep_for(MACRO_RELEASE_STEP_SECONDS);
    }
    // A key the user holds through passthrough that this release let go of is pressed again.
    std::set<std::string> released = keys;
    bool passthrough_touched =
        passthrough_.state().with_lock([&](const input::KeyboardPassthroughState::Sets& s) {
            for (const auto& key : keys) {
                if (s.keyboard_passthrough_down.count(key) != 0) {
                    return true;
                }
            }
            return false;
        });
    std::set<std::string> buttons; // this run's buttons that the board holds
    std::set_intersection(share.buttons.begin(), share.buttons.end(), held_buttons.begin(),
                          held_buttons.end(), std::inserter(buttons, buttons.end()));
    const auto announce_the_buttons = [&] { announce_button_releases(echo_, buttons); };
    if (share.others_running) {
        // The board keeps what another run holds; only this run's buttons are let go.
        release_buttons_one_by_one(core_.device, echo_, buttons);
    } else if (release_all_unless_the_user_holds_keys(core_.device, echo_, passthrough_, released,
                                                      {}, {}, announce_the_buttons) ==
               ReleaseAllResult::declined) {
        // The board's release-all would also let go of the keys the user holds through it, and
        // the restore below would press them again: the target would see such a key typed
        // twice. What the board holds besides them is let go one by one instead.
        release_all_but_the_users_keys(core_.device, echo_, passthrough_, released, buttons);
        core_.sleep_for(MACRO_RELEASE_STEP_SECONDS);
        passthrough_touched = true;
    } else {
        echo_.clear_macro_mouse_output_down();
        core_.sleep_for(MACRO_RELEASE_STEP_SECONDS);
        // Released once more after the release-all: a key the macro pressed while the
        // release-all was on its way would otherwise stay down.
        const std::set<std::string> still_held = echo_.keyboard_macro_output_down();
        for (const auto& key : keys) {
            release_macro_key(passthrough_, echo_, key, still_held.count(key) != 0);
            core_.sleep_for(MACRO_RELEASE_STEP_SECONDS);
        }
        passthrough_touched = true;
    }
    echo_.clear_macro_keyboard_output_keys(std::vector<std::string>(keys.begin(), keys.end()));
    if (passthrough_touched) {
        passthrough_.restore_keyboard_passthrough_down({}, released);
    }
}

void ActionPlayer::schedule_macro_action_modifier_cleanup(const MacroPtr& macro)
{
    if (!macro ||
        (keys_pressed_by_macro(*macro).empty() && mouse_buttons_pressed_by_macro(*macro).empty())) {
        return;
    }
    // The release talks to the board for a while, so the timer only starts a thread for it.
    core_.timers().schedule(MACRO_ACTION_MODIFIER_CLEANUP_DELAY_SECONDS, [this, macro] {
        core_.threads().spawn("macro-cleanup",
                              [this, macro] { release_macro_action_modifiers(*macro); });
    });
}

} // namespace qs::engine
