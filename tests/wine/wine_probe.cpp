// quillstream-wine-probe: the macro controller on the real Windows backends (low-level hooks,
// window and cursor calls, the COM port, the named mutex and event), with a small window of its
// own in front. Everything the window receives, what the hook procedures were handed and
// answered, and what the controller did is printed as one timestamped line each:
//
//   <ms> <source> <text>     sources: target, hook, log, device, wire, cursor, spi, instance,
//                            probe
//
// Commands arrive one per line on standard input (end of input quits):
//   inject KEY     press and release KEY with keybd_event (software input)
//   hook off|on    remove the keyboard hook / install it again
//   cursor         print where the cursor is
//   spi            print the pointer settings
//   unhook         remove the controller's low-level hooks behind its back (UnhookWindowsHookEx
//                  on their handles), as Windows does with a hook that overran its time-out
//   precise on|off switch the exact sleeps of macro delays on or off
//   quit           close the window and end
//
// The window is registered for keyboard Raw Input and for the hotkey Win+F1: every WM_INPUT is
// printed ("raw key dn:h device=0x… name=…", as Wine reports the device) and handed to the
// controller, every WM_HOTKEY is printed ("target hotkey id=…"), and a profile switch the
// controller asks for is printed ("probe profile switch N").
//
// A second copy started while the first runs hands its show request to the first and ends.
// With --target-window the program is only a window of another program, which records what it
// receives: something for the controller to play into that is not its own window.
//
// With --watch-foreground the program runs the foreground watch of the Win32 desktop, starts
// Notepad, waits for the watch to name it ("foreground pid=… names=notepad.exe"), closes it and
// ends the watch; the last line says "probe foreground watch PASS: …" or "… FAIL: …", and the
// exit status is 0 only on a pass. A Wine that brings Notepad to the front without raising
// EVENT_SYSTEM_FOREGROUND (5 s with no event) gets the event raised by the probe for Notepad's
// window; the PASS line says who raised it.

#include "app/single_instance.h"
#include "coords/pointer_target_resolver.h"
#include "device/port_enumerator.h"
#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "model/active_profile_macros.h"
#include "model/key_codes.h"
#include "model/macro_store.h"
#include "platform/clock.h"
#include "platform/desktop_api.h"
#include "platform/input_hooks.h"
#include "platform/precise_wait.h"
#include "platform/serial_port.h"
#include "platform/win32/win32_desktop_api.h"
#include "platform/win32/win32_input_hooks.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

namespace pf = qs::platform;

constexpr wchar_t WINDOW_CLASS[] = L"QuillstreamWineProbe";
constexpr wchar_t WINDOW_TITLE[] = L"Quillstream wine probe";
// The window of --target-window: another program's window for the controller to play into.
constexpr wchar_t TARGET_CLASS[] = L"QuillstreamWineTarget";
constexpr wchar_t TARGET_TITLE[] = L"Quillstream wine target";
constexpr UINT MSG_SHOW_REQUEST = WM_APP + 1;

