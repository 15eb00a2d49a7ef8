#include "engine/hardware_repeat.h"

#include "device/serial_device.h"
#include "engine/board_release.h"
#include "model/key_names.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace qs::engine {

namespace {

std::vector<std::string> split_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        if (bar == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
}

std::optional<long long> parse_int(const std::string& text)
{
    std::string t = model::lower_trimmed(text);
    long long value = 0;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (first != last && *first == '+') {
        ++first;
    }
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || first == last) {
        return std::nullopt;
    }
    return value;
}

std::string bool_text(bool v)
{
    return v ? "True" : "False";
}

} // namespace

double estimate_hardware_repeat_cycle_seconds(const std::vector<std::string>& lines)
{
    double delay_ms = 0;
    double output_ms = 0;
    for (const auto& raw : lines) {
        const auto fields = split_fields(raw);
        const std::string cmd = model::lower_trimmed(fields[0]);
        if (cmd == "wt") {
            if (fields.size() > 1) {
                if (auto ms = parse_int(fields[1])) {
                    delay_ms += static_cast<double>(std::max<long long>(0, *ms));
                }
            }
        } else if (cmd == "kp") {
            output_ms += 10;
        } else if (cmd == "mc") {
            output_ms += 12;
        } else if (cmd == "mb") {
            if (fields.size() < 4) {
                output_ms += 2;
            } else if (auto count = parse_int(fields[3])) {
                output_ms += 2.0 * static_cast<double>(std::clamp<long long>(*count, 1, 10));
            } else {
                output_ms += 20;
            }
        } else if (cmd == "kd" || cmd == "ku" || cmd == "md" || cmd == "mu" || cmd == "mv" ||
                   cmd == "wh") {
            output_ms += 2;
        }
    }
    const double safety_ms = std::max(50.0, 2.0 * static_cast<double>(lines.size()));
    return (delay_ms + output_ms + safety_ms) / 1000.0;
}

