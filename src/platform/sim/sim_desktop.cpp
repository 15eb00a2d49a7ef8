#include "platform/sim/sim_desktop.h"

#include "platform/async_key_state.h"
#include "platform/process_info.h"
#include "platform/sim/sim_pointer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace qs::platform::sim {

namespace {

// Virtual keys the desktop treats specially.
namespace key {
constexpr int LBUTTON = 0x01;
constexpr int RBUTTON = 0x02;
constexpr int MBUTTON = 0x04;
constexpr int XBUTTON1 = 0x05;
constexpr int XBUTTON2 = 0x06;
constexpr int SHIFT = 0x10;
constexpr int CONTROL = 0x11;
constexpr int MENU = 0x12;
constexpr int LWIN = 0x5B;
constexpr int RWIN = 0x5C;
constexpr int LSHIFT = 0xA0;
constexpr int RSHIFT = 0xA1;
constexpr int LCONTROL = 0xA2;
constexpr int RCONTROL = 0xA3;
constexpr int LMENU = 0xA4;
constexpr int RMENU = 0xA5;
} // namespace key

// Set-1 scan codes a keyboard sends for the common keys; the hooks see them in scanCode.
int default_scan(int vk)
{
    static constexpr char letters[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (vk >= 'A' && vk <= 'Z') {
        return letters[vk - 'A'];
    }
    if (vk >= '1' && vk <= '9') {
        return 0x02 + (vk - '1');
    }
    if (vk == '0') {
        return 0x0B;
    }
    if (vk >= 0x70 && vk <= 0x79) { // F1..F10
        return 0x3B + (vk - 0x70);
    }
    struct Pair {
        int vk;
        int scan;
    };
    static constexpr Pair table[] = {
        {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x13, 0x45}, {0x14, 0x3A}, {0x1B, 0x01},
        {0x20, 0x39}, {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47}, {0x25, 0x4B},
        {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50}, {0x2C, 0x37}, {0x2D, 0x52}, {0x2E, 0x53},
        {0x5B, 0x5B}, {0x5C, 0x5C}, {0x5D, 0x5D}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50},
        {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48},
        {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0x35},
        {0x7A, 0x57}, {0x7B, 0x58}, {0x90, 0x45}, {0x91, 0x46}, {0xA0, 0x2A}, {0xA1, 0x36},
        {0xA2, 0x1D}, {0xA3, 0x1D}, {0xA4, 0x38}, {0xA5, 0x38}, {0xBA, 0x27}, {0xBB, 0x0D},
        {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35}, {0xC0, 0x29}, {0xDB, 0x1A},
        {0xDC, 0x2B}, {0xDD, 0x1B}, {0xDE, 0x28},
    };
    for (const Pair& p : table) {
        if (p.vk == vk) {
            return p.scan;
        }
    }
    return 0;
}

// Keys a keyboard sends with the E0 prefix, which the hooks report as LLKHF_EXTENDED.
bool default_extended(int vk)
{
    switch (vk) {
    case key::RCONTROL:
    case key::RMENU:
    case key::LWIN:
    case key::RWIN:
    case 0x5D: // apps
    case 0x2D: // insert
    case 0x2E: // delete
    case 0x24: // home
    case 0x23: // end
    case 0x21: // page up
    case 0x22: // page down
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x28: // arrows
    case 0x6F: // keypad divide
    case 0x90: // num lock
    case 0x2C: // print screen
        return true;
    default:
        return false;
    }
}

// The hooks never see the unsided modifier codes: Windows reports which side was pressed, and a
// program injecting VK_SHIFT gets the left one.
int sided_vk(int vk, bool extended, int scan)
{
    switch (vk) {
    case key::SHIFT:
        return scan == 0x36 ? key::RSHIFT : key::LSHIFT;
    case key::CONTROL:
        return extended ? key::RCONTROL : key::LCONTROL;
    case key::MENU:
        return extended ? key::RMENU : key::LMENU;
    default:
        return vk;
    }
}

// Raw Input, unlike the hooks, reports the unsided modifier codes.
int raw_vkey(int vk)
{
    switch (vk) {
    case key::LSHIFT:
    case key::RSHIFT:
        return key::SHIFT;
    case key::LCONTROL:
    case key::RCONTROL:
        return key::CONTROL;
    case key::LMENU:
    case key::RMENU:
        return key::MENU;
    default:
        return vk;
    }
}

int unsided_of(int vk)
{
    const int raw = raw_vkey(vk);
    return raw == vk ? 0 : raw;
}

bool held(const SimAsyncKeyState& keys, int vk)
{
    return (static_cast<unsigned short>(keys.get_async_key_state(vk)) & 0x8000U) != 0;
}

NativeWindow handle_of(std::uintptr_t id)
{
    return reinterpret_cast<NativeWindow>(id);
}

std::uintptr_t id_of(const void* handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}

thread_local std::intptr_t thread_dpi_context = DPI_CONTEXT_PER_MONITOR_AWARE_V2;

// The desktop whose input thread this is, if any.
thread_local const void* input_thread_of = nullptr;

template <typename Fn> void call_quietly(const Fn& fn)
{
    try {
        fn();
    } catch (...) {
        // A listener is test code; a failing one must not end the input thread.
    }
}

} // namespace

SimDesktop::SimDesktop() : SimDesktop(Options{}) {}