// Lines are printed by a thread of their own: a hook procedure or the board's reader only queue
// them, because a console write under Wine can take longer than a hook may.
class EventLog {
public:
    EventLog() : start_(std::chrono::steady_clock::now()), printer_([this] { print_loop(); }) {}
    ~EventLog()
    {
        {
            std::lock_guard lk(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        printer_.join();
    }

    void add(const char* source, std::string text)
    {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                .count();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.1f ", ms);
        std::string line = stamp;
        line += source;
        line += ' ';
        line += text;
        line += '\n';
        {
            std::lock_guard lk(mutex_);
            pending_.push_back(std::move(line));
        }
        wake_.notify_one();
    }

private:
    void print_loop()
    {
        std::unique_lock lk(mutex_);
        for (;;) {
            wake_.wait(lk, [&] { return stopping_ || !pending_.empty(); });
            std::deque<std::string> batch;
            batch.swap(pending_);
            const bool last = stopping_;
            lk.unlock();
            for (const std::string& line : batch) {
                std::fwrite(line.data(), 1, line.size(), stdout);
            }
            std::fflush(stdout);
            lk.lock();
            if (last && pending_.empty()) {
                return;
            }
        }
    }

    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> pending_;
    bool stopping_ = false;
    std::thread printer_;
};

EventLog* g_log = nullptr;
// The controller and the hooks while they exist, for the window procedure and the commands.
std::atomic<qs::engine::MacroController*> g_controller{nullptr};
std::atomic<pf::InputHooks*> g_raw_hooks{nullptr};
constexpr int PROBE_HOTKEY_ID = 0xB000;

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
    return text;
}

std::string key_word(std::uint32_t vk, std::uint32_t scan, std::uint32_t flags)
{
    std::string name = qs::model::key_name_from_vk_scan(
        static_cast<int>(vk), static_cast<int>(scan), static_cast<int>(flags));
    if (name.empty()) {
        return "vk" + hex(vk);
    }
    for (char& c : name) {
        if (c == ' ') {
            c = '_';
        }
    }
    return name;
}

// The word of a mouse message ("mdn:right", "wheel:+1"); "" for messages nobody reads here.
std::string mouse_word(std::uint32_t message, int wheel_delta)
{
    switch (message) {
    case pf::wm::LBUTTONDOWN:
        return "mdn:left";
    case pf::wm::LBUTTONUP:
        return "mup:left";
    case pf::wm::RBUTTONDOWN:
        return "mdn:right";
    case pf::wm::RBUTTONUP:
        return "mup:right";
    case pf::wm::MBUTTONDOWN:
        return "mdn:middle";
    case pf::wm::MBUTTONUP:
        return "mup:middle";
    case pf::wm::MOUSEWHEEL: {
        const int notches = wheel_delta / pf::WHEEL_DELTA_VALUE;
        return std::string("wheel:") + (notches >= 0 ? "+" : "") + std::to_string(notches);
    }
    default:
        return {};
    }
}

std::string params_text(const pf::MouseParams& p)
{
    return std::to_string(p.threshold1) + "," + std::to_string(p.threshold2) + "," +
           std::to_string(p.acceleration);
}

// The Win32 hooks, with every call of the hook procedures recorded: what the system handed in
// (the injected flag included) and whether the controller let the event through.
class RecordingHooks final : public pf::InputHooks {
public:
    RecordingHooks() : real_(pf::win32::make_win32_input_hooks()) {}

    pf::ThreadId current_thread_id() override { return real_->current_thread_id(); }
    std::uint32_t event_tick_count() override { return real_->event_tick_count(); }
    void ensure_message_queue() override { real_->ensure_message_queue(); }

    pf::HookHandle set_keyboard_hook(pf::KeyboardHookProc proc) override
    {
        return keyboard_handle_ = real_->set_keyboard_hook(
                   [proc = std::move(proc)](int code, std::uintptr_t wparam,
                                            const pf::KeyboardHookRecord& r) -> std::intptr_t {
                       const std::intptr_t answer = proc(code, wparam, r);
                       if (code == pf::HC_ACTION_CODE) {
                           const bool up = (r.flags & pf::llkhf_bits::UP) != 0;
                           g_log->add("hook", std::string("key ") + (up ? "up:" : "dn:") +
                                                  key_word(r.vk_code, r.scan_code, r.flags) +
                                                  " flags=" + hex(r.flags) +
                                                  (answer != 0 ? " swallowed" : " passed"));
                       }
                       return answer;
                   });
    }

    pf::HookHandle set_mouse_hook(pf::MouseHookProc proc) override
    {
        return mouse_handle_ = real_->set_mouse_hook(
                   [proc = std::move(proc)](int code, std::uintptr_t wparam,
                                            const pf::MouseHookRecord& r) -> std::intptr_t {
                       const std::intptr_t answer = proc(code, wparam, r);
                       if (code == pf::HC_ACTION_CODE && wparam != pf::wm::MOUSEMOVE) {
                           const auto message = static_cast<std::uint32_t>(wparam);
                           std::string what = mouse_word(message, pf::wheel_delta_of(r.mouse_data));
                           if (what.empty()) {
                               what = "msg" + hex(message);
                           }
                           g_log->add("hook", "mouse " + what + " flags=" + hex(r.flags) +
                                                  (answer != 0 ? " swallowed" : " passed"));
                       }
                       return answer;
                   });
    }