std::set<std::string> hardware_repeat_keys_of_lines(const std::vector<std::string>& lines)
{
    std::set<std::string> keys;
    for (const auto& line : lines) {
        const std::size_t first = line.find('|');
        if (first == std::string::npos) {
            continue;
        }
        const std::string cmd = model::lower_trimmed(line.substr(0, first));
        if (cmd != "kd" && cmd != "kp" && cmd != "ku") {
            continue;
        }
        const std::size_t second = line.find('|', first + 1);
        const std::string key = model::normalize_key(line.substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
        if (!key.empty()) {
            keys.insert(key);
        }
    }
    return keys;
}

std::set<std::string> hardware_repeat_mouse_triggers_of_lines(const std::vector<std::string>& lines)
{
    std::set<std::string> triggers;
    for (const auto& line : lines) {
        const auto fields = split_fields(line);
        if (fields.size() < 2) {
            continue;
        }
        const std::string cmd = model::lower_trimmed(fields[0]);
        if (cmd == "mc" || cmd == "md" || cmd == "mu") {
            const std::string code = model::lower_trimmed(fields[1]);
            if (code == "l") {
                triggers.insert("mouse left");
            } else if (code == "r") {
                triggers.insert("mouse right");
            }
        } else if (cmd == "wh") {
            if (auto amount = parse_int(fields[1])) {
                if (*amount > 0) {
                    triggers.insert("wheel up");
                } else if (*amount < 0) {
                    triggers.insert("wheel down");
                }
            }
        }
    }
    return triggers;
}

void HardwareRepeat::set_hardware_repeat_output_keys(const std::vector<std::string>& lines)
{
    echo_.set_loop_mouse_outputs(hardware_repeat_mouse_triggers_of_lines(lines),
                                 input::hardware_repeat_stop_guard_seconds);
    auto keys = hardware_repeat_keys_of_lines(lines);
    std::lock_guard<std::recursive_mutex> guard(hardware_repeat_output_lock_);
    hardware_repeat_output_keys_ = std::move(keys);
}

void HardwareRepeat::clear_hardware_repeat_output_keys()
{
    echo_.end_loop_mouse_outputs(input::hardware_repeat_stop_guard_seconds);
    std::lock_guard<std::recursive_mutex> guard(hardware_repeat_output_lock_);
    hardware_repeat_output_keys_.clear();
}

std::set<std::string> HardwareRepeat::hardware_repeat_output_key_snapshot() const
{
    std::lock_guard<std::recursive_mutex> guard(hardware_repeat_output_lock_);
    return hardware_repeat_output_keys_;
}

bool HardwareRepeat::hardware_repeat_outputs_key(const std::string& key_name) const
{
    const std::string key = model::normalize_key(key_name);
    std::lock_guard<std::recursive_mutex> guard(hardware_repeat_output_lock_);
    return !key.empty() && hardware_repeat_output_keys_.count(key) != 0;
}

std::uint64_t HardwareRepeat::hardware_repeat_owner() const
{
    std::lock_guard<std::recursive_mutex> guard(hardware_repeat_lock_);
    return hardware_repeat_owner_;
}

void HardwareRepeat::guard_hardware_repeat_stop_keys(const std::set<std::string>& keys)
{
    if (keys.empty()) {
        return;
    }
    std::string joined;
    for (const auto& key : keys) {
        echo_.mark_macro_keyboard_output_key(key, false, input::hardware_repeat_stop_guard_seconds);
        if (!joined.empty()) {
            joined += ",";
        }
        joined += key;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", input::hardware_repeat_stop_guard_seconds);
    core_.trace_state("hardware_repeat_stop_guard keys=" + joined + " seconds=" + seconds);
}

void HardwareRepeat::wait_hardware_repeat_cycle_finish(const std::vector<std::string>& cycle_lines,
                                                       Generation generation)
{
    const double deadline = core_.now() + estimate_hardware_repeat_cycle_seconds(cycle_lines);
    for (;;) {
        if (generation && *generation != core_.current_stop_generation()) {
            core_.device.stop_repeat_loop(false);
            return;
        }
        const double left = deadline - core_.now();
        if (left <= 0) {
            return;
        }
        core_.sleep_for(std::min(0.02, left));
    }
}

bool HardwareRepeat::stop_hardware_repeat_loop(const StopOptions& options)
{
    std::lock_guard<std::recursive_mutex> guard(hardware_repeat_lock_);
    const std::set<std::string> keys = hardware_repeat_output_key_snapshot();
    guard_hardware_repeat_stop_keys(keys);

    // The keys the user holds are looked at when each release-all goes out, not now: a stop
    // can wait for the board a long while, and a key the user let go of meanwhile (Win, whose
    // lone tap the board then types) must have the release-all's echo announced.
    const auto skip = [&]() -> std::set<std::string> {
        if (!options.skip_physical_release_ignores) {
            return {};
        }
        return passthrough_.state().with_lock([](const input::KeyboardPassthroughState::Sets& s) {
            return s.keyboard_physical_down;
        });
    };

    const std::vector<std::string> lines = options.cycle_lines.value_or(std::vector<std::string>{});
    std::optional<double> timeout;
    std::function<bool()> abort_requested;
    if (options.finish_cycle) {
        timeout =
            estimate_hardware_repeat_cycle_seconds(lines) + HARDWARE_REPEAT_FINISH_MARGIN_SECONDS;
        if (options.generation || options.abort_event != nullptr) {
            const Generation generation = options.generation;
            const StopSignal* abort_event = options.abort_event;
            EngineCore* core = &core_;
            abort_requested = [generation, abort_event, core]() {
                if (abort_event != nullptr && abort_event->is_set()) {
                    return true;
                }
                return generation.has_value() && *generation != core->current_stop_generation();
            };
        }
    }

    device::SerialDevice& device = core_.device;
    // What the board let go of: the loop's keys below, and what it held at each release-all.
    std::set<std::string> released = keys;
    // While the user holds keys through the board, what else it holds is let go line by line:
    // its release-all would let go of the user's keys too, and pressing them again types them
    // twice at the target.
    const auto release_everything = [&](bool announce_buttons) -> bool {
        // The release-all echoes of the keys are announced with it; the buttons a macro holds
        // are announced here.
        const auto announce_the_buttons = [&] {
            if (announce_buttons) {
                announce_button_releases(echo_, echo_.mouse_macro_output_down());
            }
        };
        bool ok = false;
        if (options.restore_passthrough) {
            const ReleaseAllResult result = release_all_unless_the_user_holds_keys(
                device, echo_, passthrough_, released, skip(), keys, announce_the_buttons,
                options.run_keys);
            if (result == ReleaseAllResult::declined) {
                return release_all_but_the_users_keys(device, echo_, passthrough_, released,
                                                      echo_.mouse_macro_output_down(),
                                                      options.run_keys);
            }
            ok = result == ReleaseAllResult::sent;
        } else {
            announce_the_buttons();
            ok = release_all_in_order(device, echo_, released, skip(), options.run_keys);
        }
        if (announce_buttons) {
            echo_.clear_macro_mouse_output_down();
        }
        return ok;
    };
    bool result = device.stop_repeat_loop(options.finish_cycle, timeout, abort_requested);
    if (options.finish_cycle && device.repeat_finish_cycle_supported()) {
        if (device.repeat_finish_ack_supported()) {
            if (!result) {
                const std::string error = device.last_error();
                const bool released_ok = release_everything(false);
                core_.trace_state(
                    "hardware_repeat_finish_failed fallback_release=" + bool_text(released_ok) +
                    " error=" + (error.empty() ? std::string("-") : error));
                result = released_ok;
            }
        } else {
            wait_hardware_repeat_cycle_finish(lines, options.generation);
            result = release_everything(false);
        }
    }
    if (options.release_all) {
        release_everything(true);
    }

    for (const auto& key : keys) {
        echo_.mark_macro_keyboard_output_key(key, false, input::hardware_repeat_stop_guard_seconds);
        passthrough_.send_hid_key_event(key, false);
    }
    clear_hardware_repeat_output_keys();
    if (options.restore_passthrough) {
        passthrough_.restore_keyboard_passthrough_down(keys, released);
    }
    return result;
}

bool HardwareRepeat::run_hardware_repeat_until_stop(const std::vector<model::ActionModel>& actions,
                                                    const model::MacroModel& macro,
                                                    const StopSignal* stop, Generation generation,
                                                    const StopSignal* pause)
{
    const auto paused = [pause] { return pause != nullptr && pause->is_set(); };
    if (actions.empty() || core_.should_stop(stop, generation) || paused()) {
        return false;
    }
    auto built = device::SerialDevice::build_action_lines(actions, macro.standard_delay_enabled,
                                                          macro.standard_delay_ms);
    if (!built) {
        core_.log("[" + macro.name + "] hardware repeat unavailable: unsupported action");
        return false;
    }
    const std::vector<std::string> lines = std::move(*built);
    std::uint64_t owner = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(hardware_repeat_lock_);
        owner = hardware_repeat_owner_ + 1;
        // Known before the board starts: the loop's first key comes back as soon as the board
        // types it, which can be before the start's own answer, and must not be taken for the
        // user's press.
        // This loop takes the place of one another run left on the board: a tap that loop has
        // in hand still completes, and its release must pass for the board's as after a stop.
        // Its keys are guarded before they stop being the loop's, so that the hook, which looks
        // at the loop's keys first and at the guards after, finds such a key in one or the
        // other at every moment.
        const std::set<std::string> next = hardware_repeat_keys_of_lines(lines);
        std::set<std::string> left_behind;
        for (const std::string& key : hardware_repeat_output_key_snapshot()) {
            if (next.count(key) == 0) {
                left_behind.insert(key);
            }
        }
        guard_hardware_repeat_stop_keys(left_behind);
        set_hardware_repeat_output_keys(lines);
        if (!core_.device.start_repeat_loop(lines)) {
            clear_hardware_repeat_output_keys();
            core_.log("[" + macro.name + "] hardware repeat unavailable: reconnect RLOOP firmware");
            return false;
        }
        hardware_repeat_owner_ = owner;
        core_.trace_state("hardware_repeat_start owner=" + std::to_string(owner) +
                          " macro=" + macro.name + " lines=" + std::to_string(lines.size()));
    }

    while (!core_.should_stop(stop, generation) && !paused()) {
        core_.sleep_for(HARDWARE_REPEAT_POLL_SECONDS);
    }

    // Finish the running cycle only for a plain release: a pause or a stop of everything wants
    // the board quiet at once.
    const bool finish_cycle = stop != nullptr && stop->is_set() && generation.has_value() &&
                              *generation == core_.current_stop_generation() && !paused() &&
                              core_.device.repeat_finish_cycle_supported();
    std::lock_guard<std::recursive_mutex> guard(hardware_repeat_lock_);
    if (hardware_repeat_owner_ == owner) {
        core_.trace_state("hardware_repeat_stop owner=" + std::to_string(owner) +
                          " macro=" + macro.name + " finish_cycle=" + bool_text(finish_cycle) +
                          " lines=" + std::to_string(lines.size()));
        StopOptions options;
        options.finish_cycle = finish_cycle;
        options.cycle_lines = lines;
        options.generation = generation;
        options.abort_event = pause;
        stop_hardware_repeat_loop(options);
    } else {
        core_.trace_state("hardware_repeat_skip_stale_stop owner=" + std::to_string(owner) +
                          " current=" + std::to_string(hardware_repeat_owner_) +
                          " macro=" + macro.name + " finish_cycle=" + bool_text(finish_cycle));
    }
    return true;
}

} // namespace qs::engine