SimDesktop::SimDesktop(Options options)
    : options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : SteadyClock::instance())
{
    if (options_.monitors.empty()) {
        options_.monitors.push_back(MonitorSpec{});
    }
    mouse_params_ = options_.mouse_params;
    physical_keyboard_ = add_device(DeviceKind::keyboard, options_.physical_keyboard_name);
    physical_mouse_ = add_device(DeviceKind::mouse, options_.physical_mouse_name);
    board_keyboard_ = add_device(DeviceKind::keyboard, options_.board_keyboard_name);
    board_mouse_ = add_device(DeviceKind::mouse, options_.board_mouse_name);
    const ScreenRect& primary = options_.monitors.front().rect;
    cursor_ = {primary.left + primary.width() / 2, primary.top + primary.height() / 2};
    queues_.set_exit_observer([this](ThreadId thread) { thread_exited(thread); });
    input_thread_ = std::thread([this] { input_loop(); });
}

SimDesktop::~SimDesktop()
{
    {
        std::lock_guard lk(input_mutex_);
        stopping_ = true;
    }
    input_cv_.notify_all();
    queues_.close_all(); // wakes an input thread that waits for a hook
    if (input_thread_.joinable()) {
        input_thread_.join();
    }
    std::deque<Pending> left;
    {
        std::lock_guard lk(input_mutex_);
        left.swap(input_queue_);
    }
    for (Pending& p : left) {
        if (p.completion) {
            std::lock_guard lk(p.completion->mutex);
            p.completion->done = true;
        }
        if (p.completion) {
            p.completion->cv.notify_all();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Devices and input submission

RawDeviceHandle SimDesktop::add_device(DeviceKind kind, std::string interface_name)
{
    std::lock_guard lk(mutex_);
    next_id_ += 0x10;
    devices_[next_id_] = Device{kind, std::move(interface_name)};
    return handle_of(next_id_);
}

InputResult SimDesktop::submit(Pending pending, bool wait)
{
    std::shared_ptr<Completion> completion;
    // A listener on the input thread asking to wait for its own thread would wait forever.
    if (wait && input_thread_of != this) {
        completion = std::make_shared<Completion>();
        pending.completion = completion;
    }
    {
        std::lock_guard lk(input_mutex_);
        if (stopping_) {
            return {};
        }
        input_queue_.push_back(std::move(pending));
    }
    input_cv_.notify_all();
    if (!completion) {
        return {};
    }
    std::unique_lock lk(completion->mutex);
    // Far longer than any sane hook chain takes; only a desktop that hangs gets here.
    completion->cv.wait_for(lk, std::chrono::seconds(120), [&] { return completion->done; });
    return completion->result;
}

SimDesktop::Pending SimDesktop::key_input(RawDeviceHandle device, int vk, bool down,
                                          std::optional<bool> extended)
{
    Pending p;
    p.kind = Pending::Kind::key;
    p.device = device;
    p.vk = vk;
    p.down = down;
    p.extended = extended;
    return p;
}

SimDesktop::Pending SimDesktop::move_input(RawDeviceHandle device, int dx, int dy)
{
    Pending p;
    p.kind = Pending::Kind::move;
    p.device = device;
    p.dx = dx;
    p.dy = dy;
    return p;
}

SimDesktop::Pending SimDesktop::button_input(RawDeviceHandle device, MouseButton button, bool down)
{
    Pending p;
    p.kind = Pending::Kind::button;
    p.device = device;
    p.button = button;
    p.down = down;
    return p;
}

SimDesktop::Pending SimDesktop::wheel_input(RawDeviceHandle device, int delta)
{
    Pending p;
    p.kind = Pending::Kind::wheel;
    p.device = device;
    p.delta = delta;
    return p;
}

InputResult SimDesktop::key(RawDeviceHandle device, int vk, bool down, std::optional<bool> extended)
{
    return submit(key_input(device, vk, down, extended), true);
}

void SimDesktop::post_key(RawDeviceHandle device, int vk, bool down, std::optional<bool> extended)
{
    submit(key_input(device, vk, down, extended), false);
}

InputResult SimDesktop::mouse_move(RawDeviceHandle device, int dx, int dy)
{
    return submit(move_input(device, dx, dy), true);
}

void SimDesktop::post_mouse_move(RawDeviceHandle device, int dx, int dy)
{
    submit(move_input(device, dx, dy), false);
}

InputResult SimDesktop::mouse_button(RawDeviceHandle device, MouseButton button, bool down)
{
    return submit(button_input(device, button, down), true);
}

void SimDesktop::post_mouse_button(RawDeviceHandle device, MouseButton button, bool down)
{
    submit(button_input(device, button, down), false);
}

InputResult SimDesktop::mouse_wheel(RawDeviceHandle device, int delta)
{
    return submit(wheel_input(device, delta), true);
}

void SimDesktop::post_mouse_wheel(RawDeviceHandle device, int delta)
{
    submit(wheel_input(device, delta), false);
}

bool SimDesktop::wait_idle(double timeout_s)
{
    std::unique_lock lk(input_mutex_);
    return input_cv_.wait_for(lk, std::chrono::duration<double>(timeout_s),
                              [&] { return stopping_ || (input_queue_.empty() && !input_busy_); });
}

void SimDesktop::input_loop()
{
    input_thread_of = this;
    for (;;) {
        Pending pending;
        {
            std::unique_lock lk(input_mutex_);
            input_cv_.wait(lk, [&] { return stopping_ || !input_queue_.empty(); });
            if (stopping_) {
                return;
            }
            pending = std::move(input_queue_.front());
            input_queue_.pop_front();
            input_busy_ = true;
        }
        InputResult result;
        try {
            result = process(pending);
        } catch (...) {
            // The input stream goes on whatever one event did; the event counts as unhandled.
            result = {};
        }
        if (pending.completion) {
            {
                std::lock_guard lk(pending.completion->mutex);
                pending.completion->result = result;
                pending.completion->done = true;
            }
            pending.completion->cv.notify_all();
        }
        {
            std::lock_guard lk(input_mutex_);
            input_busy_ = false;
        }
        input_cv_.notify_all();
    }
}

InputResult SimDesktop::process(const Pending& pending)
{
    if (pending.kind == Pending::Kind::key) {
        return process_key(pending);
    }
    return process_mouse(pending);
}

std::uint32_t SimDesktop::time_stamp() const
{
    return static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(std::llround(clock_.now() * 1000.0)));
}

// ---------------------------------------------------------------------------------------------
// The input stream

bool SimDesktop::run_hook_chain(bool keyboard, std::uintptr_t wparam, const KeyboardHookRecord& kbd,
                                const MouseHookRecord& mouse)
{
    std::vector<std::shared_ptr<Hook>> chain;
    double timeout = 0;
    {
        std::lock_guard lk(mutex_);
        chain = keyboard ? keyboard_chain_ : mouse_chain_;
        timeout = options_.hook_timeout_seconds;
    }
    for (const auto& hook : chain) {
        {
            std::lock_guard lk(mutex_);
            if (hook->removed) {
                continue;
            }
        }
        std::function<std::intptr_t()> invoke;
        if (keyboard) {
            invoke = [hook, wparam, kbd] {
                return hook->keyboard_proc(HC_ACTION_CODE, wparam, kbd);
            };
        } else {
            invoke = [hook, wparam, mouse] {
                return hook->mouse_proc(HC_ACTION_CODE, wparam, mouse);
            };
        }
        std::intptr_t answer = 0;
        const auto outcome = queues_.call(hook->thread, std::move(invoke), timeout, answer);
        if (outcome == SimThreadQueues::CallOutcome::timed_out) {
            // Windows lets the event go on and, after enough of these, drops the hook without
            // telling anyone: the owner only notices that nothing arrives any more.
            std::lock_guard lk(mutex_);
            ++hook_overruns_;
            if (++hook->overruns >= options_.hook_overrun_limit && !hook->removed) {
                hook->removed = true;
                auto& list = hook->keyboard ? keyboard_chain_ : mouse_chain_;
                std::erase(list, hook);
                hooks_.erase(hook->id);
            }
            continue;
        }
        if (outcome == SimThreadQueues::CallOutcome::answered && answer != 0) {
            return true;
        }
    }
    return false;
}

std::uint32_t SimDesktop::foreground_pid_locked() const
{
    const Window* w = find_window_locked(foreground_);
    return w != nullptr ? w->desc.pid : 0;
}

bool SimDesktop::raw_flag_for_foreground_locked(std::uint32_t flag) const
{
    auto it = raw_registrations_.find(HID_USAGE_GENERIC_KEYBOARD);
    if (it == raw_registrations_.end() || (it->second.flags & flag) != flag) {
        return false;
    }
    const Window* target = find_window_locked(it->second.target);
    return target != nullptr && foreground_ != nullptr &&
           target->desc.pid == foreground_pid_locked();
}

void SimDesktop::record_locked(NativeWindow window, ReceivedInput message,
                               std::vector<Delivery>& out)
{
    Window* w = find_window_locked(window);
    if (w == nullptr) {
        return;
    }
    w->received.push_back(message);
    if (w->listener) {
        out.push_back({w->listener, message});
    }
}

InputResult SimDesktop::process_key(const Pending& p)
{
    const int given_vk = p.vk & 0xFF;
    const bool extended = p.extended.value_or(default_extended(given_vk));
    const int vk = sided_vk(given_vk, extended, p.scan);
    // Software input keeps the scan code it was given (often 0); a keyboard always sends one.
    const int scan = p.scan != 0 || p.injected ? p.scan : default_scan(vk);

    KeyboardHookRecord record;
    std::uintptr_t wparam = 0;
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lk(mutex_);
        const bool is_alt = vk == key::LMENU || vk == key::RMENU;
        const bool alt_after = is_alt ? p.down : held(keys_, key::MENU);
        const bool system_key = (is_alt || held(keys_, key::MENU)) && !held(keys_, key::CONTROL);
        wparam = p.down ? (system_key ? wm::SYSKEYDOWN : wm::KEYDOWN)
                        : (system_key ? wm::SYSKEYUP : wm::KEYUP);
        record.vk_code = static_cast<std::uint32_t>(vk);
        record.scan_code = static_cast<std::uint32_t>(scan);
        record.flags = (extended ? llkhf_bits::EXTENDED : 0U) |
                       (p.injected ? llkhf_bits::INJECTED : 0U) | (p.down ? 0U : llkhf_bits::UP) |
                       (alt_after ? llkhf_bits::ALTDOWN : 0U);
        record.time = time_stamp();
        record.extra_info = p.extra_info;

        // Raw Input is produced before the hooks decide, so a swallowed key still arrives there.
        auto reg = raw_registrations_.find(HID_USAGE_GENERIC_KEYBOARD);
        if (reg != raw_registrations_.end()) {
            const Window* target = find_window_locked(reg->second.target);
            const bool in_front = target != nullptr && foreground_ != nullptr &&
                                  target->desc.pid == foreground_pid_locked();
            if (target != nullptr && (in_front || (reg->second.flags & ridev::INPUTSINK) != 0)) {
                RawKeyboardRecord raw;
                raw.device = p.injected ? nullptr : p.device;
                raw.make_code = static_cast<std::uint16_t>(scan);
                raw.flags = static_cast<std::uint16_t>((p.down ? 0 : ri_key_bits::BREAK) |
                                                       (extended ? ri_key_bits::E0 : 0));
                raw.vkey = static_cast<std::uint16_t>(raw_vkey(vk));
                raw.message = static_cast<std::uint32_t>(wparam);
                raw.extra_information = static_cast<std::uint32_t>(p.extra_info);
                const std::intptr_t id = ++next_raw_record_;
                raw_records_[id] = raw;
                while (raw_records_.size() > 4096) {
                    raw_records_.erase(raw_records_.begin());
                }
                ReceivedInput message;
                message.message = wm::INPUT;
                message.down = p.down;
                message.vk = raw.vkey;
                message.hook_flags = extended ? llkhf_bits::EXTENDED : 0U;
                message.scan = scan;
                message.device = raw.device;
                message.injected = p.injected;
                message.extra_info = p.extra_info;
                message.wparam = in_front ? 0 : 1; // RIM_INPUT / RIM_INPUTSINK
                message.lparam = id;
                message.time = record.time;
                record_locked(reg->second.target, message, deliveries);
            }
        }
    }
    for (const Delivery& d : deliveries) {
        call_quietly([&] { d.listener(d.message); });
    }
    deliveries.clear();

    const bool swallowed = run_hook_chain(true, wparam, record, {});
    if (!swallowed) {
        std::lock_guard lk(mutex_);
        const bool was_down = held(keys_, vk);
        keys_.set_key_down(vk, p.down);
        if (const int unsided = unsided_of(vk); unsided != 0) {
            const int left = unsided == key::SHIFT     ? key::LSHIFT
                             : unsided == key::CONTROL ? key::LCONTROL
                                                       : key::LMENU;
            keys_.set_key_down(unsided, held(keys_, left) || held(keys_, left + 1));
        }

        const bool is_win = vk == key::LWIN || vk == key::RWIN;
        ReceivedInput message;
        message.message = static_cast<std::uint32_t>(wparam);
        message.down = p.down;
        message.vk = vk;
        message.scan = scan;
        message.hook_flags = record.flags;
        message.device = p.injected ? nullptr : p.device;
        message.injected = p.injected;
        message.extra_info = p.extra_info;
        message.time = record.time;

        bool consumed = false;
        if (p.down && !raw_flag_for_foreground_locked(ridev::NOHOTKEYS)) {
            std::uint32_t mods = 0;
            mods |= held(keys_, key::MENU) && unsided_of(vk) != key::MENU ? hotkey_mod::ALT : 0U;
            mods |= held(keys_, key::CONTROL) && unsided_of(vk) != key::CONTROL
                        ? hotkey_mod::CONTROL
                        : 0U;
            mods |=
                held(keys_, key::SHIFT) && unsided_of(vk) != key::SHIFT ? hotkey_mod::SHIFT : 0U;
            mods |= (held(keys_, key::LWIN) || held(keys_, key::RWIN)) && !is_win ? hotkey_mod::WIN
                                                                                  : 0U;
            for (const HotKey& h : hotkeys_) {
                if (static_cast<int>(h.vk) != given_vk && static_cast<int>(h.vk) != vk) {
                    continue;
                }
                if ((h.modifiers & 0x0F) != mods) {
                    continue;
                }
                consumed = true;
                if (was_down && (h.modifiers & hotkey_mod::NOREPEAT) != 0) {
                    break;
                }
                ReceivedInput hot;
                hot.message = wm::HOTKEY;
                hot.hotkey_id = h.id;
                hot.vk = static_cast<int>(h.vk);
                hot.wparam = static_cast<std::uintptr_t>(h.id);
                hot.lparam = static_cast<std::intptr_t>((h.vk << 16) | (h.modifiers & 0x0F));
                hot.time = record.time;
                record_locked(h.window, hot, deliveries);
                break;
            }
        }

        // The shell opens the Start menu on a Win press and release with nothing in between.
        if (is_win) {
            if (p.down) {
                win_tap_armed_ = !was_down || win_tap_armed_;
            } else {
                if (win_tap_armed_) {
                    ++start_menu_openings_;
                }
                win_tap_armed_ = false;
            }
        } else if (p.down) {
            win_tap_armed_ = false;
        }

        if (!consumed && !raw_flag_for_foreground_locked(ridev::NOLEGACY)) {
            record_locked(foreground_, message, deliveries);
        }
    }
    for (const Delivery& d : deliveries) {
        call_quietly([&] { d.listener(d.message); });
    }
    return {true, swallowed};
}

InputResult SimDesktop::process_mouse(const Pending& p)
{
    MouseHookRecord record;
    std::uintptr_t wparam = 0;
    ScreenPoint target;
    int button_vk = 0;
    {
        std::lock_guard lk(mutex_);
        const ScreenRect screen = virtual_screen_locked();
        target = cursor_;
        switch (p.kind) {
        case Pending::Kind::move: {
            const ScreenPoint d = accelerated_move(p.dx, p.dy, mouse_params_);
            target = clip_to(screen, {cursor_.x + d.x, cursor_.y + d.y});
            wparam = wm::MOUSEMOVE;
            break;
        }
        case Pending::Kind::move_absolute: {
            // Absolute input is normalised to 0..65535 over the primary monitor (or the whole
            // virtual screen), and never accelerated.
            const ScreenRect area = p.virtual_desk ? screen : options_.monitors.front().rect;
            const auto scale = [](int value, int size) {
                return static_cast<int>(static_cast<long long>(value) * size / 65536);
            };
            target = clip_to(screen, {area.left + scale(p.dx, area.width()),
                                      area.top + scale(p.dy, area.height())});
            wparam = wm::MOUSEMOVE;
            break;
        }
        case Pending::Kind::button:
            switch (p.button) {
            case MouseButton::left:
                wparam = p.down ? wm::LBUTTONDOWN : wm::LBUTTONUP;
                button_vk = key::LBUTTON;
                break;
            case MouseButton::right:
                wparam = p.down ? wm::RBUTTONDOWN : wm::RBUTTONUP;
                button_vk = key::RBUTTON;
                break;
            case MouseButton::middle:
                wparam = p.down ? wm::MBUTTONDOWN : wm::MBUTTONUP;
                button_vk = key::MBUTTON;
                break;
            case MouseButton::x1:
            case MouseButton::x2: {
                const bool first = p.button == MouseButton::x1;
                wparam = p.down ? wm::XBUTTONDOWN : wm::XBUTTONUP;
                button_vk = first ? key::XBUTTON1 : key::XBUTTON2;
                record.mouse_data = (first ? 1U : 2U) << 16;
                break;
            }
            }
            break;
        case Pending::Kind::wheel:
        case Pending::Kind::hwheel:
            wparam = p.kind == Pending::Kind::wheel ? wm::MOUSEWHEEL : wm::MOUSEHWHEEL;
            record.mouse_data = static_cast<std::uint32_t>(
                                    static_cast<std::uint16_t>(static_cast<std::int16_t>(p.delta)))
                                << 16;
            break;
        case Pending::Kind::key:
            return {};
        }
        record.x = target.x;
        record.y = target.y;
        record.flags = p.injected ? llmhf_bits::INJECTED : 0U;
        record.time = time_stamp();
        record.extra_info = p.extra_info;
    }

    const bool swallowed = run_hook_chain(false, wparam, {}, record);
    std::vector<Delivery> deliveries;
    if (!swallowed) {
        std::lock_guard lk(mutex_);
        if (wparam == wm::MOUSEMOVE) {
            cursor_ = target;
        } else {
            if (button_vk != 0) {
                keys_.set_key_down(button_vk, p.down);
            }
            ReceivedInput message;
            message.message = static_cast<std::uint32_t>(wparam);
            message.down = p.down;
            message.point = cursor_;
            message.wheel_delta = wheel_delta_of(record.mouse_data);
            if (wparam != wm::MOUSEWHEEL && wparam != wm::MOUSEHWHEEL) {
                message.wheel_delta = 0;
            }
            message.hook_flags = record.flags;
            message.device = p.injected ? nullptr : p.device;
            message.injected = p.injected;
            message.extra_info = p.extra_info;
            message.time = record.time;
            // Mouse messages go to the window under the pointer.
            record_locked(window_at_locked(cursor_), message, deliveries);
        }
    }
    for (const Delivery& d : deliveries) {
        call_quietly([&] { d.listener(d.message); });
    }
    return {true, swallowed};
}

// ---------------------------------------------------------------------------------------------
// Windows

SimDesktop::Window* SimDesktop::find_window_locked(NativeWindow window)
{
    auto it = windows_.find(id_of(window));
    return it == windows_.end() ? nullptr : &it->second;
}

const SimDesktop::Window* SimDesktop::find_window_locked(NativeWindow window) const
{
    auto it = windows_.find(id_of(window));
    return it == windows_.end() ? nullptr : &it->second;
}

const MonitorSpec& SimDesktop::monitor_of_locked(const Window& window) const
{
    for (const MonitorSpec& m : options_.monitors) {
        if (m.rect.contains(window.desc.client_origin)) {
            return m;
        }
    }
    return options_.monitors.front();
}

double SimDesktop::scale_of_locked(const Window& window) const
{
    return window.desc.dpi_aware ? 1.0 : monitor_of_locked(window).dpi / 96.0;
}

ScreenRect SimDesktop::screen_rect_locked(const Window& window) const
{
    const double scale = scale_of_locked(window);
    const ScreenPoint o = window.desc.client_origin;
    return {o.x, o.y, o.x + static_cast<int>(std::lround(window.desc.client_width * scale)),
            o.y + static_cast<int>(std::lround(window.desc.client_height * scale))};
}

ScreenRect SimDesktop::virtual_screen_locked() const
{
    ScreenRect box = options_.monitors.front().rect;
    for (const MonitorSpec& m : options_.monitors) {
        box.left = std::min(box.left, m.rect.left);
        box.top = std::min(box.top, m.rect.top);
        box.right = std::max(box.right, m.rect.right);
        box.bottom = std::max(box.bottom, m.rect.bottom);
    }
    return box;
}

NativeWindow SimDesktop::window_at_locked(ScreenPoint point) const
{
    for (NativeWindow top : z_order_) {
        const Window* w = find_window_locked(top);
        if (w == nullptr || !screen_rect_locked(*w).contains(point)) {
            continue;
        }
        // A child lies above its parent.
        for (const auto& [id, child] : windows_) {
            if (child.desc.parent == top && screen_rect_locked(child).contains(point)) {
                return handle_of(id);
            }
        }
        return top;
    }
    return nullptr;
}

NativeWindow SimDesktop::add_window(WindowSpec desc)
{
    std::lock_guard lk(mutex_);
    if (desc.pid == 0) {
        do {
            next_pid_ += 4;
        } while (next_pid_ == current_process_id());
        desc.pid = next_pid_;
    }
    if (!process_images_.contains(desc.pid)) {
        process_images_[desc.pid] = desc.process_image;
    }
    next_id_ += 0x10;
    const std::uintptr_t id = next_id_;
    Window window;
    window.thread_id = static_cast<std::uint32_t>(0x200000 + (id >> 4));
    const bool child = desc.parent != nullptr && find_window_locked(desc.parent) != nullptr;
    if (!child) {
        desc.parent = nullptr;
    }
    window.desc = std::move(desc);
    windows_[id] = std::move(window);
    if (!child) {
        z_order_.insert(z_order_.begin(), handle_of(id));
    }
    return handle_of(id);
}

void SimDesktop::close_window(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    std::vector<std::uintptr_t> gone{id_of(window)};
    for (const auto& [id, w] : windows_) {
        if (w.desc.parent == window) {
            gone.push_back(id);
        }
    }
    for (std::uintptr_t id : gone) {
        windows_.erase(id);
        std::erase(z_order_, handle_of(id));
        std::erase_if(hotkeys_, [&](const HotKey& h) { return h.window == handle_of(id); });
        std::erase_if(raw_registrations_,
                      [&](const auto& entry) { return entry.second.target == handle_of(id); });
        if (foreground_ == handle_of(id)) {
            foreground_ = nullptr;
        }
    }
}

void SimDesktop::set_foreground(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    while (w != nullptr && w->desc.parent != nullptr) {
        window = w->desc.parent;
        w = find_window_locked(window);
    }
    if (w == nullptr) {
        foreground_ = nullptr;
        return;
    }
    foreground_ = window;
    std::erase(z_order_, window);
    z_order_.insert(z_order_.begin(), window);
}

void SimDesktop::move_window(NativeWindow window, ScreenPoint client_origin, int client_width,
                             int client_height)
{
    std::lock_guard lk(mutex_);
    if (Window* w = find_window_locked(window)) {
        w->desc.client_origin = client_origin;
        w->desc.client_width = client_width;
        w->desc.client_height = client_height;
    }
}

ScreenRect SimDesktop::client_screen_rect(NativeWindow window) const
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    return w != nullptr ? screen_rect_locked(*w) : ScreenRect{};
}

