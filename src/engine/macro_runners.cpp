#include "engine/macro_runners.h"

#include "model/key_names.h"

#include <exception>

namespace qs::engine {

const std::vector<model::ActionModel>&
MacroRunners::repeat_cycle_actions(const model::MacroModel& m)
{
    return m.while_held.empty() ? m.on_press : m.while_held;
}

void MacroRunners::report_error(const model::MacroModel& macro, const char* what) noexcept
{
    try {
        std::string detail = "unknown error";
        try {
            throw;
        } catch (const std::exception& e) {
            detail = e.what();
        } catch (...) {
        }
        core_.log("[" + macro.name + "] " + what + " 오류: " + detail);
    } catch (...) {
    }
}

template <typename Fn>
void MacroRunners::cleanup_step(const model::MacroModel& macro, const char* what, Fn&& fn) noexcept
{
    try {
        fn();
    } catch (...) {
        report_error(macro, what);
    }
}

void MacroRunners::run_once(const MacroPtr& macro, std::uint64_t generation,
                            std::uint64_t pause_token, const std::string& trigger_id,
                            const std::optional<CaptureToken>& capture,
                            RunOutputClaims::Claim claim)
{
    const model::MacroModel& m = *macro;
    ModifierRestore restore{capture};
    std::optional<MouseJiggle::Handle> jiggle;
    try {
        core_.log("[" + m.name + "] 한 번 실행 시작");
        restore = modifiers_.neutralize_trigger_modifier(m, capture);
        jiggle = jiggle_.start_macro_mouse_jiggle(m, nullptr, generation, nullptr);
        // Bound to the generation only: releasing the trigger does not cut a "once" run short.
        player_.run_actions(m.on_press, m, nullptr, generation);
    } catch (...) {
        report_error(m, "실행");
    }
    core_.log("[" + m.name + "] 한 번 실행 완료");
    cleanup_step(m, "지글 정지", [&] { jiggle_.stop_macro_mouse_jiggle(jiggle); });
    cleanup_step(m, "해제", [&] { player_.release_macro_action_modifiers(m, claim, true); });
    cleanup_step(m, "보조키 복원", [&] { modifiers_.restore_trigger_modifier(restore); });
    cleanup_step(m, "토글 재개", [&] {
        toggle_pause_.end_toggle_pause_for_macro(pause_token, trigger_id, m.name);
    });
}

void MacroRunners::run_repeat(const MacroPtr& macro, const StopSignalPtr& stop,
                              std::uint64_t generation, std::uint64_t pause_token,
                              const std::string& trigger_id,
                              const std::optional<CaptureToken>& capture,
                              RunOutputClaims::Claim claim)
{
    const model::MacroModel& m = *macro;
    ModifierRestore restore{capture};
    std::optional<MouseJiggle::Handle> jiggle;
    try {
        core_.log("[" + m.name + "] 반복 시작");
        restore = modifiers_.neutralize_trigger_modifier(m, capture);
        jiggle = jiggle_.start_macro_mouse_jiggle(m, stop, generation, nullptr);
        cycle_.run_repeat_cycle_until_stop(repeat_cycle_actions(m), m, stop.get(), generation,
                                           nullptr);
    } catch (...) {
        report_error(m, "반복");
    }
    cleanup_step(m, "지글 정지", [&] { jiggle_.stop_macro_mouse_jiggle(jiggle); });
    cleanup_step(m, "해제", [&] { player_.release_macro_action_modifiers(m, claim, true); });
    cleanup_step(m, "보조키 복원", [&] { modifiers_.restore_trigger_modifier(restore); });
    cleanup_step(m, "토글 재개", [&] {
        toggle_pause_.end_toggle_pause_for_macro(pause_token, trigger_id, m.name);
    });
    core_.log("[" + m.name + "] 반복 종료");
}

void MacroRunners::run_toggle(const MacroPtr& macro, const StopSignalPtr& stop,
                              std::uint64_t generation, const std::string& trigger_id,
                              const StopSignalPtr& pause, const StopSignalPtr& ack,
                              const std::optional<CaptureToken>& capture,
                              RunOutputClaims::Claim claim)
{
    const model::MacroModel& m = *macro;
    ModifierRestore restore{capture};
    std::optional<MouseJiggle::Handle> jiggle;
    try {
        core_.log("[" + m.name + "] 토글 시작");
        restore = modifiers_.neutralize_trigger_modifier(m, capture);
        jiggle = jiggle_.start_macro_mouse_jiggle(m, stop, generation, pause);
        const auto& actions = repeat_cycle_actions(m);
        while (!core_.should_stop(stop.get(), generation)) {
            if (pause->is_set()) {
                if (!toggle_pause_.wait_toggle_resume(trigger_id, m.name, stop.get(), generation,
                                                      *pause, *ack)) {
                    break;
                }
                continue;
            }
            ack->clear();
            const bool ran =
                cycle_.run_repeat_cycle_until_stop(actions, m, stop.get(), generation, pause.get());
            if (pause->is_set() && !core_.should_stop(stop.get(), generation)) {
                // Paused by another macro: let go of everything before acknowledging, so the
                // other macro's output starts on a quiet board.
                player_.release_macro_action_modifiers(m, claim, false);
                if (!toggle_pause_.wait_toggle_resume(trigger_id, m.name, stop.get(), generation,
                                                      *pause, *ack)) {
                    break;
                }
                continue;
            }
            if (!ran || !pause->is_set()) {
                break;
            }
        }
    } catch (...) {
        report_error(m, "토글");
    }
    cleanup_step(m, "지글 정지", [&] { jiggle_.stop_macro_mouse_jiggle(jiggle); });
    ack->set();
    cleanup_step(m, "토글 상태",
                 [&] { toggle_pause_.remove_toggle_pause_state(trigger_id, true, pause.get()); });
    cleanup_step(m, "해제", [&] { player_.release_macro_action_modifiers(m, claim, true); });
    cleanup_step(m, "보조키 복원", [&] { modifiers_.restore_trigger_modifier(restore); });
    core_.log("[" + m.name + "] 토글 종료");
}

void MacroRunners::run_sequence_press(const MacroPtr& macro, const StopSignalPtr& stop,
                                      std::uint64_t generation, const std::string& trigger_id,
                                      std::uint64_t run_id,
                                      const std::optional<CaptureToken>& capture,
                                      RunOutputClaims::Claim claim)
{
    const model::MacroModel& m = *macro;
    std::optional<MouseJiggle::Handle> jiggle;
    try {
        core_.log("[" + m.name + "] 누를 때 동작");
        // The restore belongs to the release side, which receives the capture token.
        modifiers_.neutralize_trigger_modifier(m, capture);
        jiggle = jiggle_.start_macro_mouse_jiggle(m, stop, generation, nullptr);
        player_.run_actions(m.on_press, m, nullptr, generation);
        if (!m.while_held.empty()) {
            cycle_.run_repeat_cycle_until_stop(m.while_held, m, stop.get(), generation, nullptr);
        }
    } catch (...) {
        report_error(m, "누를 때 동작");
    }
    cleanup_step(m, "지글 정지", [&] { jiggle_.stop_macro_mouse_jiggle(jiggle); });
    // Keys that `on_press` pressed stay down while the trigger is held; the release side (or a
    // stop of everything) lets go of them.
    // After a stop of everything no release side plays: the claim ends here.
    const bool stopped_all = generation != core_.current_stop_generation();
    const bool ended = stop->is_set() || stopped_all;
    if (ended && !sequence_ids_.sequence_run_replaced(trigger_id, run_id)) {
        cleanup_step(m, "해제",
                     [&] { player_.release_macro_action_modifiers(m, claim, stopped_all); });
    } else if (stopped_all) {
        player_.end_run_output(claim);
    }
}

void MacroRunners::run_sequence_release_after_press(
    const MacroPtr& macro, const RunHandlePtr& press_thread, std::uint64_t generation,
    const std::string& trigger_id, std::uint64_t run_id, std::uint64_t pause_token,
    const std::optional<CaptureToken>& capture, RunOutputClaims::Claim claim)
{
    const model::MacroModel& m = *macro;
    if (press_thread) {
        press_thread->wait();
    }
    if (generation != core_.current_stop_generation()) {
        cleanup_step(m, "해제", [&] { player_.release_macro_action_modifiers(m, claim, true); });
        cleanup_step(m, "보조키 복원", [&] { modifiers_.restore_capture_token(capture); });
        cleanup_step(m, "토글 재개", [&] {
            toggle_pause_.end_toggle_pause_for_macro(pause_token, trigger_id, m.name);
        });
        return;
    }
    if (sequence_ids_.sequence_run_replaced(trigger_id, run_id)) {
        core_.trace_state("sequence_release_skip_replaced trigger=" + trigger_id +
                          " run=" + std::to_string(run_id) + " macro=" + m.name);
        player_.end_run_output(claim);
        cleanup_step(m, "보조키 복원", [&] { modifiers_.restore_capture_token(capture); });
        cleanup_step(m, "토글 재개", [&] {
            toggle_pause_.end_toggle_pause_for_macro(pause_token, trigger_id, m.name);
        });
        return;
    }
    run_sequence_release(macro, generation, trigger_id, run_id, pause_token, capture, claim);
}

void MacroRunners::run_sequence_release(const MacroPtr& macro, std::uint64_t generation,
                                        const std::string& trigger_id, std::uint64_t run_id,
                                        std::uint64_t pause_token,
                                        const std::optional<CaptureToken>& capture,
                                        RunOutputClaims::Claim claim)
{
    const model::MacroModel& m = *macro;
    std::optional<MouseJiggle::Handle> jiggle;
    try {
        core_.log("[" + m.name + "] 뗄 때 동작");
        jiggle = jiggle_.start_macro_mouse_jiggle(m, nullptr, generation, nullptr);
        player_.run_actions(m.on_release, m, nullptr, generation);
    } catch (...) {
        report_error(m, "뗄 때 동작");
    }
    cleanup_step(m, "지글 정지", [&] { jiggle_.stop_macro_mouse_jiggle(jiggle); });
    if (!sequence_ids_.sequence_run_replaced(trigger_id, run_id)) {
        cleanup_step(m, "해제", [&] { player_.release_macro_action_modifiers(m, claim, true); });
    } else {
        player_.end_run_output(claim);
    }
    cleanup_step(m, "보조키 복원", [&] { modifiers_.restore_capture_token(capture); });
    cleanup_step(m, "토글 재개", [&] {
        toggle_pause_.end_toggle_pause_for_macro(pause_token, trigger_id, m.name);
    });
}

} // namespace qs::engine
