#pragma once

#include "input/keyboard_passthrough_state.h"
#include "input/trigger_key_index.h"
#include "input/win_key_state.h"

#include <functional>
#include <string_view>

namespace qs::input {

// Whether an event on this key is worth a trace line in the ordinary mode: the Win keys, F1 …
// F12, and the handful of names the profile-hotkey and navigation logic cares about. Callers
// without a virtual-key code pass 0.
bool profile_trace_vk(int vk_code, std::string_view key_name);

// The per-event filter of the hook paths. The classic pipeline traces the keys of
// profile_trace_vk; the selective pipeline traces everything around a Win hold and every
// configured trigger key, since that is where its decisions differ from native typing.
class KeyboardTraceFilter {
public:
    struct PipelineProbe {
        // The selective pipeline is in force.
        std::function<bool()> rp_trigger_pipeline_enabled;
        // Raw Input's Win capture is in force.
        std::function<bool()> rp_win_capture_active;
    };

    KeyboardTraceFilter(const WinKeyState& win_state, const KeyboardPassthroughState& passthrough,
                        const TriggerKeyIndex& triggers, PipelineProbe probe);

    bool should_trace_keyboard_input(int vk_code, std::string_view key_name) const;

private:
    const WinKeyState& win_state_;
    const KeyboardPassthroughState& passthrough_;
    const TriggerKeyIndex& triggers_;
    const PipelineProbe probe_;
};

} // namespace qs::input
