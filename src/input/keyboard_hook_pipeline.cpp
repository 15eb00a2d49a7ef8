#include "input/keyboard_hook_pipeline.h"

#include "input/profile_debug_state.h"
#include "model/key_codes.h"
#include "model/key_names.h"
#include "platform/process_info.h"

#include <cstdio>
#include <exception>

namespace qs::input {

namespace {

std::string hex(unsigned value, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

bool key_message(std::uintptr_t wparam)
{
    return wparam == platform::wm::KEYDOWN || wparam == platform::wm::KEYUP ||
           wparam == platform::wm::SYSKEYDOWN || wparam == platform::wm::SYSKEYUP;
}

} // namespace

bool foreground_window_is_own_process(platform::DesktopApi& desktop)
{
    try {
        const platform::NativeWindow window = desktop.foreground_window();
        if (window == nullptr) {
            return false;
        }
        std::uint32_t pid = 0;
        if (desktop.window_thread_process_id(window, &pid) == 0) {
            return false;
        }
        return pid != 0 && pid == platform::current_process_id();
    } catch (...) {
        return false;
    }
}

KeyboardHookPipeline::KeyboardHookPipeline(KeyboardPassthroughHandler& handler,
                                           OutputEchoSuppression& echo, WinKeyState& win_state,
                                           HookTriggerSink& engine, Options options)
    : handler_(handler), state_(handler.passthrough().state()), echo_(echo), win_state_(win_state),
      engine_(engine), tracer_(options.tracer), should_trace_(std::move(options.should_trace)),
      log_(std::move(options.log)),
      hooks_(options.hooks ? *options.hooks : platform::input_hooks()), raw_(options.raw),
      win_logic_(options.win_logic), rp_(options.rp), health_(options.health), thread_(hooks_)
{}

KeyboardHookPipeline::~KeyboardHookPipeline()
{
    stop_keyboard_hook();
    gate_->close();
}

void KeyboardHookPipeline::log(const std::string& line) const
{
    if (log_) {
        log_(line);
    }
}

void KeyboardHookPipeline::ensure_keyboard_hook_running()
{
    if (!keyboard_hook_required()) {
        stop_keyboard_hook();
        return;
    }
    if (keyboard_hook_alive()) {
        if (tracer_.enabled()) {
            tracer_.trace_with_state("hook_keep_existing thread=" +
                                     std::to_string(keyboard_hook_thread_id()));
        }
        return;
    }
    refresh_key_hooks();
}

void KeyboardHookPipeline::refresh_key_hooks()
{
    std::lock_guard<std::mutex> guard(hook_lock_);
    thread_.stop();
    if (!keyboard_hook_required()) {
        return;
    }
    // The procedure holds the gate, not this object: Windows may call it for as long as the
    // hook is installed, which can outlive an abandoned thread.
    std::shared_ptr<HookCallbackGate> gate = gate_;
    auto install = [this, gate](platform::InputHooks& hooks) {
        auto self = std::make_shared<platform::HookHandle>(nullptr);
        platform::HookHandle handle = hooks.set_keyboard_hook(
            [this, gate, self, &hooks](int code, std::uintptr_t wparam,
                                       const platform::KeyboardHookRecord& record) noexcept {
                std::intptr_t answer = 0;
                bool answered = false;
                try {
                    answered = gate->run([&] {
                        if (health_ != nullptr) {
                            health_->note_hook_event(HookHealthWatchdog::HookKind::keyboard);
                        }
                        answer = keyboard_hook_callback(*self, code, wparam, record);
                    });
                } catch (...) {
                    answered = false;
                }
                return answered ? answer : hooks.call_next_hook(*self, code, wparam, record);
            });
        *self = handle;
        return handle;
    };
    auto finished = [this, gate] { gate->run([&] { tracer_.trace("hook_uninstall"); }); };
    std::string error;
    switch (thread_.start("qs-keyboard-hook", install, finished, &error)) {
    case LowLevelHookThread::StartResult::installed:
        tracer_.trace("hook_install ok thread=" + std::to_string(thread_.thread_id()));
        break;
    case LowLevelHookThread::StartResult::install_failed:
        tracer_.trace("hook_install failed");
        log("[경고] 키보드 원본 입력 차단 훅을 설치하지 못했어.");
        break;
    case LowLevelHookThread::StartResult::thread_failed:
        log("[경고] 키보드 차단 훅 시작 실패: " + error);
        break;
    }
}

void KeyboardHookPipeline::stop_keyboard_hook()
{
    std::lock_guard<std::mutex> guard(hook_lock_);
    thread_.stop();
}

bool KeyboardHookPipeline::keyboard_hook_alive() const
{
    std::lock_guard<std::mutex> guard(hook_lock_);
    return thread_.alive();
}

platform::ThreadId KeyboardHookPipeline::keyboard_hook_thread_id() const
{
    std::lock_guard<std::mutex> guard(hook_lock_);
    return thread_.thread_id();
}

std::intptr_t KeyboardHookPipeline::keyboard_hook_callback(platform::HookHandle self, int code,
                                                           std::uintptr_t wparam,
                                                           const platform::KeyboardHookRecord& r)
{
    RpTriggerOutputPtr echo;
    if (code == platform::HC_ACTION_CODE && key_message(wparam)) {
        const bool pressed = wparam == platform::wm::KEYDOWN || wparam == platform::wm::SYSKEYDOWN;
        // How late this call comes after the system took the event in: a board echo is judged
        // by when it arrived, not by when this thread got round to it.
        event_late_seconds_ = platform::hook_call_lateness(hooks_, r.time);
        try {
            if (decide(static_cast<int>(r.vk_code), static_cast<int>(r.scan_code), r.flags, pressed,
                       static_cast<std::uint32_t>(wparam), &echo)) {
                return 1;
            }
        } catch (const std::exception& e) {
            // Passing on is the answer that cannot lose the user's key.
            tracer_.trace(std::string("hook_error ") + e.what());
            log(std::string("[경고] 키보드 훅 처리 오류: ") + e.what());
        } catch (...) {
            tracer_.trace("hook_error");
        }
    }
    const std::intptr_t answer = hooks_.call_next_hook(self, code, wparam, r);
    if (echo && rp_ != nullptr) {
        // The board's echo of a queued output went on: the worker may send the next one.
        rp_->output_queue().complete_expected_rp_trigger_output(echo, "hook");
    }
    return answer;
}

bool KeyboardHookPipeline::rp_hook_raw_audit(const std::string& key, bool pressed, bool traced,
                                             RpTriggerOutputPtr* echo, bool* audited)
{
    RpTriggerOutputQueue& queue = rp_->output_queue();
    // Without a registration no record can ever come: nothing to wait for or look up.
    if (raw_ == nullptr || !raw_->raw_keyboard_registered()) {
        return false;
    }
    const bool expected = queue.expected_rp_trigger_output_matches(key, pressed);
    const bool guard = key == "win" && queue.rp_output_win_echo_guard_active();
    const double wait = key == "win" ? rp_win_echo_raw_match_wait_seconds
                                     : (expected ? raw_keyboard_hook_match_wait_seconds : 0.0);
    const std::optional<RawMatch> record =
        raw_->match_rp_raw_keyboard_audit("hook", key, pressed, wait, 0.025, true);
    if (record) {
        *audited = true;
        if (traced || (!record->physical && tracer_.enabled())) {
            char device[32];
            std::snprintf(
                device, sizeof device, "0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(record->device)));
            char age[32];
            std::snprintf(age, sizeof age, "%.4f", record->age);
            tracer_.trace_with_state("rp_hook_raw_audit key=" + key +
                                     " pressed=" + std::string(trace_bool(pressed)) +
                                     " physical=" + std::string(trace_bool(record->physical)) +
                                     " device=" + device + " age=" + age);
        }
        if (!record->physical) {
            *echo = queue.consume_expected_rp_trigger_output(key, pressed);
            // A macro's own output was announced to the echo stores as well: used up here.
            echo_.consume_keyboard_output_ignore_paired(key, pressed);
            if (!pressed) {
                engine_.schedule_repeat_release_check(key);
            }
            return true;
        }
        // A fresh physical Win press (not the typing repeat of a held one) while a hold is still
        // marked: that hold's release went missing.
        if (key == "win" && pressed && !state_.keyboard_physical_key_down("win") &&
            !raw_->raw_keyboard_owns_passthrough_input() && rp_->rp_win_session_active()) {
            rp_->finalize_rp_win_session("hook_fresh_physical_win_down");
        }
        return false;
    }
    if (key == "win" && guard) {
        *echo = queue.consume_expected_rp_trigger_output(key, pressed);
        tracer_.trace_with_state(
            "rp_hook_win_echo_guard_bypass pressed=" + std::string(trace_bool(pressed)) +
            " expected=" + std::string(trace_bool(*echo != nullptr)));
        return true;
    }
    return false;
}

bool KeyboardHookPipeline::decide(int vk, int scan, std::uint32_t flags, bool pressed,
                                  std::uint32_t message, RpTriggerOutputPtr* echo)
{
    std::string key = model::key_name_from_vk_scan(vk, scan, static_cast<int>(flags));
    if (key.empty()) {
        return false;
    }
    const bool injected = (flags & platform::llkhf_bits::INJECTED) != 0;
    const bool traced = tracer_.enabled() && should_trace_ && should_trace_(vk, key);
    if (traced) {
        tracer_.trace_with_state("hook_event vk=" + hex(static_cast<unsigned>(vk), 2) +
                                 " key=" + key + " pressed=" + std::string(trace_bool(pressed)) +
                                 " msg=" + hex(message, 4) + " flags=" + hex(flags, 2) +
                                 " injected=" + std::string(trace_bool(injected)));
    }
    // Software input, our own injected keys included, is never ours to judge.
    if (injected) {
        if (traced) {
            tracer_.trace("hook_skip_injected");
        }
        return false;
    }
    if (vk == platform::vk::LWIN || vk == platform::vk::RWIN) {
        key = "win";
    }
    const bool rp = rp_enabled();
    if (rp && key == "win") {
        rp_->update_rp_win_release_watchdog(pressed);
    }
    // The selective output queue's echoes: Raw Input's record of the board, or else the edge
    // the worker is waiting for.
    bool audited = false;
    if (rp && rp_hook_raw_audit(key, pressed, traced, echo, &audited)) {
        return false;
    }
    if (!audited && rp_ != nullptr) {
        if (RpTriggerOutputPtr taken =
                rp_->output_queue().consume_expected_rp_trigger_output(key, pressed)) {
            *echo = std::move(taken);
            return false;
        }
    }

    if (keyboard_recording_active()) {
        note_keyboard_physical_event(key, pressed);
        emit_keyboard_recording_event(key, pressed, event_late_seconds_);
        if (!pressed && handler_.release_passthrough_key_before_native_bypass(key, "recording")) {
            // The board pressed this key before the recording began: the board lets go of it,
            // or it would hold it for good.
            return true;
        }
        // The key goes to the system natively; a release after the recording has ended must
        // go there as well.
        handler_.note_native_key_edge(key, pressed);
        return false;
    }

    if (rp && pressed) {
        // A press of a key the board holds: the board's typing repeat or the keyboard's.
        if (const std::optional<bool> swallow = rp_->handle_board_held_typing_repeat(key, traced)) {
            return *swallow;
        }
    }
    if (rp && raw_ != nullptr && raw_->raw_keyboard_owns_passthrough_input()) {
        if (traced) {
            tracer_.trace_with_state("hook_raw_owns_passthrough_bypass key=" + key +
                                     " pressed=" + std::string(trace_bool(pressed)));
        }
        return false;
    }

    // The board is a keyboard too: what it typed comes back here without the injected flag.
    // The loop's keys are read before the marks: a loop taken over marks its keys before it
    // lets them go, so its last tap is found in one or the other.
    const bool loop_key = engine_.hardware_repeat_outputs_key(key);
    const bool marked = echo_.keyboard_macro_output_event_active(key, pressed);
    std::optional<RawMatch> raw_match;
    if (!rp && raw_ != nullptr && raw_->raw_keyboard_discriminates()) {
        const bool expected = marked || loop_key ||
                              echo_._has_keyboard_output_ignore(key, pressed, event_late_seconds_);
        // Only a key the board may have typed is worth waiting for; for any other the record
        // is taken when it is already there.
        raw_match = raw_->match_raw_keyboard_event_for_hook(
            key, pressed, expected ? raw_keyboard_hook_match_wait_seconds : 0.0);
        if (traced || (expected && tracer_.enabled())) {
            tracer_.trace_with_state(
                raw_match
                    ? "hook_raw_match key=" + key + " pressed=" + std::string(trace_bool(pressed)) +
                          " physical=" + std::string(trace_bool(raw_match->physical))
                    : "hook_raw_match_missed key=" + key +
                          " pressed=" + std::string(trace_bool(pressed)));
        }
    }
    bool paired_key = false;
    if (raw_match && !raw_match->physical) {
        // Raw Input saw the board type it: the echo passes, and its announcement is used up.
        echo_.consume_keyboard_output_ignore_paired(key, pressed);
        if (!pressed) {
            engine_.schedule_repeat_release_check(key);
        }
        return false;
    }
    if (!raw_match) {
        // The board typed this key moments ago, or is about to, while the user's own trigger
        // on it runs: its edges are ambiguous.
        const bool self_typed = (marked || loop_key || echo_.keyboard_output_ignore_pending(key)) &&
                                engine_.running_trigger_uses_key(key);
        if (self_typed) {
            // A running trigger's own key: its edges may be the user's even while the macro
            // types the same key, so the output marks prove nothing here. One announced board
            // edge pairs with one echo; an edge without an announcement is the user's.
            paired_key = true;
            if (echo_.consume_keyboard_output_ignore_paired(key, pressed)) {
                if (traced) {
                    tracer_.trace_with_state("hook_paired_output_event key=" + key +
                                             " pressed=" + std::string(trace_bool(pressed)));
                }
                if (!pressed) {
                    engine_.schedule_repeat_release_check(key);
                }
                return false;
            }
        } else {
            if (marked) {
                echo_._discard_keyboard_output_ignore(key, pressed);
                if (traced) {
                    tracer_.trace_with_state("hook_macro_output_event key=" + key +
                                             " pressed=" + std::string(trace_bool(pressed)));
                }
                if (!pressed) {
                    engine_.schedule_repeat_release_check(key);
                }
                return false;
            }
            const bool protected_win_release =
                key == "win" && !pressed && state_.keyboard_physical_key_down("win") &&
                win_state_.win_hotkey_mode() == WinHotkeyMode::pending &&
                !win_state_.win_profile_hotkey_active.load() &&
                !win_state_.win_shell_hotkey_active.load();
            if (!protected_win_release &&
                echo_._consume_keyboard_output_ignore(key, pressed, event_late_seconds_)) {
                if (!pressed) {
                    engine_.schedule_repeat_release_check(key);
                }
                return false;
            }
            if (loop_key) {
                return false;
            }
        }
    }

    note_keyboard_physical_event(key, pressed);
    if (pressed) {
        // The user holds the key now: a release-all's guess that the board might still have
        // held it must not take the user's own release for its echo.
        echo_.note_physical_key_press(key);
    }
    if (key == "win") {
        win_state_.profile_win_latch_down.store(pressed);
    }
    if (win_logic_ != nullptr) {
        const bool handled = win_logic_->handle_profile_function_key(vk, pressed);
        if (traced || (handled && tracer_.enabled())) {
            tracer_.trace_with_state("hook_profile_result key=" + key +
                                     " pressed=" + std::string(trace_bool(pressed)) +
                                     " handled=" + std::string(trace_bool(handled)));
        }
        if (handled) {
            return true;
        }
    }
    if (raw_ != nullptr && raw_->refresh_text_input_passthrough_mode("hook")) {
        if (!pressed) {
            handler_.release_passthrough_key_before_native_bypass(key, "hook_text_input");
        }
        if (traced) {
            tracer_.trace_with_state("hook_text_input_bypass key=" + key);
        }
        return false;
    }
    const bool consumed = handler_.handle_keyboard_passthrough_event(key, vk, pressed);
    if (paired_key && !pressed && !raw_match) {
        // Without Raw Input's word this release may be the board's echo after all: passing it
        // on can never leave the key down at the target.
        return false;
    }
    return consumed;
}

bool KeyboardHookPipeline::handle_raw_keyboard_input(std::intptr_t lparam)
{
    if (raw_ == nullptr) {
        return false;
    }
    std::optional<RawKeyEvent> event;
    try {
        event = raw_->read_raw_keyboard_event(lparam);
    } catch (...) {
        return false;
    }
    if (!event) {
        return false;
    }
    const std::string& key = event->key;
    const bool pressed = event->pressed;
    const bool traced = tracer_.enabled() && should_trace_ && should_trace_(event->vk, key);
    const bool rp = rp_enabled();
    if (!event->physical) {
        if (rp && key == "win") {
            // The board's Win, queued or not: the hook lets Win events pass for a while.
            rp_->output_queue().mark_rp_output_win_echo_guard(pressed, "raw_output");
        }
        raw_->remember_raw_keyboard_event(key, pressed, false, event->device,
                                          rp && foreground_window_is_own_process());
        if (rp_ != nullptr) {
            if (RpTriggerOutputPtr echo =
                    rp_->output_queue().consume_expected_rp_trigger_output(key, pressed)) {
                rp_->output_queue().complete_expected_rp_trigger_output(echo, "raw");
            }
        }
        if (tracer_.enabled()) {
            char device[32];
            std::snprintf(
                device, sizeof device, "0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(event->device)));
            tracer_.trace_with_state("raw_output_device_event key=" + key + " pressed=" +
                                     std::string(trace_bool(pressed)) + " device=" + device);
        }
        return true;
    }
    const bool win_hold_was_in_progress = win_state_.win_key_down.load() ||
                                          win_state_.profile_win_latch_down.load() ||
                                          state_.keyboard_physical_key_down("win");
    if (event->device == nullptr && win_logic_ != nullptr &&
        win_logic_->os_win_release_guard_active()) {
        // Software input while our own Win output runs is taken for that output.
        if (traced || tracer_.enabled()) {
            tracer_.trace_with_state("raw_skip_synthetic_event key=" + key +
                                     " pressed=" + std::string(trace_bool(pressed)));
        }
        return true;
    }
    if (rp && key == "win" && pressed && foreground_window_is_own_process()) {
        raw_->begin_rp_win_capture("raw_win_down");
    }
    raw_->remember_raw_keyboard_event(key, pressed, true, event->device, false);
    if (traced) {
        tracer_.trace_with_state("raw_input key=" + key +
                                 " pressed=" + std::string(trace_bool(pressed)) + " physical=True");
    }
    if (rp) {
        if (keyboard_recording_active()) {
            note_keyboard_physical_event(key, pressed);
            emit_keyboard_recording_event(key, pressed);
            if (key == "win" && !pressed) {
                end_rp_win_capture("raw_win_up_recording");
            }
            return true;
        }
        rp_handle_raw_keyboard_event(*event, win_hold_was_in_progress, traced);
        return true;
    }
    if (keyboard_hook_alive()) {
        // The hook owns every decision of the classic pipeline. One thing Raw Input adds: a
        // release of a running trigger's key that the hook may have taken for the board's echo
        // (it came before this record) still ends the physical hold, and a repeat on that key
        // checks its trigger.
        if (!pressed && raw_->raw_keyboard_discriminates() && key != "win" && key != "ctrl" &&
            key != "alt" && engine_.running_trigger_uses_key(key)) {
            state_.with_lock(
                [&](KeyboardPassthroughState::Sets& s) { s.keyboard_physical_down.erase(key); });
            engine_.schedule_repeat_release_check(key);
        }
        return true;
    }
    // No hook (it failed to install, or Windows dropped it): Raw Input keeps the physical state
    // and the Win hold, so the Start menu still opens over the program's own window.
    if (keyboard_recording_active()) {
        note_keyboard_physical_event(key, pressed);
        emit_keyboard_recording_event(key, pressed);
        return true;
    }
    note_keyboard_physical_event(key, pressed);
    if (raw_->refresh_text_input_passthrough_mode("raw_legacy")) {
        return true;
    }
    if (win_logic_ == nullptr) {
        return true;
    }
    if (key == "win") {
        win_state_.profile_win_latch_down.store(pressed);
        if (pressed) {
            if (!win_hold_was_in_progress) {
                win_logic_->reset_win_hold_tracking();
            }
            win_state_.win_key_down.store(true);
            if (win_state_.win_hotkey_mode() == WinHotkeyMode::idle) {
                win_state_.set_win_hotkey_mode(WinHotkeyMode::pending);
            }
        } else {
            const bool tap = win_logic_->lone_win_tap_ready() && foreground_window_is_own_process();
            win_state_.win_key_down.store(false);
            win_state_.profile_win_latch_down.store(false);
            if (!win_logic_->win_profile_hotkey_consumed()) {
                win_state_.win_passthrough_forwarded.store(false);
                win_state_.set_win_hotkey_mode(WinHotkeyMode::idle);
                if (tap) {
                    win_logic_->start_win_tap();
                }
            }
        }
    } else {
        win_logic_->mark_win_hold_non_win_key(key, pressed);
    }
    return true;
}

void KeyboardHookPipeline::rp_handle_raw_keyboard_event(const RawKeyEvent& event,
                                                        bool win_hold_was_in_progress, bool traced)
{
    const std::string& key = event.key;
    const bool pressed = event.pressed;
    const std::string edge = "key=" + key + " pressed=" + std::string(trace_bool(pressed));
    if (!raw_->raw_keyboard_owns_passthrough_input()) {
        // The hook decides this key; Raw Input keeps the physical state and lets go of what
        // the board still holds for a key that is up.
        note_keyboard_physical_event(key, pressed);
        bool release_sent = false;
        // While the hook runs it releases what the board holds for this key itself (after the
        // minimum hold, or as a Win combination's key); Raw Input comes on another thread and
        // would release it a second time.
        if (!pressed && (key == "win" || !keyboard_hook_alive())) {
            release_sent =
                handler_.release_passthrough_key_before_native_bypass(key, "raw_rp_audit");
        }
        if (key == "win" && !pressed &&
            (win_hold_was_in_progress || release_sent || rp_->rp_win_session_active())) {
            if (release_sent) {
                rp_->finalize_rp_win_session("raw_rp_audit", true);
            } else {
                handler_.handle_keyboard_passthrough_event(key, event.vk, false);
            }
            if (raw_->rp_win_capture_active()) {
                end_rp_win_capture("raw_win_up_during_output");
            }
        }
        if (traced || win_hold_was_in_progress) {
            tracer_.trace_with_state("raw_rp_trigger_audit " + edge);
        }
        return;
    }
    // Legacy messages are blocked over the program's own window: Raw Input routes the key.
    note_keyboard_physical_event(key, pressed);
    if (tracer_.enabled()) {
        tracer_.trace_with_state("raw_rp_nolegacy_route " + edge);
    }
    if (win_logic_ != nullptr && win_logic_->handle_profile_function_key(event.vk, pressed)) {
        if (tracer_.enabled()) {
            tracer_.trace_with_state("raw_rp_profile_handled " + edge);
        }
        if (key == "win" && !pressed) {
            end_rp_win_capture("raw_win_up_profile");
        }
        return;
    }
    handler_.handle_keyboard_passthrough_event(key, event.vk, pressed, true);
    if (key == "win" && !pressed) {
        end_rp_win_capture("raw_win_up");
    }
}

void KeyboardHookPipeline::end_rp_win_capture(const std::string& reason)
{
    if (win_logic_ != nullptr) {
        win_logic_->end_rp_win_capture(reason);
    } else if (raw_ != nullptr) {
        raw_->end_rp_win_capture(reason);
    }
}

void KeyboardHookPipeline::note_keyboard_physical_event(std::string_view key_name, bool pressed)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return;
    }
    const bool rp_win = key == "win" && rp_enabled();
    if (rp_win && pressed) {
        rp_->update_rp_win_release_watchdog(true);
    }
    state_.with_lock([&](KeyboardPassthroughState::Sets& s) {
        if (pressed) {
            s.keyboard_physical_down.insert(key);
        } else {
            s.keyboard_physical_down.erase(key);
            s.keyboard_physical_repeat_suppressed_logged.erase(key);
            s.win_combo_suppressed_until_keyup.erase(key);
        }
    });
    if (key == "ctrl" || key == "alt") {
        engine_.note_trigger_modifier_physical_event(key, pressed);
    }
    if (rp_win && !pressed) {
        rp_->update_rp_win_release_watchdog(false);
    }
    engine_.stop_combo_macros_without_physical_hold();
}

bool KeyboardHookPipeline::keyboard_physical_key_down(std::string_view key_name) const
{
    return state_.keyboard_physical_key_down(model::normalize_key(key_name));
}

void KeyboardHookPipeline::set_keyboard_recording_active(bool active, RecordingCallback callback)
{
    std::lock_guard<std::mutex> guard(keyboard_recording_lock_);
    if (active) {
        ++keyboard_recording_sessions_;
        if (callback) {
            keyboard_recording_callback_ = std::move(callback);
        }
        return;
    }
    if (keyboard_recording_sessions_ > 0) {
        --keyboard_recording_sessions_;
    }
    if (keyboard_recording_sessions_ == 0) {
        keyboard_recording_callback_ = nullptr;
    }
}

bool KeyboardHookPipeline::keyboard_recording_active() const
{
    std::lock_guard<std::mutex> guard(keyboard_recording_lock_);
    return keyboard_recording_sessions_ > 0;
}

void KeyboardHookPipeline::emit_keyboard_recording_event(std::string_view key_name, bool pressed,
                                                         double late_seconds)
{
    RecordingCallback receiver;
    {
        std::lock_guard<std::mutex> guard(keyboard_recording_lock_);
        if (keyboard_recording_sessions_ > 0) {
            receiver = keyboard_recording_callback_;
        }
    }
    if (!receiver) {
        return;
    }
    try {
        receiver(model::normalize_key(key_name), pressed, late_seconds);
    } catch (const std::exception& e) {
        log(std::string("[warning] keyboard recording callback failed: ") + e.what());
    } catch (...) {
        log("[warning] keyboard recording callback failed: unknown error");
    }
}

} // namespace qs::input
