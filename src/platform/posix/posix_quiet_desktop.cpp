#include "platform/posix/posix_quiet_desktop.h"

#include <algorithm>
#include <atomic>

namespace qs::platform::posix {

namespace {

std::atomic<ThreadId> next_thread_id{1};

thread_local std::intptr_t thread_dpi_context = DPI_CONTEXT_PER_MONITOR_AWARE_V2;

} // namespace

PosixQuietDesktop& quiet_desktop()
{
    static PosixQuietDesktop desktop;
    return desktop;
}

// ---------------------------------------------------------------------------------------------
// InputHooks

ThreadId PosixQuietDesktop::current_thread_id()
{
    thread_local const ThreadId id = next_thread_id.fetch_add(1);
    return id;
}

void PosixQuietDesktop::ensure_message_queue()
{
    const ThreadId self = current_thread_id();
    std::lock_guard lk(mutex_);
    queues_[self];
}

HookHandle PosixQuietDesktop::add_hook()
{
    std::lock_guard lk(mutex_);
    const std::uintptr_t id = ++next_hook_;
    hooks_.insert(id);
    return reinterpret_cast<HookHandle>(id);
}

HookHandle PosixQuietDesktop::set_keyboard_hook(KeyboardHookProc /*proc*/)
{
    return add_hook();
}

HookHandle PosixQuietDesktop::set_mouse_hook(MouseHookProc /*proc*/)
{
    return add_hook();
}

bool PosixQuietDesktop::unhook(HookHandle hook)
{
    std::lock_guard lk(mutex_);
    return hooks_.erase(reinterpret_cast<std::uintptr_t>(hook)) != 0;
}

std::intptr_t PosixQuietDesktop::call_next_hook(HookHandle, int, std::uintptr_t,
                                                const KeyboardHookRecord&)
{
    return 0;
}

std::intptr_t PosixQuietDesktop::call_next_hook(HookHandle, int, std::uintptr_t,
                                                const MouseHookRecord&)
{
    return 0;
}

int PosixQuietDesktop::get_message(ThreadMessage& out)
{
    const ThreadId self = current_thread_id();
    std::unique_lock lk(mutex_);
    auto& queue = queues_[self];
    posted_.wait(lk, [&] { return !queue.empty(); });
    out = queue.front();
    queue.pop_front();
    if (out.message == wm::QUIT) {
        // The loop ends here; the queue goes with it, as the thread's does on Windows.
        queues_.erase(self);
        return 0;
    }
    return 1;
}

void PosixQuietDesktop::dispatch_message(const ThreadMessage& /*message*/) {}

bool PosixQuietDesktop::post_thread_message(ThreadId thread, std::uint32_t message,
                                            std::uintptr_t wparam, std::intptr_t lparam)
{
    {
        std::lock_guard lk(mutex_);
        auto it = queues_.find(thread);
        if (it == queues_.end()) {
            return false;
        }
        it->second.push_back(ThreadMessage{nullptr, message, wparam, lparam});
    }
    posted_.notify_all();
    return true;
}

bool PosixQuietDesktop::register_raw_input_devices(std::span<const RawInputDevice> /*devices*/)
{
    return true;
}

bool PosixQuietDesktop::get_raw_keyboard_data(std::intptr_t /*lparam*/, RawKeyboardRecord& /*out*/)
{
    return false;
}

std::string PosixQuietDesktop::raw_input_device_name(RawDeviceHandle /*device*/)
{
    return {};
}

bool PosixQuietDesktop::register_hot_key(NativeWindow /*window*/, int /*id*/,
                                         std::uint32_t /*modifiers*/, std::uint32_t /*vk*/)
{
    return true;
}

bool PosixQuietDesktop::unregister_hot_key(NativeWindow /*window*/, int /*id*/)
{
    return true;
}

// ---------------------------------------------------------------------------------------------
// DesktopApi

NativeWindow PosixQuietDesktop::foreground_window()
{
    return nullptr;
}

std::uint32_t PosixQuietDesktop::window_thread_process_id(NativeWindow /*window*/,
                                                          std::uint32_t* pid)
{
    if (pid != nullptr) {
        *pid = 0;
    }
    return 0;
}

bool PosixQuietDesktop::client_rect(NativeWindow /*window*/, ScreenRect& /*out*/)
{
    return false;
}

bool PosixQuietDesktop::client_to_screen(NativeWindow /*window*/, ScreenPoint& /*point*/)
{
    return false;
}

std::optional<unsigned> PosixQuietDesktop::dpi_for_monitor_of_window(NativeWindow /*window*/)
{
    return std::nullopt;
}

unsigned PosixQuietDesktop::dpi_for_window(NativeWindow /*window*/)
{
    return 0;
}

unsigned PosixQuietDesktop::dpi_for_system()
{
    return 96;
}

std::optional<std::intptr_t>
PosixQuietDesktop::set_thread_dpi_awareness_context(std::intptr_t context)
{
    const std::intptr_t previous = thread_dpi_context;
    thread_dpi_context = context;
    return previous;
}

std::string PosixQuietDesktop::class_name(NativeWindow /*window*/)
{
    return {};
}

std::string PosixQuietDesktop::process_image_path(std::uint32_t /*pid*/)
{
    return {};
}

NativeWindow PosixQuietDesktop::window_from_point(ScreenPoint /*point*/)
{
    return nullptr;
}

NativeWindow PosixQuietDesktop::root_window(NativeWindow /*window*/)
{
    return nullptr;
}

bool PosixQuietDesktop::cursor_pos(ScreenPoint& out)
{
    std::lock_guard lk(mutex_);
    out = cursor_;
    return true;
}

bool PosixQuietDesktop::set_cursor_pos(ScreenPoint point)
{
    std::lock_guard lk(mutex_);
    cursor_.x = std::clamp(point.x, screen_.left, screen_.right - 1);
    cursor_.y = std::clamp(point.y, screen_.top, screen_.bottom - 1);
    return true;
}

bool PosixQuietDesktop::get_mouse_params(MouseParams& out)
{
    std::lock_guard lk(mutex_);
    out = mouse_params_;
    return true;
}

bool PosixQuietDesktop::set_mouse_params(const MouseParams& params)
{
    std::lock_guard lk(mutex_);
    mouse_params_ = params;
    return true;
}

void PosixQuietDesktop::keybd_event(std::uint8_t /*vk*/, std::uint8_t /*scan*/,
                                    std::uint32_t /*flags*/, std::uintptr_t /*extra_info*/)
{
    // Nobody listens on a desktop without input.
}

void PosixQuietDesktop::mouse_event(std::uint32_t /*flags*/, std::int32_t /*dx*/,
                                    std::int32_t /*dy*/, std::uint32_t /*data*/,
                                    std::uintptr_t /*extra_info*/)
{
    // Nobody listens on a desktop without input.
}

} // namespace qs::platform::posix
