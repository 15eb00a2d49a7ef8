// A hook the system refuses to install: the user is told, nothing hangs, and the next refresh
// tries again.

#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "platform/sim/sim_desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace qs::input::test {
namespace {

namespace pf = qs::platform;

// The simulated desktop, except that it refuses low-level hooks while told to.
class RefusingHooks final : public pf::InputHooks {
public:
    explicit RefusingHooks(pf::InputHooks& inner) : inner_(inner) {}
    std::atomic<bool> refuse{true};

    pf::ThreadId current_thread_id() override { return inner_.current_thread_id(); }
    void ensure_message_queue() override { inner_.ensure_message_queue(); }
    pf::HookHandle set_keyboard_hook(pf::KeyboardHookProc proc) override
    {
        return refuse ? nullptr : inner_.set_keyboard_hook(std::move(proc));
    }
    pf::HookHandle set_mouse_hook(pf::MouseHookProc proc) override
    {
        return refuse ? nullptr : inner_.set_mouse_hook(std::move(proc));
    }
    bool unhook(pf::HookHandle hook) override { return inner_.unhook(hook); }
    std::intptr_t call_next_hook(pf::HookHandle h, int c, std::uintptr_t w,
                                 const pf::KeyboardHookRecord& r) override
    {
        return inner_.call_next_hook(h, c, w, r);
    }
    std::intptr_t call_next_hook(pf::HookHandle h, int c, std::uintptr_t w,
                                 const pf::MouseHookRecord& r) override
    {
        return inner_.call_next_hook(h, c, w, r);
    }
    int get_message(pf::ThreadMessage& out) override { return inner_.get_message(out); }
    void dispatch_message(const pf::ThreadMessage& m) override { inner_.dispatch_message(m); }
    bool post_thread_message(pf::ThreadId t, std::uint32_t m, std::uintptr_t w,
                             std::intptr_t l) override
    {
        return inner_.post_thread_message(t, m, w, l);
    }
    bool register_raw_input_devices(std::span<const pf::RawInputDevice> d) override
    {
        return inner_.register_raw_input_devices(d);
    }
    bool get_raw_keyboard_data(std::intptr_t l, pf::RawKeyboardRecord& out) override
    {
        return inner_.get_raw_keyboard_data(l, out);
    }
    std::string raw_input_device_name(pf::RawDeviceHandle d) override
    {
        return inner_.raw_input_device_name(d);
    }
    bool register_hot_key(pf::NativeWindow w, int id, std::uint32_t m, std::uint32_t vk) override
    {
        return inner_.register_hot_key(w, id, m, vk);
    }
    bool unregister_hot_key(pf::NativeWindow w, int id) override
    {
        return inner_.unregister_hot_key(w, id);
    }

private:
    pf::InputHooks& inner_;
};

TEST(HookInstallTest, ARefusedHookIsReportedAndTheNextRefreshInstallsIt)
{
    pf::sim::SimDesktop desk;
    RefusingHooks hooks(desk);
    device::SerialDevice device; // no board: nothing here needs one
    engine::MacroController::Options options;
    options.hooks = &hooks;
    std::mutex m;
    std::vector<std::string> log;
    {
        engine::MacroController controller(device, options);
        controller.set_log_sink([&](const std::string& line) {
            std::lock_guard<std::mutex> g(m);
            log.push_back(line);
        });
        model::MacroModel right;
        right.name = "rc";
        right.trigger_key = "mouse right";
        right.macro_type = model::MacroType::once;
        controller.set_macros({right});
        controller.start_listener();
        EXPECT_FALSE(controller.keyboard_hook().keyboard_hook_alive());
        EXPECT_FALSE(controller.mouse_hook().mouse_hook_alive());
        {
            std::lock_guard<std::mutex> g(m);
            EXPECT_EQ(log, (std::vector<std::string>{
                               "[경고] 키보드 원본 입력 차단 훅을 설치하지 못했어.",
                               "[경고] 마우스 원본 입력 차단 훅을 설치하지 못했어."}));
        }
        hooks.refuse = false;
        controller.ensure_keyboard_hook_running();
        controller.refresh_mouse_listener();
        EXPECT_TRUE(controller.keyboard_hook().keyboard_hook_alive());
        EXPECT_TRUE(controller.mouse_hook().mouse_hook_alive());
        EXPECT_EQ(desk.installed_hook_count(), 2);
        // The listener starts once: a later call keeps the hooks as they are, without a
        // window in which keys would pass unjudged.
        const pf::ThreadId thread = controller.keyboard_hook().keyboard_hook_thread_id();
        hooks.refuse = true;
        controller.start_listener();
        EXPECT_TRUE(controller.keyboard_hook().keyboard_hook_alive());
        EXPECT_TRUE(controller.mouse_hook().mouse_hook_alive());
        EXPECT_EQ(controller.keyboard_hook().keyboard_hook_thread_id(), thread);
        {
            std::lock_guard<std::mutex> g(m);
            EXPECT_EQ(log.size(), 2u) << "nothing was installed again";
        }
    }
    EXPECT_EQ(desk.installed_hook_count(), 0) << "the controller's end removes its hooks";
}

} // namespace
} // namespace qs::input::test
