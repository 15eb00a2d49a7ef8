#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qs::input {

// What the current Win hold has turned into: nothing yet (`idle`, no hold or not decided),
// `pending` (Win is down and nothing else has happened), `passthrough` (the board holds Win for
// an ordinary combination), `profile` (a profile hotkey took the hold) or `shell` (a Windows
// shell combination is being typed).
enum class WinHotkeyMode { idle, pending, passthrough, profile, shell };

// The mode's word in traces ("pending", …); "" for `idle`.
std::string_view to_string(WinHotkeyMode mode);

// The Win-hold and profile-hotkey state that the hook thread, the GUI thread (Raw Input and
// window layers) and timer threads share. The flags are atomics so that any of them can read a
// consistent value without a lock; the mode, the held profile indices, the shell combination's
// keys and the profile keys' swallow deadlines sit under one small leaf lock.
class WinKeyState {
public:
    // A Win hold is in progress as the Win logic sees it.
    std::atomic<bool> win_key_down{false};
    // The last physical Win edge seen by the hook or a window layer was a press.
    std::atomic<bool> profile_win_latch_down{false};
    // The board has been told to press Win for this hold.
    std::atomic<bool> win_passthrough_forwarded{false};
    // A profile hotkey consumed this hold.
    std::atomic<bool> win_profile_hotkey_active{false};
    // A Windows shell combination is being typed for this hold.
    std::atomic<bool> win_shell_hotkey_active{false};
    // Another key was pressed during this hold.
    std::atomic<bool> win_hold_had_non_win_key{false};

    WinHotkeyMode win_hotkey_mode() const;
    void set_win_hotkey_mode(WinHotkeyMode mode);

    // Profile indices (0 … 11) whose F key is held after it switched a profile.
    std::set<int> profile_hotkey_down() const;
    bool profile_hotkey_is_down(int index) const;
    void add_profile_hotkey_down(int index);
    void remove_profile_hotkey_down(int index);
    void clear_profile_hotkey_down();

    // Keys of the shell combination typed for this hold.
    std::set<std::string> win_shell_hotkey_keys() const;
    void add_win_shell_hotkey_key(const std::string& key);
    void remove_win_shell_hotkey_key(const std::string& key);
    void clear_win_shell_hotkey_keys();

    // Per profile index, the time until which that F key's trailing events are swallowed.
    std::optional<double> profile_hotkey_swallow_keyup_until(int index) const;
    // Moves the index's deadline to `until` unless it already lies later.
    void extend_profile_hotkey_swallow_keyup(int index, double until);
    void drop_profile_hotkey_swallow_keyup(int index);
    // Drops the deadlines that lie before `now`; answers whether any deadline remains.
    bool prune_profile_hotkey_swallow_keyup(double now);
    void clear_profile_hotkey_swallow_keyup();

private:
    mutable std::mutex win_state_lock_;
    WinHotkeyMode win_hotkey_mode_ = WinHotkeyMode::idle;
    std::set<int> profile_hotkey_down_;
    std::set<std::string> win_shell_hotkey_keys_;
    std::map<int, double> profile_hotkey_swallow_keyup_until_;
};

} // namespace qs::input
