#include "input/keyboard_trace_filter.h"

#include "model/key_codes.h"
#include "model/key_names.h"

namespace qs::input {

namespace {

constexpr std::string_view TRACED_KEY_NAMES[] = {
    "d",         "s",      "up",        "down",     "left", "right", "home",  "end", "page up",
    "page down", "delete", "backspace", "num lock", "alt",  "ctrl",  "shift", "win",
};

bool probe(const std::function<bool()>& fn)
{
    try {
        return fn ? fn() : false;
    } catch (...) {
        return false;
    }
}

} // namespace

bool profile_trace_vk(int vk_code, std::string_view key_name)
{
    if (vk_code == platform::vk::LWIN || vk_code == platform::vk::RWIN) {
        return true;
    }
    if (vk_code >= platform::vk::F1 && vk_code <= platform::vk::F12) {
        return true;
    }
    const std::string name = model::normalize_key(key_name);
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        const std::string_view digits = std::string_view(name).substr(1);
        int number = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                number = 0;
                break;
            }
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 12 && digits[0] != '0') {
            return true;
        }
    }
    for (std::string_view traced : TRACED_KEY_NAMES) {
        if (traced == name) {
            return true;
        }
    }
    return false;
}

KeyboardTraceFilter::KeyboardTraceFilter(const WinKeyState& win_state,
                                         const KeyboardPassthroughState& passthrough,
                                         const TriggerKeyIndex& triggers, PipelineProbe probe)
    : win_state_(win_state), passthrough_(passthrough), triggers_(triggers),
      probe_(std::move(probe))
{}

bool KeyboardTraceFilter::should_trace_keyboard_input(int vk_code, std::string_view key_name) const
{
    if (!probe(probe_.rp_trigger_pipeline_enabled)) {
        return profile_trace_vk(vk_code, key_name);
    }
    const std::string name = model::normalize_key(key_name);
    if (name.empty()) {
        return false;
    }
    return name == "win" || probe(probe_.rp_win_capture_active) || win_state_.win_key_down.load() ||
           win_state_.profile_win_latch_down.load() ||
           passthrough_.keyboard_physical_key_down("win") ||
           triggers_.keyboard_key_is_configured_trigger(name);
}

} // namespace qs::input