std::vector<ReceivedInput> SimDesktop::received(NativeWindow window) const
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    return w != nullptr ? w->received : std::vector<ReceivedInput>{};
}

void SimDesktop::clear_received(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    if (Window* w = find_window_locked(window)) {
        w->received.clear();
    }
}

void SimDesktop::set_window_listener(NativeWindow window,
                                     std::function<void(const ReceivedInput&)> fn)
{
    std::lock_guard lk(mutex_);
    if (Window* w = find_window_locked(window)) {
        w->listener = std::move(fn);
    }
}

void SimDesktop::set_process_image(std::uint32_t pid, std::string image_path)
{
    std::lock_guard lk(mutex_);
    process_images_[pid] = std::move(image_path);
}

// ---------------------------------------------------------------------------------------------
// Inspection and knobs

ScreenRect SimDesktop::virtual_screen() const
{
    std::lock_guard lk(mutex_);
    return virtual_screen_locked();
}

int SimDesktop::start_menu_openings() const
{
    std::lock_guard lk(mutex_);
    return start_menu_openings_;
}

bool SimDesktop::hook_installed(HookHandle hook) const
{
    std::lock_guard lk(mutex_);
    return hooks_.contains(id_of(hook));
}

int SimDesktop::installed_hook_count() const
{
    std::lock_guard lk(mutex_);
    return static_cast<int>(hooks_.size());
}

