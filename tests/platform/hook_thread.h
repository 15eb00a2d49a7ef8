#pragma once

// A hook thread as the input layer runs one: install on a thread of its own, turn the message
// loop until WM_QUIT, unhook. Tests give it the procedures and read what they saw.

#include "platform/input_hooks.h"

#include <atomic>
#include <future>
#include <thread>

namespace qs::platform::testing {

class HookThread {
public:
    HookThread(InputHooks& hooks, KeyboardHookProc keyboard, MouseHookProc mouse = {})
        : hooks_(hooks)
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, keyboard = std::move(keyboard), mouse = std::move(mouse),
                               ready = std::move(ready)]() mutable {
            thread_id_ = hooks_.current_thread_id();
            hooks_.ensure_message_queue();
            if (keyboard) {
                keyboard_hook_ = hooks_.set_keyboard_hook(std::move(keyboard));
            }
            if (mouse) {
                mouse_hook_ = hooks_.set_mouse_hook(std::move(mouse));
            }
            ready.set_value();
            ThreadMessage msg;
            while (hooks_.get_message(msg) > 0) {
                hooks_.dispatch_message(msg);
            }
            if (keyboard_hook_ != nullptr) {
                unhooked_keyboard_ = hooks_.unhook(keyboard_hook_);
            }
            if (mouse_hook_ != nullptr) {
                hooks_.unhook(mouse_hook_);
            }
        });
        std_id_ = thread_.get_id();
        started.wait();
    }

    ~HookThread() { stop(); }
    HookThread(const HookThread&) = delete;
    HookThread& operator=(const HookThread&) = delete;

    void stop()
    {
        if (thread_.joinable()) {
            hooks_.post_thread_message(thread_id_, wm::QUIT, 0, 0);
            thread_.join();
        }
    }

    ThreadId thread_id() const { return thread_id_; }
    std::thread::id std_id() const { return std_id_; }
    HookHandle keyboard_hook() const { return keyboard_hook_; }
    HookHandle mouse_hook() const { return mouse_hook_; }
    // What unhook answered when the loop ended (valid after stop()).
    bool unhooked_keyboard() const { return unhooked_keyboard_; }

private:
    InputHooks& hooks_;
    std::thread thread_;
    std::thread::id std_id_;
    ThreadId thread_id_ = 0;
    HookHandle keyboard_hook_ = nullptr;
    HookHandle mouse_hook_ = nullptr;
    bool unhooked_keyboard_ = false;
};

} // namespace qs::platform::testing
