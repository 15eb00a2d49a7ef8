#pragma once

#include "input/keyboard_passthrough_state.h"
#include "input/win_key_state.h"
#include "platform/async_key_state.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace qs::input {

// The one-line state snapshot appended to input trace lines:
// "state(win_key_down=…, profile_latch=…, …, own_fg=…)". Each slot is read on its own and
// defensively, so a snapshot is produced even when one source fails.
class ProfileDebugState {
public:
    // own_foreground answers whether the foreground window belongs to this process; without one
    // the slot reads False. async_keys defaults to the installed asynchronous key state.
    ProfileDebugState(const WinKeyState& win_state, const KeyboardPassthroughState& passthrough,
                      std::function<bool()> own_foreground = {},
                      const platform::AsyncKeyState* async_keys = nullptr);

    std::string profile_debug_state() const;

private:
    const WinKeyState& win_state_;
    const KeyboardPassthroughState& passthrough_;
    const std::function<bool()> own_foreground_;
    const platform::AsyncKeyState* const async_keys_;
};

// The trace spellings shared by every trace line: "True"/"False", a sorted key name list
// "['ctrl', 'a']" (each name a quoted literal) and an index list "[0, 3]".
std::string_view trace_bool(bool value);
std::string trace_key_list(const std::set<std::string>& keys);
std::string trace_index_list(const std::set<int>& indices);
// "0x" and at least two upper-case hexadecimal digits.
std::string trace_vk(int vk_code);

} // namespace qs::input