int SimDesktop::hook_overruns() const
{
    std::lock_guard lk(mutex_);
    return hook_overruns_;
}

int SimDesktop::mouse_params_writes() const
{
    std::lock_guard lk(mutex_);
    return mouse_params_writes_;
}

void SimDesktop::set_hook_timeout(double seconds)
{
    std::lock_guard lk(mutex_);
    options_.hook_timeout_seconds = seconds;
}

void SimDesktop::set_hook_overrun_limit(int overruns)
{
    std::lock_guard lk(mutex_);
    options_.hook_overrun_limit = std::max(1, overruns);
}

void SimDesktop::set_dpi_support(DpiSupport support)
{
    std::lock_guard lk(mutex_);
    dpi_support_ = support;
}

std::intptr_t SimDesktop::thread_dpi_awareness_context()
{
    return thread_dpi_context;
}

// ---------------------------------------------------------------------------------------------
// InputHooks

ThreadId SimDesktop::current_thread_id()
{
    return SimThreadQueues::current_thread_id();
}

void SimDesktop::ensure_message_queue()
{
    queues_.ensure_queue(SimThreadQueues::current_thread_id());
}

HookHandle SimDesktop::add_hook(bool keyboard, KeyboardHookProc kproc, MouseHookProc mproc)
{
    if (keyboard ? !kproc : !mproc) {
        return nullptr;
    }
    const ThreadId thread = SimThreadQueues::current_thread_id();
    std::lock_guard lk(mutex_);
    for (auto it = hooks_.begin(); it != hooks_.end();) {
        const auto& old = it->second;
        if (old->thread == thread && old->keyboard == keyboard) {
            old->removed = true;
            std::erase(keyboard ? keyboard_chain_ : mouse_chain_, old);
            it = hooks_.erase(it);
        } else {
            ++it;
        }
    }
    queues_.ensure_queue(thread);
    auto hook = std::make_shared<Hook>();
    next_id_ += 0x10;
    hook->id = next_id_;
    hook->keyboard = keyboard;
    hook->thread = thread;
    hook->keyboard_proc = std::move(kproc);
    hook->mouse_proc = std::move(mproc);
    auto& chain = keyboard ? keyboard_chain_ : mouse_chain_;
    chain.insert(chain.begin(), hook);
    hooks_[hook->id] = hook;
    return reinterpret_cast<HookHandle>(hook->id);
}

