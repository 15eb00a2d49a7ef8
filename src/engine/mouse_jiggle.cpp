#include "engine/mouse_jiggle.h"

#include "engine/trigger_tables.h"

#include <algorithm>

namespace qs::engine {

namespace {
constexpr double JIGGLE_PAUSE_POLL_SECONDS = 0.01;
constexpr double JIGGLE_WAIT_STEP_SECONDS = 0.004;
constexpr double FIRMWARE_JIGGLE_POLL_SECONDS = 0.005;
} // namespace

bool MouseJiggle::ended(const Signals& s) const
{
    if (s.own->is_set()) {
        return true;
    }
    return core_.should_stop(s.stop.get(), s.generation);
}

std::optional<MouseJiggle::Handle>
MouseJiggle::start_macro_mouse_jiggle(const model::MacroModel& macro, StopSignalPtr stop,
                                      Generation generation, StopSignalPtr pause)
{
    if (!macro.mouse_jiggle_enabled) {
        return std::nullopt;
    }
    if (macro_has_coordinate_move(macro)) {
        core_.trace_state("mouse_jiggle_skip_coordinate_priority macro=" + macro.name);
        return std::nullopt;
    }
    Signals signals{make_stop_signal(), std::move(stop), generation, std::move(pause)};
    const bool firmware = core_.device.supports_firmware_mouse_jiggle();
    const std::string name = macro.name;
    RunHandlePtr thread = core_.threads().spawn("mouse-jiggle", [this, name, signals, firmware] {
        if (firmware) {
            run_macro_firmware_mouse_jiggle(name, signals);
        } else {
            run_macro_mouse_jiggle(name, signals);
        }
    });
    if (!thread) {
        return std::nullopt;
    }
    return Handle{signals.own, thread};
}

void MouseJiggle::stop_macro_mouse_jiggle(const std::optional<Handle>& handle)
{
    if (!handle) {
        return;
    }
    handle->stop->set();
    // A jiggle that does not end in time ends by itself at its next check; its stop is set.
    handle->thread->wait_for(MOUSE_JIGGLE_STOP_WAIT_SECONDS, core_.clock);
}

void MouseJiggle::run_macro_firmware_mouse_jiggle(const std::string& name, const Signals& s)
{
    const int interval = model::MOUSE_JIGGLE_INTERVAL_MS;
    core_.trace_state("mouse_jiggle_firmware_start macro=" + name +
                      " interval=" + std::to_string(interval));
    bool active = false;
    while (!ended(s)) {
        if (paused(s)) {
            if (active) {
                core_.device.stop_firmware_mouse_jiggle();
                active = false;
                core_.trace_state("mouse_jiggle_firmware_pause macro=" + name);
            }
            core_.sleep_for(FIRMWARE_JIGGLE_POLL_SECONDS);
            continue;
        }
        if (!active) {
            if (!core_.device.start_firmware_mouse_jiggle(model::MOUSE_JIGGLE_PIXELS, interval)) {
                core_.trace_state("mouse_jiggle_firmware_fallback macro=" + name);
                run_macro_mouse_jiggle(name, s);
                return;
            }
            active = true;
            core_.trace_state("mouse_jiggle_firmware_running macro=" + name);
        }
        core_.sleep_for(FIRMWARE_JIGGLE_POLL_SECONDS);
    }
    if (active) {
        core_.device.stop_firmware_mouse_jiggle();
    }
    core_.trace_state("mouse_jiggle_firmware_stop macro=" + name);
}

void MouseJiggle::run_macro_mouse_jiggle(const std::string& name, const Signals& s)
{
    const int interval = model::MOUSE_JIGGLE_INTERVAL_MS;
    int direction = 1;
    int offset = 0;
    core_.trace_state("mouse_jiggle_start macro=" + name + " interval=" + std::to_string(interval));
    while (!ended(s)) {
        if (paused(s)) {
            if (offset != 0) {
                core_.device.move_rel_chunked(-offset, 0);
                offset = 0;
            }
            while (paused(s) && !ended(s)) {
                core_.sleep_for(JIGGLE_PAUSE_POLL_SECONDS);
            }
            continue;
        }
        const int step = model::MOUSE_JIGGLE_PIXELS * direction;
        core_.device.move_rel_chunked(step, 0);
        offset += step;
        direction = -direction;
        const double deadline = core_.now() + interval / 1000.0;
        for (;;) {
            if (ended(s) || paused(s)) {
                break;
            }
            const double left = deadline - core_.now();
            if (left <= 0) {
                break;
            }
            core_.sleep_for(std::min(JIGGLE_WAIT_STEP_SECONDS, left));
        }
    }
    // Back to where the pointer was, whatever step the jiggle ended on.
    if (offset != 0) {
        core_.device.move_rel_chunked(-offset, 0);
    }
    core_.trace_state("mouse_jiggle_stop macro=" + name);
}

} // namespace qs::engine
