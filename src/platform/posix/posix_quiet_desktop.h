#pragma once

#include "platform/async_key_state.h"
#include "platform/desktop_api.h"
#include "platform/input_hooks.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace qs::platform::posix {

// The system's own backends where there is no Windows desktop to hook: one 1920×1080 monitor at
// 96 DPI without windows, a cursor and pointer settings that only remember what they were told,
// no input ever arriving, and nothing held. Thread message queues work as on Windows, so a hook
// thread can start, wait in its loop and be told to quit. Tests drive the simulated desktop
// (platform/sim) instead, which they install over this one.
class PosixQuietDesktop final : public InputHooks, public DesktopApi {
public:
    PosixQuietDesktop() = default;
    PosixQuietDesktop(const PosixQuietDesktop&) = delete;
    PosixQuietDesktop& operator=(const PosixQuietDesktop&) = delete;

    // ---- InputHooks ----
    ThreadId current_thread_id() override;
    void ensure_message_queue() override;
    HookHandle set_keyboard_hook(KeyboardHookProc proc) override;
    HookHandle set_mouse_hook(MouseHookProc proc) override;
    bool unhook(HookHandle hook) override;
    std::intptr_t call_next_hook(HookHandle hook, int code, std::uintptr_t wparam,
                                 const KeyboardHookRecord& record) override;
    std::intptr_t call_next_hook(HookHandle hook, int code, std::uintptr_t wparam,
                                 const MouseHookRecord& record) override;
    int get_message(ThreadMessage& out) override;
    void dispatch_message(const ThreadMessage& message) override;
    bool post_thread_message(ThreadId thread, std::uint32_t message, std::uintptr_t wparam,
                             std::intptr_t lparam) override;
    bool register_raw_input_devices(std::span<const RawInputDevice> devices) override;
    bool get_raw_keyboard_data(std::intptr_t lparam, RawKeyboardRecord& out) override;
    std::string raw_input_device_name(RawDeviceHandle device) override;
    bool register_hot_key(NativeWindow window, int id, std::uint32_t modifiers,
                          std::uint32_t vk) override;
    bool unregister_hot_key(NativeWindow window, int id) override;

    // ---- DesktopApi ----
    NativeWindow foreground_window() override;
    std::uint32_t window_thread_process_id(NativeWindow window, std::uint32_t* pid) override;
    bool client_rect(NativeWindow window, ScreenRect& out) override;
    bool client_to_screen(NativeWindow window, ScreenPoint& point) override;
    std::optional<unsigned> dpi_for_monitor_of_window(NativeWindow window) override;
    unsigned dpi_for_window(NativeWindow window) override;
    unsigned dpi_for_system() override;
    std::optional<std::intptr_t> set_thread_dpi_awareness_context(std::intptr_t context) override;
    std::string class_name(NativeWindow window) override;
    std::string process_image_path(std::uint32_t pid) override;
    NativeWindow window_from_point(ScreenPoint point) override;
    NativeWindow root_window(NativeWindow window) override;
    bool cursor_pos(ScreenPoint& out) override;
    bool set_cursor_pos(ScreenPoint point) override;
    bool get_mouse_params(MouseParams& out) override;
    bool set_mouse_params(const MouseParams& params) override;
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                     std::uintptr_t extra_info) override;
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                     std::uintptr_t extra_info) override;

private:
    HookHandle add_hook();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::map<ThreadId, std::deque<ThreadMessage>> queues_;
    std::set<std::uintptr_t> hooks_;
    std::uintptr_t next_hook_ = 0x10000;
    ScreenRect screen_{0, 0, 1920, 1080};
    ScreenPoint cursor_{960, 540};
    MouseParams mouse_params_{6, 10, 1}; // Windows' defaults with pointer precision on
};

// Nothing is ever held.
class PosixIdleKeyState final : public AsyncKeyState {
public:
    short get_async_key_state(int /*vk*/) const override { return 0; }
};

PosixQuietDesktop& quiet_desktop();

} // namespace qs::platform::posix