HookHandle SimDesktop::set_keyboard_hook(KeyboardHookProc proc)
{
    return add_hook(true, std::move(proc), nullptr);
}

HookHandle SimDesktop::set_mouse_hook(MouseHookProc proc)
{
    return add_hook(false, nullptr, std::move(proc));
}

bool SimDesktop::unhook(HookHandle handle)
{
    std::lock_guard lk(mutex_);
    auto it = hooks_.find(id_of(handle));
    if (it == hooks_.end()) {
        return false;
    }
    auto hook = it->second;
    hook->removed = true;
    std::erase(hook->keyboard ? keyboard_chain_ : mouse_chain_, hook);
    hooks_.erase(it);
    return true;
}

void SimDesktop::thread_exited(ThreadId thread)
{
    // Windows removes the hooks of a thread that ends.
    std::lock_guard lk(mutex_);
    for (auto it = hooks_.begin(); it != hooks_.end();) {
        if (it->second->thread == thread) {
            it->second->removed = true;
            std::erase(it->second->keyboard ? keyboard_chain_ : mouse_chain_, it->second);
            it = hooks_.erase(it);
        } else {
            ++it;
        }
    }
}

std::intptr_t SimDesktop::call_next_hook(HookHandle, int, std::uintptr_t, const KeyboardHookRecord&)
{
    // The desktop walks the chain itself once a procedure passed the event on.
    return 0;
}

