#pragma once

#include "platform/clock.h"
#include "platform/desktop_api.h"
#include "platform/input_hooks.h"
#include "platform/sim/sim_async_key_state.h"
#include "platform/sim/sim_thread_queues.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qs::platform::sim {

enum class DeviceKind { keyboard, mouse };
enum class MouseButton { left, right, middle, x1, x2 };

struct MonitorSpec {
    ScreenRect rect{0, 0, 1920, 1080};
    unsigned dpi = 96; // effective DPI; 144 is a 150 % monitor
};

struct WindowSpec {
    std::string class_name = "SimWindow";
    std::string title;
    // Full image path of the owning process; "" makes the process unreadable (access denied).
    std::string process_image = "C:\\Program Files\\Sim\\sim_target.exe";
    std::uint32_t pid = 0;               // 0: a process id of its own
    ScreenPoint client_origin{100, 100}; // screen position of the client area, physical pixels
    int client_width = 800;              // client size in the window's own units
    int client_height = 600;
    // A DPI-unaware window is scaled by Windows: its units are 96-DPI pixels, stretched by its
    // monitor's DPI / 96 on the screen, and it reports 96 as its own DPI.
    bool dpi_aware = true;
    NativeWindow parent = nullptr; // a child window (WindowFromPoint finds it above its parent)
};

// One message a window received: a legacy key message, a mouse button or wheel message,
// WM_HOTKEY, or WM_INPUT (lparam then reads with get_raw_keyboard_data).
struct ReceivedInput {
    std::uint32_t message = 0;
    bool down = false; // key and button messages, and the key of a WM_INPUT
    int vk = 0;        // a WM_INPUT carries Raw Input's unsided modifier codes
    int scan = 0;
    std::uint32_t hook_flags = 0; // the hooks' flags; of a WM_INPUT only EXTENDED (from E0)
    int wheel_delta = 0;
    ScreenPoint point;
    RawDeviceHandle device = nullptr; // the source device; nullptr for software input
    bool injected = false;
    std::uintptr_t extra_info = 0;
    int hotkey_id = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
    std::uint32_t time = 0;
};

// What became of one input event.
struct InputResult {
    bool handled = false;   // the desktop processed it (false: time-out or the desktop closed)
    bool swallowed = false; // a low-level hook answered nonzero
};

// A simulated Windows desktop: input devices, the input stream with its low-level hook chain,
// Raw Input, registered hotkeys, windows with client areas, DPI and owning processes, a cursor
// and the pointer settings. Tests (and the board link) produce input as devices do; one input
// thread handles events strictly in order, as Windows' raw input thread does, and each hook call
// runs on the hook's own thread inside its message loop while that input thread waits.
//
// What a swallowed event never reaches: the async key state, the foreground window, hotkeys,
// the shell and the cursor. Raw Input records are made before the hooks run (a swallowed key
// still arrives as WM_INPUT, as on Windows). Window listeners run on the input thread.
//
// Hook threads must have ended (or left their loop) before the desktop is destroyed.
class SimDesktop final : public InputHooks, public DesktopApi {
public:
    struct Options {
        std::vector<MonitorSpec> monitors{MonitorSpec{}};
        double hook_timeout_seconds = 0.3;
        // Overruns of one hook (in all, not only in a row) after which Windows drops it silently.
        int hook_overrun_limit = 10;
        // Source of the events' time stamps; the hook time-out is always real time.
        const Clock* clock = nullptr;
        MouseParams mouse_params{6, 10, 1}; // Windows' defaults with pointer precision on
        // Behave as a desktop whose hooks only observe (X11): only events of armed triggers can
        // be swallowed, every other one reaches the system whatever the hooks answer.
        bool keys_pass_natively = false;
        std::string physical_keyboard_name = "\\\\?\\HID#VID_046D&PID_C31C&MI_00#7&1a2b3c4d&0&0000#"
                                             "{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
        std::string physical_mouse_name = "\\\\?\\HID#VID_046D&PID_C077#7&2b3c4d5e&0&0000#"
                                          "{378de44c-56ef-11d1-bc8c-00a0c91405dd}";
        std::string board_keyboard_name = "\\\\?\\HID#VID_2341&PID_8036&MI_02&Col01#8&3c4d5e6f&0&"
                                          "0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
        std::string board_mouse_name = "\\\\?\\HID#VID_2341&PID_8036&MI_02&Col02#8&3c4d5e6f&0&"
                                       "0001#{378de44c-56ef-11d1-bc8c-00a0c91405dd}";
    };

