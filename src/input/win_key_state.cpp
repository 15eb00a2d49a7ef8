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

} // namespace qs::input