std::intptr_t SimDesktop::call_next_hook(HookHandle, int, std::uintptr_t, const MouseHookRecord&)
{
    return 0;
}

int SimDesktop::get_message(ThreadMessage& out)
{
    return queues_.get_message(out);
}

void SimDesktop::dispatch_message(const ThreadMessage&)
{
    // Simulated windows have no window procedures; what they receive is recorded instead.
}

bool SimDesktop::post_thread_message(ThreadId thread, std::uint32_t message, std::uintptr_t wparam,
                                     std::intptr_t lparam)
{
    return queues_.post(thread, ThreadMessage{nullptr, message, wparam, lparam});
}

bool SimDesktop::register_raw_input_devices(std::span<const RawInputDevice> devices)
{
    std::lock_guard lk(mutex_);
    if (devices.empty()) {
        return false;
    }
    // Windows checks the whole array before it changes anything.
    for (const RawInputDevice& d : devices) {
        if ((d.flags & ridev::REMOVE) != 0) {
            if (d.target != nullptr) {
                return false;
            }
            continue;
        }
        if ((d.flags & ridev::INPUTSINK) != 0 && d.target == nullptr) {
            return false;
        }
        if (d.target != nullptr && find_window_locked(d.target) == nullptr) {
            return false;
        }
    }
    for (const RawInputDevice& d : devices) {
        if ((d.flags & ridev::REMOVE) != 0) {
            raw_registrations_.erase(d.usage);
        } else {
            raw_registrations_[d.usage] = d;
        }
    }
    return true;
}