    // Which DPI calls the simulated Windows version has.
    struct DpiSupport {
        bool monitor_dpi = true;
        bool window_dpi = true;
        bool system_dpi = true;
        bool awareness_context = true;
    };

    SimDesktop();
    explicit SimDesktop(Options options);
    ~SimDesktop() override;
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    // ---- devices ----
    RawDeviceHandle physical_keyboard() const { return physical_keyboard_; }
    RawDeviceHandle physical_mouse() const { return physical_mouse_; }
    RawDeviceHandle board_keyboard() const { return board_keyboard_; }
    RawDeviceHandle board_mouse() const { return board_mouse_; }
    RawDeviceHandle add_device(DeviceKind kind, std::string interface_name);

    // ---- input from devices: the synchronous forms return once the event is fully handled ----
    // extended: the E0 prefix; left empty, the key's usual form is taken (arrows, Insert … are
    // extended, the main Enter is not).
    InputResult key(RawDeviceHandle device, int vk, bool down,
                    std::optional<bool> extended = std::nullopt);
    InputResult mouse_move(RawDeviceHandle device, int dx, int dy);
    InputResult mouse_button(RawDeviceHandle device, MouseButton button, bool down);
    // delta in wheel units (120 per notch, positive away from the user)
    InputResult mouse_wheel(RawDeviceHandle device, int delta);
    void post_key(RawDeviceHandle device, int vk, bool down,
                  std::optional<bool> extended = std::nullopt);
    void post_mouse_move(RawDeviceHandle device, int dx, int dy);
    void post_mouse_button(RawDeviceHandle device, MouseButton button, bool down);
    void post_mouse_wheel(RawDeviceHandle device, int delta);
    // A key edge the system carries out (the key state and the foreground window follow it)
    // while no low-level hook and no Raw Input sees it: an event lost on its way, as when a hook
    // was away at that moment.
    InputResult key_unseen(RawDeviceHandle device, int vk, bool down,
                           std::optional<bool> extended = std::nullopt);
    // Waits until every event posted so far has been handled.
    bool wait_idle(double timeout_s);

    // ---- windows ----
    NativeWindow add_window(WindowSpec desc);
    void close_window(NativeWindow window);
    // nullptr: the bare desktop is in front. A change of the foreground window is reported to
    // the foreground watches on the caller's thread before this returns.
    void set_foreground(NativeWindow window);
    void move_window(NativeWindow window, ScreenPoint client_origin, int client_width,
                     int client_height);
    // The client area in physical screen pixels; empty for a window that does not exist.
    ScreenRect client_screen_rect(NativeWindow window) const;
    std::vector<ReceivedInput> received(NativeWindow window) const;
    void clear_received(NativeWindow window);
    // Called on the input thread for every message the window receives (nullptr removes it).
    void set_window_listener(NativeWindow window, std::function<void(const ReceivedInput&)> fn);
    void set_process_image(std::uint32_t pid, std::string image_path);

