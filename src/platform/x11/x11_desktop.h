#pragma once

#include "platform/async_key_state.h"
#include "platform/desktop_api.h"
#include "platform/input_hooks.h"
#include "platform/thread_message_queues.h"
#include "platform/x11/x11_input_rules.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qs::platform::x11 {

// What the input thread makes of one X event before the hooks hear of it; public so that the
// benchmark can time the path from an event to the hooks' decision without a server.
struct KeyEdge {
    int keycode = 0;
    std::uint32_t keysym = 0;
    bool pressed = false;
    bool repeat = false;
    bool injected = false; // our own keybd_event
    std::uint32_t time = 0;
};

// The hook record and message Windows would have produced for a key edge; false for a keysym
// without a Windows key (the hooks never hear of it).
bool keyboard_hook_record_for(const KeyEdge& edge, std::uintptr_t& wparam,
                              KeyboardHookRecord& record);
// The same for an X button (1 left, 2 middle, 3 right, 4/5 wheel up/down, 8/9 back/forward).
bool mouse_hook_record_for(int button, bool pressed, int x, int y, std::uint32_t time,
                           std::uintptr_t& wparam, MouseHookRecord& record);

// The desktop of an X11 session behind the Windows-shaped interfaces.
//
// Hooks: X has no hook that can hold any event back, so the input thread observes every key and
// button through XInput 2 raw events (they reach a client whoever holds a grab) and hands each to
// the hook procedures, on the thread that installed them, in the order the server saw them. An
// observed event has already reached its window: the procedures' answers do not matter for it.
// The armed triggers are the exception: the input thread holds a synchronous passive grab on
// each (arm_triggers), so the server freezes the device when one is pressed and waits; the
// procedures' answer then decides, as on Windows: swallow keeps the event (and the rest of the
// press, up to the release) from every window, pass on replays it to its window as if nothing
// had been grabbed. The board's devices are never grabbed.
//
// Everything else (windows, cursor, key state, software input) goes through a second connection,
// under a lock, from any thread.
class X11Desktop final : public InputHooks, public DesktopApi, public AsyncKeyState {
public:
    using LogFn = std::function<void(const std::string&)>;

    // Opens the display (the environment's when empty) and starts the input thread; nullptr
    // with the reason in *error when the server or its XInput 2 / XTEST extensions are missing.
    static std::unique_ptr<X11Desktop> open(const std::string& display_name, LogFn log,
                                            std::string* error);
    // Lets go of every grab, stops the input thread and closes the connections.
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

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
    bool keys_pass_natively() const override { return true; }
    void arm_triggers(const ArmedTriggers& triggers) override;
    // The server's count as its events have shown it (0 before the first one).
    std::uint32_t event_tick_count() override;

    // ---- DesktopApi ----
    NativeWindow foreground_window() override;
    // _NET_ACTIVE_WINDOW as the window manager changes it, else (no window manager) the input
    // focus, looked at every 200 ms; the names are the process name and both WM_CLASS strings.
    std::unique_ptr<ForegroundWatch> watch_foreground(ForegroundListener listener) override;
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

    // ---- AsyncKeyState ----
    short get_async_key_state(int vk) const override;

    // One round trip to the server. When it has gone away this never returns: the process ends
    // through display_lost (x11_display_loss.h).
    void check_server();

    // The grabs in force, as the input thread last applied them (for tests and the log).
    GrabSet grabs_in_force() const;
    // Runs the hook procedures for a key edge as the input thread does; true when one swallowed
    // it. A grabbed edge stops at the first procedure that swallows, as on Windows; an observed
    // one (`grabbed` false) has reached its window already, so every procedure hears it. Public
    // for the benchmark.
    bool run_keyboard_hooks(const KeyEdge& edge, bool grabbed = true);

    struct Impl;

private:
    explicit X11Desktop(std::unique_ptr<Impl> impl);
    bool run_mouse_hooks(std::uintptr_t wparam, const MouseHookRecord& record, bool grabbed);
    HookHandle add_hook(bool keyboard, KeyboardHookProc kproc, MouseHookProc mproc);

    std::unique_ptr<Impl> impl_;
    ThreadMessageQueues queues_;

    struct Hook {
        std::uintptr_t id = 0;
        bool keyboard = true;
        ThreadId thread = 0;
        KeyboardHookProc keyboard_proc;
        MouseHookProc mouse_proc;
    };
    mutable std::mutex hooks_mutex_;
    std::vector<std::shared_ptr<Hook>> keyboard_chain_; // newest first, as Windows calls them
    std::vector<std::shared_ptr<Hook>> mouse_chain_;
    std::uintptr_t next_hook_id_ = 0x20000;
};

} // namespace qs::platform::x11