bool SimDesktop::get_raw_keyboard_data(std::intptr_t lparam, RawKeyboardRecord& out)
{
    std::lock_guard lk(mutex_);
    auto it = raw_records_.find(lparam);
    if (it == raw_records_.end()) {
        return false;
    }
    out = it->second;
    return true;
}

std::string SimDesktop::raw_input_device_name(RawDeviceHandle device)
{
    std::lock_guard lk(mutex_);
    auto it = devices_.find(id_of(device));
    return it == devices_.end() ? std::string{} : it->second.name;
}

bool SimDesktop::register_hot_key(NativeWindow window, int id, std::uint32_t modifiers,
                                  std::uint32_t vk)
{
    std::lock_guard lk(mutex_);
    if (window != nullptr && find_window_locked(window) == nullptr) {
        return false;
    }
    for (const HotKey& h : hotkeys_) {
        // ERROR_HOTKEY_ALREADY_REGISTERED
        if (h.vk == vk && (h.modifiers & 0x0F) == (modifiers & 0x0F)) {
            return false;
        }
    }
    std::erase_if(hotkeys_, [&](const HotKey& h) { return h.window == window && h.id == id; });
    hotkeys_.push_back({window, id, modifiers, vk});
    return true;
}

bool SimDesktop::unregister_hot_key(NativeWindow window, int id)
{
    std::lock_guard lk(mutex_);
    return std::erase_if(hotkeys_,
                         [&](const HotKey& h) { return h.window == window && h.id == id; }) > 0;
}

// ---------------------------------------------------------------------------------------------
// DesktopApi

NativeWindow SimDesktop::foreground_window()
{
    std::lock_guard lk(mutex_);
    return foreground_;
}

std::uint32_t SimDesktop::window_thread_process_id(NativeWindow window, std::uint32_t* pid)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (w == nullptr) {
        return 0;
    }
    if (pid != nullptr) {
        *pid = w->desc.pid;
    }
    return w->thread_id;
}

bool SimDesktop::client_rect(NativeWindow window, ScreenRect& out)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (w == nullptr) {
        return false;
    }
    out = {0, 0, w->desc.client_width, w->desc.client_height};
    return true;
}

bool SimDesktop::client_to_screen(NativeWindow window, ScreenPoint& point)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (w == nullptr) {
        return false;
    }
    const double scale = scale_of_locked(*w);
    point = {w->desc.client_origin.x + static_cast<int>(std::lround(point.x * scale)),
             w->desc.client_origin.y + static_cast<int>(std::lround(point.y * scale))};
    return true;
}

std::optional<unsigned> SimDesktop::dpi_for_monitor_of_window(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (!dpi_support_.monitor_dpi || w == nullptr) {
        return std::nullopt;
    }
    return monitor_of_locked(*w).dpi;
}

