#include "platform/sim/sim_desktop.h"

#include "platform/async_key_state.h"
#include "platform/sim/sim_desktop_detail.h"

#include <chrono>
#include <cmath>

namespace qs::platform::sim {

using namespace desktop_detail;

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
        pending.time = time_stamp();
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

InputResult SimDesktop::key_unseen(RawDeviceHandle device, int vk, bool down,
                                   std::optional<bool> extended)
{
    Pending pending = key_input(device, vk, down, extended);
    pending.unseen = true;
    return submit(std::move(pending), true);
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

} // namespace qs::platform::sim