    // ---- inspection and knobs ----
    const AsyncKeyState& async_keys() const { return keys_; }
    ScreenRect virtual_screen() const;
    int start_menu_openings() const; // lone Win taps the shell saw
    bool hook_installed(HookHandle hook) const;
    int installed_hook_count() const;
    int hook_overruns() const; // all overruns so far
    int mouse_params_writes() const;
    void set_hook_timeout(double seconds);
    // Removes every low-level hook without telling its owner, as Windows does with a hook that
    // overran its time-out too often; answers how many went. Their threads keep running.
    int remove_hooks_silently();
    void set_hook_overrun_limit(int overruns);
    void set_dpi_support(DpiSupport support);
    // The calling thread's DPI awareness context as set_thread_dpi_awareness_context left it.
    static std::intptr_t thread_dpi_awareness_context();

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
    bool get_raw_mouse_data(std::intptr_t lparam, RawMouseRecord& out) override;
    std::string raw_input_device_name(RawDeviceHandle device) override;
    bool register_hot_key(NativeWindow window, int id, std::uint32_t modifiers,
                          std::uint32_t vk) override;
    bool unregister_hot_key(NativeWindow window, int id) override;
    bool keys_pass_natively() const override { return options_.keys_pass_natively; }
    std::uint32_t event_tick_count() override { return time_stamp(); }
    void arm_triggers(const ArmedTriggers& triggers) override;
    // What the engine armed last.
    ArmedTriggers armed_triggers() const;

    // ---- DesktopApi ----
    NativeWindow foreground_window() override;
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

private:
    struct Device {
        DeviceKind kind;
        std::string name;
    };
    struct Window {
        WindowSpec desc;
        std::uint32_t thread_id = 0;
        std::vector<ReceivedInput> received;
        std::function<void(const ReceivedInput&)> listener;
    };
    struct Hook {
        std::uintptr_t id = 0;
        bool keyboard = true;
        ThreadId thread = 0;
        KeyboardHookProc keyboard_proc;
        MouseHookProc mouse_proc;
        int overruns = 0;
        bool removed = false;
    };
    struct HotKey {
        NativeWindow window;
        int id;
        std::uint32_t modifiers;
        std::uint32_t vk;
    };
    struct Completion {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        InputResult result;
    };
    struct Pending {
        enum class Kind { key, move, move_absolute, button, wheel, hwheel } kind = Kind::key;
        RawDeviceHandle device = nullptr;
        bool injected = false;
        std::uintptr_t extra_info = 0;
        int vk = 0;
        int scan = 0;
        std::optional<bool> extended;
        bool down = false;
        int dx = 0;
        int dy = 0;
        bool virtual_desk = false;
        MouseButton button = MouseButton::left;
        int delta = 0;
        bool unseen = false; // no hook and no Raw Input sees it
        // When the desktop took the event in (its message time), however late the input
        // thread gets round to it, as the system stamps input when it arrives.
        std::uint32_t time = 0;
        std::shared_ptr<Completion> completion;
    };
    // A message for a window, handed out after the state lock is released.
    struct Delivery {
        std::function<void(const ReceivedInput&)> listener;
        ReceivedInput message;
    };

    InputResult submit(Pending pending, bool wait);
    // The input records behind the waiting and the posting forms of each input call.
    static Pending key_input(RawDeviceHandle device, int vk, bool down,
                             std::optional<bool> extended);
    static Pending move_input(RawDeviceHandle device, int dx, int dy);
    static Pending button_input(RawDeviceHandle device, MouseButton button, bool down);
    static Pending wheel_input(RawDeviceHandle device, int delta);
    void input_loop();
    InputResult process(const Pending& pending);
    // One key event as the hooks see it: sided key, scan code, message and hook record.
    struct KeyStroke {
        int given_vk = 0;
        int vk = 0;
        int scan = 0;
        bool extended = false;
        std::uintptr_t wparam = 0;
        KeyboardHookRecord record;
    };
    // The key input stream: the stroke, its Raw Input record, the hooks, then (unless a hook
    // swallowed it) the key state, hot keys, the Start-menu tap and the legacy message.
    InputResult process_key(const Pending& pending);
    KeyStroke key_stroke_locked(const Pending& p) const;
    void raw_key_input_locked(const Pending& p, const KeyStroke& k, std::vector<Delivery>& out);
    void raw_mouse_input_locked(const Pending& p, std::uintptr_t wparam,
                                const MouseHookRecord& record, std::vector<Delivery>& out);
    // Returns whether the key was down before.
    bool update_key_state_locked(int vk, bool down);
    // True when a registered hot key took the press (the window gets WM_HOTKEY instead).
    bool hot_key_locked(const Pending& p, const KeyStroke& k, bool was_down,
                        std::vector<Delivery>& out);
    void start_menu_tap_locked(int vk, bool down, bool was_down);
    InputResult process_mouse(const Pending& pending);
    // With keys_pass_natively: the event belongs to an armed trigger.
    bool armed_event(bool keyboard, std::uintptr_t wparam, const KeyboardHookRecord& kbd,
                     const MouseHookRecord& mouse) const;
    bool run_hook_chain(bool keyboard, std::uintptr_t wparam, const KeyboardHookRecord& kbd,
                        const MouseHookRecord& mouse);
    void thread_exited(ThreadId thread);
    HookHandle add_hook(bool keyboard, KeyboardHookProc kproc, MouseHookProc mproc);