unsigned SimDesktop::dpi_for_window(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    if (!dpi_support_.window_dpi || w == nullptr) {
        return 0;
    }
    return w->desc.dpi_aware ? monitor_of_locked(*w).dpi : 96U;
}

unsigned SimDesktop::dpi_for_system()
{
    std::lock_guard lk(mutex_);
    return dpi_support_.system_dpi ? options_.monitors.front().dpi : 0U;
}

std::optional<std::intptr_t> SimDesktop::set_thread_dpi_awareness_context(std::intptr_t context)
{
    {
        std::lock_guard lk(mutex_);
        if (!dpi_support_.awareness_context) {
            return std::nullopt;
        }
    }
    // The contexts Windows defines run from -1 (unaware) to -5 (unaware, GDI scaled).
    if (context > -1 || context < -5) {
        return std::nullopt;
    }
    const std::intptr_t previous = thread_dpi_context;
    thread_dpi_context = context;
    return previous;
}

std::string SimDesktop::class_name(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    return w != nullptr ? w->desc.class_name : std::string{};
}

std::string SimDesktop::process_image_path(std::uint32_t pid)
{
    std::lock_guard lk(mutex_);
    auto it = process_images_.find(pid);
    return it == process_images_.end() ? std::string{} : it->second;
}

NativeWindow SimDesktop::window_from_point(ScreenPoint point)
{
    std::lock_guard lk(mutex_);
    return window_at_locked(point);
}

NativeWindow SimDesktop::root_window(NativeWindow window)
{
    std::lock_guard lk(mutex_);
    const Window* w = find_window_locked(window);
    while (w != nullptr && w->desc.parent != nullptr) {
        window = w->desc.parent;
        w = find_window_locked(window);
    }
    return w != nullptr ? window : nullptr;
}

bool SimDesktop::cursor_pos(ScreenPoint& out)
{
    std::lock_guard lk(mutex_);
    out = cursor_;
    return true;
}

bool SimDesktop::set_cursor_pos(ScreenPoint point)
{
    std::lock_guard lk(mutex_);
    cursor_ = clip_to(virtual_screen_locked(), point);
    return true;
}

bool SimDesktop::get_mouse_params(MouseParams& out)
{
    std::lock_guard lk(mutex_);
    out = mouse_params_;
    return true;
}

bool SimDesktop::set_mouse_params(const MouseParams& params)
{
    std::lock_guard lk(mutex_);
    if (params.acceleration < 0 || params.acceleration > 2) {
        return false;
    }
    mouse_params_ = params;
    ++mouse_params_writes_;
    return true;
}

void SimDesktop::keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                             std::uintptr_t extra_info)
{
    Pending p;
    p.kind = Pending::Kind::key;
    p.injected = true;
    p.extra_info = extra_info;
    p.vk = vk;
    p.scan = scan;
    p.extended = (flags & keybd_flag::EXTENDEDKEY) != 0;
    p.down = (flags & keybd_flag::KEYUP) == 0;
    submit(std::move(p), false);
}

void SimDesktop::mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy,
                             std::uint32_t data, std::uintptr_t extra_info)
{
    // One call may carry a move and several button changes; Windows handles them in this order.
    auto base = [&] {
        Pending p;
        p.injected = true;
        p.extra_info = extra_info;
        return p;
    };
    if ((flags & mouse_flag::MOVE) != 0) {
        Pending p = base();
        p.kind = (flags & mouse_flag::MOVE_ABSOLUTE) != 0 ? Pending::Kind::move_absolute
                                                          : Pending::Kind::move;
        p.virtual_desk = (flags & mouse_flag::VIRTUALDESK) != 0;
        p.dx = dx;
        p.dy = dy;
        submit(std::move(p), false);
    }
    struct ButtonFlag {
        std::uint32_t flag;
        MouseButton button;
        bool down;
    };
    const ButtonFlag buttons[] = {
        {mouse_flag::LEFTDOWN, MouseButton::left, true},
        {mouse_flag::LEFTUP, MouseButton::left, false},
        {mouse_flag::RIGHTDOWN, MouseButton::right, true},
        {mouse_flag::RIGHTUP, MouseButton::right, false},
        {mouse_flag::MIDDLEDOWN, MouseButton::middle, true},
        {mouse_flag::MIDDLEUP, MouseButton::middle, false},
        {mouse_flag::XDOWN, data == 2 ? MouseButton::x2 : MouseButton::x1, true},
        {mouse_flag::XUP, data == 2 ? MouseButton::x2 : MouseButton::x1, false},
    };
    for (const ButtonFlag& b : buttons) {
        if ((flags & b.flag) != 0) {
            Pending p = base();
            p.kind = Pending::Kind::button;
            p.button = b.button;
            p.down = b.down;
            submit(std::move(p), false);
        }
    }
    if ((flags & (mouse_flag::WHEEL | mouse_flag::HWHEEL)) != 0) {
        Pending p = base();
        p.kind = (flags & mouse_flag::WHEEL) != 0 ? Pending::Kind::wheel : Pending::Kind::hwheel;
        p.delta = static_cast<std::int32_t>(data);
        submit(std::move(p), false);
    }
}

// ---------------------------------------------------------------------------------------------

SimDesktopInstallation::SimDesktopInstallation(SimDesktop& desktop)
{
    set_input_hooks(&desktop);
    set_desktop_api(&desktop);
    set_async_key_state(&desktop.async_keys());
}

SimDesktopInstallation::~SimDesktopInstallation()
{
    set_async_key_state(nullptr);
    set_desktop_api(nullptr);
    set_input_hooks(nullptr);
}

SimDesktop& default_sim_desktop()
{
    static SimDesktop desktop;
    return desktop;
}

} // namespace qs::platform::sim
