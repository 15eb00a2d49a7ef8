#pragma once

#include "engine/engine_core.h"
#include "engine/stop_signal.h"
#include "input/keyboard_passthrough.h"
#include "input/output_echo_suppression.h"
#include "model/macro_model.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qs::engine {

inline constexpr double HARDWARE_REPEAT_POLL_SECONDS = 0.003;
inline constexpr double HARDWARE_REPEAT_FINISH_MARGIN_SECONDS = 3.25;

// Estimated length of one board cycle, in seconds; 0.05 s for no lines.
double estimate_hardware_repeat_cycle_seconds(const std::vector<std::string>& lines);
// Key names that "KD", "KP" and "KU" lines of a cycle press, tap or release.
std::set<std::string> hardware_repeat_keys_of_lines(const std::vector<std::string>& lines);
// The mouse triggers a loop's lines click, press, release or scroll.
std::set<std::string>
hardware_repeat_mouse_triggers_of_lines(const std::vector<std::string>& lines);

// The board's own repeat loop: which run owns it, which keys its lines touch, and how it is
// started and stopped. Start and stop are exclusive under `hardware_repeat_lock`.
class HardwareRepeat {
public:
    HardwareRepeat(EngineCore& core, input::OutputEchoSuppression& echo,
                   input::KeyboardPassthrough& passthrough)
        : core_(core), echo_(echo), passthrough_(passthrough)
    {}

    // Loads the cycle into the board and polls until the run is stopped or paused; on the way
    // out stops the board's loop unless a newer run owns it. False when nothing was looped.
    bool run_hardware_repeat_until_stop(const std::vector<model::ActionModel>& actions,
                                        const model::MacroModel& macro, const StopSignal* stop,
                                        Generation generation, const StopSignal* pause);

    struct StopOptions {
        bool restore_passthrough = true;
        bool finish_cycle = false;
        std::optional<std::vector<std::string>> cycle_lines;
        Generation generation;
        const StopSignal* abort_event = nullptr;
        bool skip_physical_release_ignores = false;
        // The board also lets go of everything once the loop is stopped (the stop of all
        // macros), before the loop's keys are released and passthrough keys pressed again.
        bool release_all = false;
        // Keys the runs held that the caller has already struck from the echo stores' books:
        // a release-all announces their echoes, and when the board lets go of things one by
        // one (the user holds keys through it), these go too.
        std::set<std::string> run_keys;
    };
    // Answers whether the board reported the stop (or the fallback release) as done.
    bool stop_hardware_repeat_loop(const StopOptions& options);
    bool stop_hardware_repeat_loop() { return stop_hardware_repeat_loop(StopOptions{}); }

    void wait_hardware_repeat_cycle_finish(const std::vector<std::string>& cycle_lines,
                                           Generation generation);

    void set_hardware_repeat_output_keys(const std::vector<std::string>& lines);
    void clear_hardware_repeat_output_keys();
    std::set<std::string> hardware_repeat_output_key_snapshot() const;
    bool hardware_repeat_outputs_key(const std::string& key_name) const;
    void guard_hardware_repeat_stop_keys(const std::set<std::string>& keys);

    std::uint64_t hardware_repeat_owner() const;

private:
    EngineCore& core_;
    input::OutputEchoSuppression& echo_;
    input::KeyboardPassthrough& passthrough_;

    mutable std::recursive_mutex hardware_repeat_output_lock_;
    std::set<std::string> hardware_repeat_output_keys_;
    mutable std::recursive_mutex hardware_repeat_lock_;
    std::uint64_t hardware_repeat_owner_ = 0;
};

} // namespace qs::engine