    bool unhook(pf::HookHandle hook) override { return real_->unhook(hook); }
    std::intptr_t call_next_hook(pf::HookHandle hook, int code, std::uintptr_t wparam,
                                 const pf::KeyboardHookRecord& record) override
    {
        return real_->call_next_hook(hook, code, wparam, record);
    }
    std::intptr_t call_next_hook(pf::HookHandle hook, int code, std::uintptr_t wparam,
                                 const pf::MouseHookRecord& record) override
    {
        return real_->call_next_hook(hook, code, wparam, record);
    }
    int get_message(pf::ThreadMessage& out) override { return real_->get_message(out); }
    void dispatch_message(const pf::ThreadMessage& message) override
    {
        real_->dispatch_message(message);
    }
    bool post_thread_message(pf::ThreadId thread, std::uint32_t message, std::uintptr_t wparam,
                             std::intptr_t lparam) override
    {
        return real_->post_thread_message(thread, message, wparam, lparam);
    }
    bool register_raw_input_devices(std::span<const pf::RawInputDevice> devices) override
    {
        return real_->register_raw_input_devices(devices);
    }
    bool get_raw_keyboard_data(std::intptr_t lparam, pf::RawKeyboardRecord& out) override
    {
        return real_->get_raw_keyboard_data(lparam, out);
    }
    bool get_raw_mouse_data(std::intptr_t lparam, pf::RawMouseRecord& out) override
    {
        return real_->get_raw_mouse_data(lparam, out);
    }
    std::string raw_input_device_name(pf::RawDeviceHandle device) override
    {
        return real_->raw_input_device_name(device);
    }
    // The handles the controller's hooks were last installed with.
    pf::HookHandle keyboard_handle() const { return keyboard_handle_.load(); }
    pf::HookHandle mouse_handle() const { return mouse_handle_.load(); }
    bool register_hot_key(pf::NativeWindow window, int id, std::uint32_t modifiers,
                          std::uint32_t vk) override
    {
        return real_->register_hot_key(window, id, modifiers, vk);
    }
    bool unregister_hot_key(pf::NativeWindow window, int id) override
    {
        return real_->unregister_hot_key(window, id);
    }

private:
    std::unique_ptr<pf::InputHooks> real_;
    std::atomic<pf::HookHandle> keyboard_handle_{nullptr};
    std::atomic<pf::HookHandle> mouse_handle_{nullptr};
};
RecordingHooks* g_hooks = nullptr;

// The Win32 desktop, with every change of the pointer settings recorded together with what the
// system reports right after it.
class RecordingDesktop final : public pf::DesktopApi {
public:
    RecordingDesktop() : real_(pf::win32::make_win32_desktop_api()) {}

    pf::NativeWindow foreground_window() override { return real_->foreground_window(); }
    std::uint32_t window_thread_process_id(pf::NativeWindow window, std::uint32_t* pid) override
    {
        return real_->window_thread_process_id(window, pid);
    }
    bool client_rect(pf::NativeWindow window, pf::ScreenRect& out) override
    {
        return real_->client_rect(window, out);
    }
    bool client_to_screen(pf::NativeWindow window, pf::ScreenPoint& point) override
    {
        return real_->client_to_screen(window, point);
    }
    std::optional<unsigned> dpi_for_monitor_of_window(pf::NativeWindow window) override
    {
        return real_->dpi_for_monitor_of_window(window);
    }
    unsigned dpi_for_window(pf::NativeWindow window) override
    {
        return real_->dpi_for_window(window);
    }
    unsigned dpi_for_system() override { return real_->dpi_for_system(); }
    std::optional<std::intptr_t> set_thread_dpi_awareness_context(std::intptr_t context) override
    {
        return real_->set_thread_dpi_awareness_context(context);
    }
    std::string class_name(pf::NativeWindow window) override { return real_->class_name(window); }
    std::string process_image_path(std::uint32_t pid) override
    {
        return real_->process_image_path(pid);
    }
    pf::NativeWindow window_from_point(pf::ScreenPoint point) override
    {
        return real_->window_from_point(point);
    }
    pf::NativeWindow root_window(pf::NativeWindow window) override
    {
        return real_->root_window(window);
    }
    bool cursor_pos(pf::ScreenPoint& out) override { return real_->cursor_pos(out); }
    bool set_cursor_pos(pf::ScreenPoint point) override { return real_->set_cursor_pos(point); }
    bool get_mouse_params(pf::MouseParams& out) override { return real_->get_mouse_params(out); }
    bool set_mouse_params(const pf::MouseParams& params) override
    {
        const bool ok = real_->set_mouse_params(params);
        pf::MouseParams now;
        const bool read = real_->get_mouse_params(now);
        g_log->add("spi", "set " + params_text(params) + (ok ? " ok" : " failed") + " now " +
                              (read ? params_text(now) : std::string("unreadable")));
        return ok;
    }
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                     std::uintptr_t extra_info) override
    {
        real_->keybd_event(vk, scan, flags, extra_info);
    }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                     std::uintptr_t extra_info) override
    {
        real_->mouse_event(flags, dx, dy, data, extra_info);
    }
    std::unique_ptr<pf::ForegroundWatch> watch_foreground(pf::ForegroundListener listener) override
    {
        return real_->watch_foreground(std::move(listener));
    }

