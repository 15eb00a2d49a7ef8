#include "input/mouse_hook_pipeline.h"

#include "model/key_codes.h"

#include <exception>

namespace qs::input {

MouseTriggerEdge mouse_trigger_from_message(std::uintptr_t wparam,
                                            const platform::MouseHookRecord& record)
{
    namespace wm = platform::wm;
    switch (wparam) {
    case wm::LBUTTONDOWN:
        return {"mouse left", true};
    case wm::LBUTTONUP:
        return {"mouse left", false};
    case wm::RBUTTONDOWN:
        return {"mouse right", true};
    case wm::RBUTTONUP:
        return {"mouse right", false};
    case wm::MOUSEWHEEL: {
        const int delta = platform::wheel_delta_of(record.mouse_data);
        if (delta > 0) {
            return {"wheel up", std::nullopt};
        }
        if (delta < 0) {
            return {"wheel down", std::nullopt};
        }
        return {};
    }
    default:
        return {};
    }
}

MouseHookPipeline::MouseHookPipeline(OutputEchoSuppression& echo, HookTriggerSink& engine,
                                     Options options)
    : echo_(echo), engine_(engine), tracer_(options.tracer), log_(std::move(options.log)),
      hooks_(options.hooks ? *options.hooks : platform::input_hooks()),
      async_keys_(options.async_keys), health_(options.health), thread_(hooks_)
{}

MouseHookPipeline::~MouseHookPipeline()
{
    stop_mouse_hook();
    gate_->close();
}

void MouseHookPipeline::refresh_mouse_listener()
{
    std::lock_guard<std::mutex> guard(hook_lock_);
    thread_.stop();
    // Without a mouse trigger no hook at all: every click would otherwise wait for this
    // process.
    if (!engine_.mouse_triggers_configured()) {
        return;
    }
    std::shared_ptr<HookCallbackGate> gate = gate_;
    auto install = [this, gate](platform::InputHooks& hooks) {
        auto self = std::make_shared<platform::HookHandle>(nullptr);
        platform::HookHandle handle = hooks.set_mouse_hook(
            [this, gate, self, &hooks](int code, std::uintptr_t wparam,
                                       const platform::MouseHookRecord& record) noexcept {
                std::intptr_t answer = 0;
                bool answered = false;
                try {
                    answered = gate->run([&] {
                        if (health_ != nullptr) {
                            health_->note_hook_event(HookHealthWatchdog::HookKind::mouse);
                        }
                        answer = mouse_hook_callback(*self, code, wparam, record);
                    });
                } catch (...) {
                    answered = false;
                }
                return answered ? answer : hooks.call_next_hook(*self, code, wparam, record);
            });
        *self = handle;
        return handle;
    };
    std::string error;
    switch (thread_.start("qs-mouse-hook", install, {}, &error)) {
    case LowLevelHookThread::StartResult::installed:
        tracer_.trace("mouse_hook_install ok thread=" + std::to_string(thread_.thread_id()));
        break;
    case LowLevelHookThread::StartResult::install_failed:
        if (log_) {
            log_("[경고] 마우스 원본 입력 차단 훅을 설치하지 못했어.");
        }
        break;
    case LowLevelHookThread::StartResult::thread_failed:
        if (log_) {
            log_("[경고] 마우스 매핑 차단 훅 시작 실패: " + error);
        }
        break;
    }
}

void MouseHookPipeline::stop_mouse_hook()
{
    std::lock_guard<std::mutex> guard(hook_lock_);
    thread_.stop();
}

bool MouseHookPipeline::mouse_hook_alive() const
{
    std::lock_guard<std::mutex> guard(hook_lock_);
    return thread_.alive();
}

std::intptr_t MouseHookPipeline::mouse_hook_callback(platform::HookHandle self, int code,
                                                     std::uintptr_t wparam,
                                                     const platform::MouseHookRecord& record)
{
    if (code == platform::HC_ACTION_CODE) {
        try {
            if (decide(wparam, record)) {
                return 1;
            }
        } catch (const std::exception& e) {
            tracer_.trace(std::string("mouse_hook_error ") + e.what());
        } catch (...) {
            tracer_.trace("mouse_hook_error");
        }
    }
    return hooks_.call_next_hook(self, code, wparam, record);
}

bool MouseHookPipeline::decide(std::uintptr_t wparam, const platform::MouseHookRecord& record)
{
    const MouseTriggerEdge edge = mouse_trigger_from_message(wparam, record);
    if (edge.trigger.empty()) {
        return false;
    }
    if (!engine_.mouse_trigger_mapped(edge.trigger)) {
        return false;
    }
    // The board's own click or notch, announced by the macro that made it.
    if (echo_._consume_mouse_output_ignore(edge.trigger, edge.pressed)) {
        return false;
    }
    // The board loop's clicks and notches are not announced one by one.
    if (echo_.loop_mouse_output_event(edge.trigger, edge.pressed)) {
        if (tracer_.enabled()) {
            tracer_.trace("mouse_loop_output trigger=" + edge.trigger);
        }
        return false;
    }
    // A button's release goes where its press went. A Ctrl-click whose Ctrl was let go first
    // would otherwise lose its release to the trigger (the system keeps the button held), and a
    // trigger whose release comes with Ctrl down would never end its macro.
    const unsigned bit = edge.trigger == "mouse left"    ? 1U
                         : edge.trigger == "mouse right" ? 2U
                                                         : 0U;
    const bool release = edge.pressed.has_value() && !*edge.pressed;
    if (bit != 0 && release) {
        if ((presses_passed_.fetch_and(~bit) & bit) != 0) {
            return false;
        }
        if ((presses_taken_.fetch_and(~bit) & bit) != 0) {
            return dispatch_mouse_trigger(edge);
        }
    }
    // Ctrl-click and Alt-click reach the system untouched. The keyboard hook's own account
    // comes first: it knows a Ctrl that is still held back from the system.
    const platform::AsyncKeyState& keys =
        async_keys_ != nullptr ? *async_keys_ : platform::async_key_state();
    if (engine_.trigger_modifier_held() || model::ctrl_modifier_down(keys) ||
        model::alt_modifier_down(keys)) {
        if (bit != 0 && !release) {
            presses_passed_.fetch_or(bit);
            presses_taken_.fetch_and(~bit);
        }
        return false;
    }
    if (bit != 0 && !release) {
        presses_taken_.fetch_or(bit);
        presses_passed_.fetch_and(~bit);
    }
    return dispatch_mouse_trigger(edge);
}

bool MouseHookPipeline::dispatch_mouse_trigger(const MouseTriggerEdge& edge)
{
    if (tracer_.enabled()) {
        tracer_.trace("mouse_trigger trigger=" + edge.trigger +
                      " edge=" + (edge.pressed ? (*edge.pressed ? "press" : "release") : "notch"));
    }
    engine_.dispatch_mouse_trigger(edge.trigger, edge.pressed);
    return true;
}

} // namespace qs::input
