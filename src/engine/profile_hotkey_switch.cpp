#include "engine/profile_hotkey_switch.h"

#include "input/win_key_state.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace qs::engine {

namespace {

std::string seconds_text(double seconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

} // namespace

ProfileHotkeySwitch::ProfileHotkeySwitch(EngineCore& core, input::WinKeyState& win_state,
                                         std::function<void()> release_win_everywhere)
    : core_(core), win_state_(win_state), release_win_everywhere_(std::move(release_win_everywhere))
{}

void ProfileHotkeySwitch::set_callback(Callback callback)
{
    std::lock_guard<std::mutex> guard(lock_);
    callback_ = std::move(callback);
}

bool ProfileHotkeySwitch::has_callback() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<bool>(callback_);
}

void ProfileHotkeySwitch::request_profile_switch(int profile_index)
{
    const std::string n = std::to_string(profile_index + 1);
    {
        std::lock_guard<std::mutex> guard(lock_);
        const double now = core_.now();
        const auto last = last_request_.find(profile_index);
        if (last != last_request_.end() && now - last->second < REQUEST_RATE_LIMIT_SECONDS) {
            core_.trace_state("profile_switch_skip_rate_limit profile=" + n +
                              " dt=" + seconds_text(now - last->second));
            return;
        }
        last_request_[profile_index] = now;
    }
    core_.trace_state("profile_switch_request profile=" + n);
    // The board must not keep Win (or a key of the hold) pressed across the switch: the target
    // would see a Win combination the user never typed.
    if (release_win_everywhere_) {
        release_win_everywhere_();
    }
    emit_profile_hotkey(profile_index);
}

void ProfileHotkeySwitch::emit_profile_hotkey(int profile_index)
{
    const std::string n = std::to_string(profile_index + 1);
    Callback callback;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const double now = core_.now();
        const auto last = last_emit_.find(profile_index);
        if (last != last_emit_.end() && now - last->second < EMIT_RATE_LIMIT_SECONDS) {
            core_.trace_state("profile_emit_skip_rate_limit profile=" + n +
                              " dt=" + seconds_text(now - last->second));
            return;
        }
        last_emit_[profile_index] = now;
        callback = callback_;
    }
    core_.trace_state("profile_emit profile=" + n +
                      " callback=" + (callback ? std::string("True") : std::string("False")));
    if (!callback) {
        return;
    }
    // The receiver is called without the lock: it may ask for the state again.
    try {
        callback(profile_index);
    } catch (const std::exception& e) {
        core_.trace_plain("profile_emit_error profile=" + n + " error=" + e.what());
        core_.log(std::string("[경고] 프로필 단축키 처리 실패: ") + e.what());
    }
}

void ProfileHotkeySwitch::settle_profile_hotkey_state(int profile_index, bool key_physically_held)
{
    if (key_physically_held || win_state_.profile_hotkey_is_down(profile_index)) {
        win_state_.extend_profile_hotkey_swallow_keyup(profile_index,
                                                       core_.now() + KEYUP_SWALLOW_SECONDS);
    } else {
        win_state_.drop_profile_hotkey_swallow_keyup(profile_index);
    }
    win_state_.win_passthrough_forwarded.store(false);
}

std::optional<double> ProfileHotkeySwitch::swallow_keyup_until(int profile_index) const
{
    return win_state_.profile_hotkey_swallow_keyup_until(profile_index);
}

void ProfileHotkeySwitch::drop_swallow_deadline(int profile_index)
{
    win_state_.drop_profile_hotkey_swallow_keyup(profile_index);
}

} // namespace qs::engine
