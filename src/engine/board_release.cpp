#include "engine/board_release.h"

#include <algorithm>
#include <iterator>

namespace qs::engine {

bool release_all_in_order(device::SerialDevice& device, input::OutputEchoSuppression& echo,
                          std::set<std::string>& released, const std::set<std::string>& skip_keys,
                          const std::set<std::string>& also_held)
{
    const bool written = echo.release_all_announced(
        [&device] { return device.write_release_all(); }, skip_keys, &released, also_held);
    return written && device.sync_output();
}

ReleaseAllResult release_all_unless_the_user_holds_keys(
    device::SerialDevice& device, input::OutputEchoSuppression& echo,
    const input::KeyboardPassthrough& passthrough, std::set<std::string>& released,
    const std::set<std::string>& skip_keys, const std::set<std::string>& not_the_users,
    const std::function<void()>& before_send, const std::set<std::string>& also_held)
{
    // Worked out first: the running triggers are read under the engine's own lock, which is
    // never taken inside the echo store's.
    const std::set<std::string> blocked = passthrough.keys_not_restored(not_the_users);
    const std::optional<bool> written = echo.release_all_announced_unless(
        [&](const std::set<std::string>& users_keys) {
            return passthrough.holds_any_for_user(users_keys, blocked);
        },
        [&] {
            if (before_send) {
                before_send();
            }
            return device.write_release_all();
        },
        skip_keys, &released, also_held);
    if (!written) {
        return ReleaseAllResult::declined;
    }
    return *written && device.sync_output() ? ReleaseAllResult::sent : ReleaseAllResult::failed;
}

bool release_macro_key(input::KeyboardPassthrough& passthrough, input::OutputEchoSuppression& echo,
                       const std::string& key, bool announce)
{
    echo.mark_macro_keyboard_output_key(key, false, device::OUTPUT_SYNC_TIMEOUT_S);
    const bool sent = passthrough.send_hid_key_event(key, false, announce);
    echo.mark_macro_keyboard_output_key(key, false);
    return sent;
}

namespace {
model::ActionModel button_release(const std::string& button)
{
    model::ActionModel up;
    up.action_type = model::ActionType::mouse_up;
    up.button = button;
    return up;
}
} // namespace

void announce_button_releases(input::OutputEchoSuppression& echo,
                              const std::set<std::string>& buttons)
{
    for (const auto& button : buttons) {
        echo._queue_mouse_output_ignore(button_release(button));
    }
}

bool release_buttons_one_by_one(device::SerialDevice& device, input::OutputEchoSuppression& echo,
                                const std::set<std::string>& buttons)
{
    bool ok = true;
    for (const auto& button : buttons) {
        const model::ActionModel up = button_release(button);
        echo._queue_mouse_output_ignore(up);
        echo.mark_macro_mouse_output_action(up);
        ok = device.execute_action(up) && ok;
    }
    return ok;
}

bool release_all_but_the_users_keys(device::SerialDevice& device,
                                    input::OutputEchoSuppression& echo,
                                    input::KeyboardPassthrough& passthrough,
                                    std::set<std::string>& released,
                                    const std::set<std::string>& buttons,
                                    const std::set<std::string>& extra_keys)
{
    bool ok = release_buttons_one_by_one(device, echo, buttons);
    const std::set<std::string> stale =
        passthrough.state().with_lock([](const input::KeyboardPassthroughState::Sets& s) {
            std::set<std::string> keys;
            std::set_difference(s.keyboard_passthrough_down.begin(),
                                s.keyboard_passthrough_down.end(), s.keyboard_physical_down.begin(),
                                s.keyboard_physical_down.end(), std::inserter(keys, keys.end()));
            return keys;
        });
    for (const auto& key : stale) {
        passthrough.release_passthrough_key_if_sent(key);
        released.insert(key);
    }
    std::set<std::string> left = echo.board_held_keys();
    left.insert(extra_keys.begin(), extra_keys.end());
    // The user's keys stay, a press whose line has just gone included: the passthrough state
    // shows it only a moment later, and taking it for a macro's would let it go under the user.
    for (const auto& key : echo.user_keys_on_board()) {
        left.erase(key);
    }
    for (const auto& key : left) {
        ok = release_macro_key(passthrough, echo, key) && ok;
        released.insert(key);
    }
    return device.sync_output() && ok;
}

} // namespace qs::engine