private:
    std::unique_ptr<pf::DesktopApi> real_;
};

LRESULT CALLBACK probe_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        const auto scan = static_cast<std::uint32_t>((lparam >> 16) & 0xFF);
        const auto flags =
            static_cast<std::uint32_t>(qs::model::hook_flags_from_window_lparam(lparam));
        g_log->add("target", std::string(down ? "dn:" : "up:") +
                                 key_word(static_cast<std::uint32_t>(wparam), scan, flags));
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
        g_log->add(
            "target",
            mouse_word(message, message == WM_MOUSEWHEEL ? GET_WHEEL_DELTA_WPARAM(wparam) : 0));
        return 0;
    case WM_INPUT: {
        if (pf::InputHooks* hooks = g_raw_hooks.load()) {
            pf::RawKeyboardRecord record;
            if (hooks->get_raw_keyboard_data(static_cast<std::intptr_t>(lparam), record)) {
                const bool down = (record.flags & pf::ri_key_bits::BREAK) == 0;
                const std::uint32_t flags =
                    (record.flags & pf::ri_key_bits::E0) != 0 ? pf::llkhf_bits::EXTENDED : 0U;
                char device[32];
                std::snprintf(device, sizeof device, "0x%llX",
                              static_cast<unsigned long long>(
                                  reinterpret_cast<std::uintptr_t>(record.device)));
                g_log->add("raw", std::string("key ") + (down ? "dn:" : "up:") +
                                      key_word(record.vkey, record.make_code, flags) +
                                      " device=" + device +
                                      " name=" + hooks->raw_input_device_name(record.device));
            } else if (pf::RawMouseRecord mouse;
                       !hooks->get_raw_mouse_data(static_cast<std::intptr_t>(lparam), mouse)) {
                // Mouse records (registered while the mouse hook runs) only feed the watchdog.
                g_log->add("raw", "unreadable");
            }
        }
        if (qs::engine::MacroController* controller = g_controller.load()) {
            controller->handle_raw_keyboard_input(static_cast<std::intptr_t>(lparam));
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    case WM_HOTKEY:
        g_log->add("target", "hotkey id=" + hex(static_cast<std::uint32_t>(wparam)) +
                                 " vk=" + hex(static_cast<std::uint32_t>(HIWORD(lparam))) +
                                 " mods=" + hex(static_cast<std::uint32_t>(LOWORD(lparam))));
        return 0;
    case MSG_SHOW_REQUEST:
        g_log->add("instance", "show request by event");
        return 0;
    case qs::app::WINDOWS_SHOW_EXISTING_MESSAGE:
        g_log->add("instance", "show request by message");
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// A window whose client area lies exactly at (left, top) with the given size, so that scripts
// know where its client points are on the screen.
HWND create_probe_window(const wchar_t* class_name, const wchar_t* title, int left, int top,
                         int width, int height)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = probe_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = class_name;
    if (RegisterClassW(&wc) == 0) {
        return nullptr;
    }
    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    RECT frame{left, top, left + width, top + height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    HWND hwnd = CreateWindowExW(0, class_name, title, style, frame.left, frame.top,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, wc.hInstance, nullptr);
    if (hwnd != nullptr) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        UpdateWindow(hwnd);
        SetForegroundWindow(hwnd);
    }
    return hwnd;
}

// The system's COM port, with every line handed to it printed ("wire KP|1 took=0.12"): when the
// line left the program, and how long the write call held it. Set against the board's own times
// it tells a wait that ended early on the PC from a line the pipe or the board carried out late.
class TracingSerialPort final : public pf::SerialPort {
public:
    TracingSerialPort() : real_(pf::make_serial_port()) {}

    bool open(const std::string& name, int baud, double read_timeout_s) override
    {
        return real_->open(name, baud, read_timeout_s);
    }
    void close() override { real_->close(); }
    bool is_open() const override { return real_->is_open(); }
    std::string name() const override { return real_->name(); }
    bool write(std::string_view data) override
    {
        const auto before = std::chrono::steady_clock::now();
        const bool ok = real_->write(data);
        const double took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
                .count();
        char tail[48];
        std::snprintf(tail, sizeof tail, " took=%.2f%s", took, ok ? "" : " failed");
        std::size_t from = 0;
        while (from < data.size()) {
            std::size_t end = data.find('\n', from);
            if (end == std::string_view::npos) {
                end = data.size();
            }
            if (end > from) {
                g_log->add("wire", std::string(data.substr(from, end - from)) + tail);
            }
            from = end + 1;
        }
        return ok;
    }
    bool flush() override { return real_->flush(); }
    pf::SerialReadStatus read_line(std::string& line) override { return real_->read_line(line); }
    double read_timeout() const override { return real_->read_timeout(); }
    void set_read_timeout(double seconds) override { real_->set_read_timeout(seconds); }
    bool discard_input() override { return real_->discard_input(); }
    bool discard_output() override { return real_->discard_output(); }
    std::string error() const override { return real_->error(); }

private:
    std::unique_ptr<pf::SerialPort> real_;
};

struct Options {
    bool target_window = false;
    bool watch_foreground = false;
    std::string macros;
    double clock_rate = 1.0;
    double connect_timeout = 15.0;
};

int usage(const char* why)
{
    std::fprintf(stderr,
                 "%s\nusage: quillstream-wine-probe --macros FILE [--clock-rate R] "
                 "[--connect-timeout S]\n"
                 "       quillstream-wine-probe --target-window\n"
                 "       quillstream-wine-probe --watch-foreground\n",
                 why);
    return 2;
}

bool parse_number(const std::string& text, double& out)
{
    try {
        std::size_t used = 0;
        out = std::stod(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

// Reads commands until "quit" or the end of input, then closes the window.
void command_loop(HWND window, pf::DesktopApi& desktop, std::atomic<bool>& done)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit") {
            break;
        }
        if (command == "inject") {
            std::string key;
            std::getline(words >> std::ws, key);
            const std::vector<int> vks = qs::model::virtual_keys_for_key_name(key);
            if (vks.empty()) {
                g_log->add("probe", "cannot inject unknown key \"" + key + "\"");
                continue;
            }
            const auto vk = static_cast<std::uint8_t>(vks.front());
            g_log->add("probe", "inject " + key);
            desktop.keybd_event(vk, 0, 0, 0);
            Sleep(20);
            desktop.keybd_event(vk, 0, pf::keybd_flag::KEYUP, 0);
        } else if (command == "hook") {
            std::string state;
            words >> state;
            qs::engine::MacroController* controller = g_controller.load();
            if (controller == nullptr || (state != "on" && state != "off")) {
                g_log->add("probe", "hook takes on or off, with the controller running");
                continue;
            }
            if (state == "off") {
                controller->stop_keyboard_hook();
            } else {
                controller->refresh_key_hooks();
            }
            g_log->add("probe",
                       "hook " + state + " keyboard_hook=" +
                           (controller->keyboard_hook().keyboard_hook_alive() ? "1" : "0"));
        } else if (command == "cursor") {
            pf::ScreenPoint at;
            if (desktop.cursor_pos(at)) {
                g_log->add("cursor", std::to_string(at.x) + "," + std::to_string(at.y));
            } else {
                g_log->add("cursor", "unreadable");
            }
        } else if (command == "unhook") {
            // Behind the controller's back, as the system or security software would do it.
            std::string removed;
            if (g_hooks != nullptr) {
                for (const auto& [name, handle] :
                     {std::pair{"keyboard", g_hooks->keyboard_handle()},
                      std::pair{"mouse", g_hooks->mouse_handle()}}) {
                    if (handle != nullptr &&
                        UnhookWindowsHookEx(static_cast<HHOOK>(handle)) != FALSE) {
                        removed += std::string(removed.empty() ? "" : ",") + name;
                    }
                }
            }
            g_log->add("probe", "unhooked " + (removed.empty() ? std::string("none") : removed));
        } else if (command == "precise") {
            std::string state;
            words >> state;
            pf::set_precise_waits_enabled(state != "off");
            g_log->add("probe", "exact waits: " + pf::precise_wait_method());
        } else if (command == "spi") {
            pf::MouseParams now;
            g_log->add("spi", desktop.get_mouse_params(now) ? "now " + params_text(now)
                                                            : std::string("unreadable"));
        } else if (!command.empty()) {
            g_log->add("probe", "unknown command \"" + line + "\"");
        }
    }
    g_log->add("probe", "quit");
    done = true;
    PostMessageW(window, WM_CLOSE, 0, 0);
}

// Runs the window's message loop while a second thread reads commands, until the window closes.
void serve_window(HWND window, pf::DesktopApi& desktop)
{
    std::atomic<bool> commands_done{false};
    std::thread commands(command_loop, window, std::ref(desktop), std::ref(commands_done));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (commands_done) {
        commands.join();
    } else {
        // The window was closed from outside while the reader sits in a blocking read of
        // standard input, which only its end wakes; the process ends soon after this.
        commands.detach();
    }
}

void log_client_rect(EventLog& log, HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    log.add("probe", "window client " + std::to_string(origin.x) + "," + std::to_string(origin.y) +
                         " " + std::to_string(origin.x + client.right) + "," +
                         std::to_string(origin.y + client.bottom));
}

// Only a window that records what it receives, until "quit" or the end of input.
int run_target_window()
{
    EventLog log;
    g_log = &log;
    HWND window = create_probe_window(TARGET_CLASS, TARGET_TITLE, 600, 150, 400, 300);
    if (window == nullptr) {
        log.add("probe", "cannot create the window, error " + std::to_string(GetLastError()));
        return 1;
    }
    log_client_rect(log, window);
    RecordingDesktop desktop;
    serve_window(window, desktop);
    log.add("probe", "bye");
    return 0;
}

BOOL CALLBACK close_windows_of_process(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(pid)) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

// A visible top-level window of the process; nullptr when it shows none.
HWND visible_window_of(DWORD pid)
{
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.pid && IsWindowVisible(window) != FALSE) {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Ends a program this probe started: its windows are asked to close, and a program that does
// not end within the time is terminated. Says how it ended.
std::string close_program(const PROCESS_INFORMATION& program)
{
    EnumWindows(close_windows_of_process, static_cast<LPARAM>(program.dwProcessId));
    if (WaitForSingleObject(program.hProcess, 20000) == WAIT_OBJECT_0) {
        return "closed";
    }
    TerminateProcess(program.hProcess, 1);
    return WaitForSingleObject(program.hProcess, 20000) == WAIT_OBJECT_0 ? "terminated"
                                                                         : "still running";
}

// The Win32 foreground watch, seen from outside: a program that Wine ships comes to the front,
// and the watch must name it with the process it belongs to.
int run_foreground_check()
{
    EventLog log;
    g_log = &log;
    constexpr auto REPORT_WAIT = std::chrono::seconds(30); // a loaded machine starts Notepad slowly
    constexpr auto SYSTEM_EVENT_WAIT = std::chrono::milliseconds(5000);
    const std::string wanted = "notepad.exe";

    std::mutex mutex;
    std::condition_variable reported;
    std::vector<pf::ForegroundApp> reports;
    RecordingDesktop desktop;
    auto watch = desktop.watch_foreground([&](const pf::ForegroundApp& app) {
        std::string names;
        for (const std::string& name : app.names) {
            names += (names.empty() ? "" : ",") + name;
        }
        g_log->add("foreground", "pid=" + std::to_string(app.pid) +
                                     " names=" + (names.empty() ? std::string("(none)") : names));
        {
            std::lock_guard lk(mutex);
            reports.push_back(app);
        }
        reported.notify_all();
    });
    if (watch == nullptr) {
        log.add("probe", "foreground watch FAIL: the watch did not start");
        return 1;
    }
    log.add("probe", "foreground watch started");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION program{};
    std::wstring command_line = L"notepad.exe";
    const auto launched = std::chrono::steady_clock::now();
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &program) == FALSE) {
        log.add("probe", "foreground watch FAIL: cannot start " + wanted + ", error " +
                             std::to_string(GetLastError()));
        return 1;
    }
    log.add("probe",
            "foreground launched " + wanted + " pid=" + std::to_string(program.dwProcessId));

    const auto names_wanted = [&](const pf::ForegroundApp& app) {
        return std::any_of(app.names.begin(), app.names.end(), [&](std::string name) {
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return name == wanted;
        });
    };
    // Waits until `deadline` for a report naming the program; true when one came.
    std::optional<pf::ForegroundApp> found;
    const auto wait_for_report = [&](std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lk(mutex);
        return reported.wait_until(lk, deadline, [&] {
            for (const pf::ForegroundApp& app : reports) {
                if (names_wanted(app)) {
                    found = app;
                    return true;
                }
            }
            return false;
        });
    };
    const auto since_launch = [&] {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - launched)
                                  .count()) +
               " ms";
    };

    // Notepad's window, once it shows and is in front.
    const auto in_front = [&]() -> HWND {
        HWND front = GetForegroundWindow();
        DWORD front_pid = 0;
        GetWindowThreadProcessId(front, &front_pid);
        return front_pid == program.dwProcessId ? front : nullptr;
    };
    HWND front = nullptr;
    while ((front = in_front()) == nullptr &&
           std::chrono::steady_clock::now() < launched + REPORT_WAIT &&
           WaitForSingleObject(program.hProcess, 50) == WAIT_TIMEOUT) {
    }
    std::string raised_by = "the system";
    if (front == nullptr) {
        log.add("probe",
                "foreground " + wanted + " was not in front within " + since_launch() +
                    (visible_window_of(program.dwProcessId) != nullptr ? " (its window shows)"
                                                                       : " (it shows no window)"));
    } else {
        log.add("probe", "foreground " + wanted + " in front after " + since_launch());
        // Windows raises EVENT_SYSTEM_FOREGROUND whenever the window in front changes; the Wine
        // 8.0 these tests run on changes it without raising the event. It is then raised here
        // for the window in front, so the watch is still checked from its hook to the name.
        if (!wait_for_report(std::chrono::steady_clock::now() + SYSTEM_EVENT_WAIT)) {
            log.add("probe", "foreground the system raised no event for " + wanted + " within " +
                                 std::to_string(SYSTEM_EVENT_WAIT.count()) +
                                 " ms; raising EVENT_SYSTEM_FOREGROUND for its window");
            raised_by = "the probe";
            NotifyWinEvent(EVENT_SYSTEM_FOREGROUND, front, OBJID_WINDOW, CHILDID_SELF);
            wait_for_report(std::chrono::steady_clock::now() + REPORT_WAIT);
        }
    }
    const std::string waited = since_launch();

    const std::string ended = close_program(program);
    log.add("probe", "foreground " + wanted + " " + ended);
    const bool program_ended = WaitForSingleObject(program.hProcess, 0) == WAIT_OBJECT_0;
    CloseHandle(program.hThread);
    CloseHandle(program.hProcess);
    watch.reset();
    log.add("probe", "foreground watch stopped");

    std::string verdict;
    if (!found) {
        verdict = "FAIL: no report named " + wanted + " (event raised by " + raised_by +
                  ") within " + waited;
    } else if (found->pid != program.dwProcessId) {
        verdict = "FAIL: " + wanted + " was reported with pid " + std::to_string(found->pid) +
                  ", started as " + std::to_string(program.dwProcessId);
    } else if (found->window != front) {
        verdict = "FAIL: " + wanted + " was reported with another window than the one in front";
    } else if (!program_ended) {
        verdict = "FAIL: " + wanted + " could not be ended";
    } else {
        verdict = "PASS: " + wanted + " pid=" + std::to_string(found->pid) + " named " + waited +
                  " after its start (event raised by " + raised_by + ")";
    }
    log.add("probe", "foreground watch " + verdict);
    return verdict.starts_with("PASS") ? 0 : 1;
}

