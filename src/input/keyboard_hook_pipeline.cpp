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
      hooks_(options.hooks ? *options.hooks : platform::input_hooks()), health_(options.health),
      thread_(hooks_)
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
    if (code == platform::HC_ACTION_CODE && key_message(wparam)) {
        const bool pressed = wparam == platform::wm::KEYDOWN || wparam == platform::wm::SYSKEYDOWN;
        try {
            if (decide(static_cast<int>(r.vk_code), static_cast<int>(r.scan_code), r.flags, pressed,
                       static_cast<std::uint32_t>(wparam))) {
                return 1;
            }
        } catch (const std::exception& e) {
            // Passing on is the answer that cannot lose the user's key.
            tracer_.trace(std::string("hook_error ") + e.what());
        } catch (...) {
            tracer_.trace("hook_error");
        }
    }
    return hooks_.call_next_hook(self, code, wparam, r);
}

bool KeyboardHookPipeline::decide(int vk, int scan, std::uint32_t flags, bool pressed,
                                  std::uint32_t message)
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
    // The selective pipeline's Raw Input audit and its expected-output transactions come in
    // here once that pipeline exists; the classic pipeline has neither.

    if (keyboard_recording_active()) {
        note_keyboard_physical_event(key, pressed);
        emit_keyboard_recording_event(key, pressed);
        return false;
    }

    // The board is a keyboard too: what it typed comes back here without the injected flag.
    // Without Raw Input to tell the devices apart, an announced edge is taken as the echo.
    if (echo_.keyboard_macro_output_event_active(key, pressed)) {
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
        !win_state_.win_profile_hotkey_active.load() && !win_state_.win_shell_hotkey_active.load();
    if (!protected_win_release && echo_._consume_keyboard_output_ignore(key, pressed)) {
        if (!pressed) {
            engine_.schedule_repeat_release_check(key);
        }
        return false;
    }
    if (engine_.hardware_repeat_outputs_key(key)) {
        return false;
    }

    note_keyboard_physical_event(key, pressed);
    if (key == "win") {
        win_state_.profile_win_latch_down.store(pressed);
    }
    // Profile hotkeys (Win+F1 … F12) and text fields of the program are handled ahead of
    // passthrough once their parts exist; passthrough lets Win combinations go natively.
    return handler_.handle_keyboard_passthrough_event(key, vk, pressed);
}

void KeyboardHookPipeline::note_keyboard_physical_event(std::string_view key_name, bool pressed)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return;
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

void KeyboardHookPipeline::emit_keyboard_recording_event(std::string_view key_name, bool pressed)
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
        receiver(model::normalize_key(key_name), pressed);
    } catch (const std::exception& e) {
        log(std::string("[warning] keyboard recording callback failed: ") + e.what());
    } catch (...) {
        log("[warning] keyboard recording callback failed: unknown error");
    }
}

} // namespace qs::input