    // The helpers below expect mutex_ held.
    Window* find_window_locked(NativeWindow window);
    const Window* find_window_locked(NativeWindow window) const;
    const MonitorSpec& monitor_of_locked(const Window& window) const;
    double scale_of_locked(const Window& window) const;
    ScreenRect screen_rect_locked(const Window& window) const;
    ScreenRect virtual_screen_locked() const;
    NativeWindow window_at_locked(ScreenPoint point) const;
    std::uint32_t time_stamp() const;
    void record_locked(NativeWindow window, ReceivedInput message, std::vector<Delivery>& out);
    std::uint32_t foreground_pid_locked() const;
    bool raw_flag_for_foreground_locked(std::uint32_t flag) const;

    Options options_;
    const Clock& clock_;
    SimAsyncKeyState keys_;

    mutable std::mutex mutex_;
    ArmedTriggers armed_;
    std::map<std::uintptr_t, Device> devices_;
    std::map<std::uintptr_t, Window> windows_;
    std::vector<NativeWindow> z_order_; // top-level windows, topmost first
    std::map<std::uint32_t, std::string> process_images_;
    NativeWindow foreground_ = nullptr;
    // Foreground watches by id; calls to them are made one at a time, under their own lock.
    std::mutex foreground_listeners_mutex_;
    std::map<std::uint64_t, ForegroundListener> foreground_listeners_;
    std::uint64_t next_foreground_listener_ = 1;
    std::vector<std::shared_ptr<Hook>> keyboard_chain_; // newest first
    std::vector<std::shared_ptr<Hook>> mouse_chain_;
    std::map<std::uintptr_t, std::shared_ptr<Hook>> hooks_;
    std::map<std::uint16_t, RawInputDevice> raw_registrations_; // by usage
    std::map<std::intptr_t, RawKeyboardRecord> raw_records_;
    std::map<std::intptr_t, RawMouseRecord> raw_mouse_records_;
    std::vector<HotKey> hotkeys_;
    ScreenPoint cursor_;
    MouseParams mouse_params_;
    DpiSupport dpi_support_;
    bool win_tap_armed_ = false;
    int start_menu_openings_ = 0;
    int hook_overruns_ = 0;
    int mouse_params_writes_ = 0;
    std::uintptr_t next_id_ = 0x10000;
    std::uint32_t next_pid_ = 4000;
    std::intptr_t next_raw_record_ = 0x5000;
    RawDeviceHandle physical_keyboard_ = nullptr;
    RawDeviceHandle physical_mouse_ = nullptr;
    RawDeviceHandle board_keyboard_ = nullptr;
    RawDeviceHandle board_mouse_ = nullptr;

    std::mutex input_mutex_;
    std::condition_variable input_cv_;
    std::deque<Pending> input_queue_;
    bool input_busy_ = false;
    bool stopping_ = false;
    std::thread input_thread_;

    // Declared last so it goes first: no thread-exit report reaches a half-destroyed desktop.
    SimThreadQueues queues_;
};

// Makes a simulated desktop the process's hook, desktop and key-state backend for its lifetime
// (and goes back to the system's own afterwards).
class SimDesktopInstallation {
public:
    explicit SimDesktopInstallation(SimDesktop& desktop);
    ~SimDesktopInstallation();
    SimDesktopInstallation(const SimDesktopInstallation&) = delete;
    SimDesktopInstallation& operator=(const SimDesktopInstallation&) = delete;
};

} // namespace qs::platform::sim
