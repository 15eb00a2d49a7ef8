#include "input/win_key_state.h"

namespace qs::input {

std::string_view to_string(WinHotkeyMode mode)
{
    switch (mode) {
    case WinHotkeyMode::idle:
        return "";
    case WinHotkeyMode::pending:
        return "pending";
    case WinHotkeyMode::passthrough:
        return "passthrough";
    case WinHotkeyMode::profile:
        return "profile";
    case WinHotkeyMode::shell:
        return "shell";
    }
    return "";
}

WinHotkeyMode WinKeyState::win_hotkey_mode() const
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    return win_hotkey_mode_;
}

void WinKeyState::set_win_hotkey_mode(WinHotkeyMode mode)
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    win_hotkey_mode_ = mode;
}

std::set<int> WinKeyState::profile_hotkey_down() const
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    return profile_hotkey_down_;
}

bool WinKeyState::profile_hotkey_is_down(int index) const
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    return profile_hotkey_down_.count(index) != 0;
}

void WinKeyState::add_profile_hotkey_down(int index)
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    profile_hotkey_down_.insert(index);
}

void WinKeyState::remove_profile_hotkey_down(int index)
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    profile_hotkey_down_.erase(index);
}

void WinKeyState::clear_profile_hotkey_down()
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    profile_hotkey_down_.clear();
}

std::set<std::string> WinKeyState::win_shell_hotkey_keys() const
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    return win_shell_hotkey_keys_;
}

void WinKeyState::add_win_shell_hotkey_key(const std::string& key)
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    win_shell_hotkey_keys_.insert(key);
}

void WinKeyState::remove_win_shell_hotkey_key(const std::string& key)
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    win_shell_hotkey_keys_.erase(key);
}

void WinKeyState::clear_win_shell_hotkey_keys()
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    win_shell_hotkey_keys_.clear();
}

std::optional<double> WinKeyState::profile_hotkey_swallow_keyup_until(int index) const
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    const auto it = profile_hotkey_swallow_keyup_until_.find(index);
    if (it == profile_hotkey_swallow_keyup_until_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void WinKeyState::extend_profile_hotkey_swallow_keyup(int index, double until)
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    auto [it, inserted] = profile_hotkey_swallow_keyup_until_.emplace(index, until);
    if (!inserted && it->second < until) {
        it->second = until;
    }
}

void WinKeyState::drop_profile_hotkey_swallow_keyup(int index)
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    profile_hotkey_swallow_keyup_until_.erase(index);
}

bool WinKeyState::prune_profile_hotkey_swallow_keyup(double now)
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    std::erase_if(profile_hotkey_swallow_keyup_until_,
                  [now](const auto& entry) { return entry.second < now; });
    return !profile_hotkey_swallow_keyup_until_.empty();
}

void WinKeyState::clear_profile_hotkey_swallow_keyup()
{
    std::lock_guard<std::mutex> guard(win_state_lock_);
    profile_hotkey_swallow_keyup_until_.clear();
}

} // namespace qs::input