int run(const Options& options)
{
    EventLog log;
    g_log = &log;

    qs::app::SingleInstance instance(pf::make_native_instance_api({}));
    if (!instance.claim_single_instance(false)) {
        log.add("instance", "another copy runs: show request handed over, ending");
        return 0;
    }
    log.add("instance", "first copy");

    qs::model::AppData data;
    {
        std::string error;
        const auto raw = qs::model::MacroStore::read_app_data_file(options.macros, &error);
        if (!raw) {
            log.add("probe", "cannot read " + options.macros + ": " + error);
            return 1;
        }
        log.add("probe", "macro file read");
        data = qs::model::MacroStore::raw_to_app_data(raw);
        log.add("probe", "macro file loaded");
        for (const std::string& warning : data.warnings) {
            log.add("probe", "macro file: " + warning);
        }
    }

    HWND window = create_probe_window(WINDOW_CLASS, WINDOW_TITLE, 100, 100, 440, 340);
    if (window == nullptr) {
        log.add("probe", "cannot create the window, error " + std::to_string(GetLastError()));
        return 1;
    }
    instance.start_show_existing_event_listener(
        [window] { PostMessageW(window, MSG_SHOW_REQUEST, 0, 0); });
    log_client_rect(log, window);

    RecordingDesktop desktop;
    // A known accelerated setting, so the run shows the move turning it off and restoring it.
    pf::MouseParams original;
    const bool have_original = desktop.get_mouse_params(original);
    desktop.set_mouse_params(pf::MouseParams{4, 12, 2});

    qs::device::SerialDeviceDeps device_deps;
    device_deps.desktop = &desktop;
    device_deps.console = [](const std::string& line) { g_log->add("device", line); };
    device_deps.port_factory = [] { return std::make_unique<TracingSerialPort>(); };
    qs::device::SerialDevice device(std::move(device_deps));
    qs::coords::attach_pointer_target_resolver(device, &desktop);
    device.set_move_abs_observer([&desktop](bool ok) {
        pf::ScreenPoint at;
        const bool read = desktop.cursor_pos(at);
        pf::MouseParams now;
        desktop.get_mouse_params(now);
        g_log->add("cursor", (read ? std::to_string(at.x) + "," + std::to_string(at.y)
                                   : std::string("unreadable")) +
                                 (ok ? " ok" : " failed") + " spi " + params_text(now));
    });

    {
        std::vector<qs::device::PortInfo> ports;
        std::string error;
        if (qs::device::make_default_port_enumerator()->list_ports(ports, error)) {
            std::string listed;
            for (const auto& info : ports) {
                listed += " " + info.device;
            }
            log.add("device", "ports" + (listed.empty() ? std::string(" (none)") : listed));
        } else {
            log.add("device", "ports cannot be listed: " + error);
        }
    }
    const auto connect_deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(options.connect_timeout);
    bool connected = false;
    while (!(connected = device.auto_connect()) &&
           std::chrono::steady_clock::now() < connect_deadline) {
        Sleep(300);
    }
    if (connected) {
        log.add("device", "connected port=" + device.port() + " type=" +
                              device.connected_device_type() + " identity=" + device.identity());
        const bool synced = device.send_lines_and_wait_sync({"WT|0"});
        log.add("device", synced ? "sync ok" : "sync failed: " + device.last_error());
    } else {
        log.add("device", "not connected: " + device.last_error());
    }

    RecordingHooks hooks;
    g_hooks = &hooks;
    std::unique_ptr<pf::Clock> clock;
    qs::engine::MacroController::Options controller_options;
    controller_options.hooks = &hooks;
    if (options.clock_rate != 1.0) {
        clock = std::make_unique<pf::ScaledClock>(options.clock_rate);
        controller_options.clock = clock.get();
    }
    auto controller = std::make_unique<qs::engine::MacroController>(device, controller_options);
    controller->set_log_sink([](const std::string& line) { g_log->add("log", line); });
    controller->set_macros(qs::model::active_profile_macros(data));
    controller->set_profile_hotkey_callback(
        [](int index) { g_log->add("probe", "profile switch " + std::to_string(index + 1)); });
    g_raw_hooks = &hooks;
    g_controller = controller.get();
    log.add("probe", std::string("raw input registered=") +
                         (controller->register_raw_keyboard_input(window) ? "1" : "0"));
    log.add("probe",
            std::string("hotkey win+f1 registered=") +
                (hooks.register_hot_key(window, PROBE_HOTKEY_ID,
                                        pf::hotkey_mod::WIN | pf::hotkey_mod::NOREPEAT, pf::vk::F1)
                     ? "1"
                     : "0"));
    log.add("probe", "exact waits: " + pf::precise_wait_method());
    controller->start_listener();
    log.add("probe", std::string("ready keyboard_hook=") +
                         (controller->keyboard_hook().keyboard_hook_alive() ? "1" : "0"));

    serve_window(window, desktop);

    log.add("probe", "closing");
    hooks.unregister_hot_key(window, PROBE_HOTKEY_ID);
    g_controller = nullptr;
    g_raw_hooks = nullptr;
    controller->stop_keyboard_hook();
    controller->stop_mouse_hook();
    log.add("probe", "hooks stopped");
    controller->stop_all_macros();
    controller.reset();
    log.add("probe", "controller stopped");
    device.close();
    if (have_original) {
        desktop.set_mouse_params(original);
    }
    instance.stop_show_existing_event_listener();
    log.add("probe", "bye");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    _setmode(_fileno(stdout), _O_BINARY); // UTF-8 log lines pass as they are
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--target-window") {
            options.target_window = true;
            continue;
        }
        if (arg == "--watch-foreground") {
            options.watch_foreground = true;
            continue;
        }
        if (i + 1 >= argc) {
            return usage(("missing value of " + arg).c_str());
        }
        const std::string value = argv[++i];
        if (arg == "--macros") {
            options.macros = value;
        } else if (arg == "--clock-rate") {
            if (!parse_number(value, options.clock_rate) || !(options.clock_rate > 0.0) ||
                options.clock_rate > 1.0) {
                return usage("--clock-rate takes a number above 0 and at most 1");
            }
        } else if (arg == "--connect-timeout") {
            if (!parse_number(value, options.connect_timeout) ||
                !(options.connect_timeout >= 0.0)) {
                return usage("--connect-timeout takes seconds");
            }
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (options.target_window) {
        return run_target_window();
    }
    if (options.watch_foreground) {
        return run_foreground_check();
    }
    if (options.macros.empty()) {
        return usage("--macros is required");
    }
    return run(options);
}
