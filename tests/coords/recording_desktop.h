/*
 * Wraps a SimDesktop and passes calls straight through to it, except at two points. Each cursor
 * read first adds the calling thread's id to a list, and changes to the mouse settings fail while
 * refuse_params_write is set. The list is guarded by a mutex and the flag is atomic, so a test can
 * look at one or flip the other while another thread uses the desktop. The wrapped desktop is held
 * by reference and must outlive the wrapper.
 */
#pragma once

// A simulated desktop seen through a window that records who read the cursor and can refuse to
// change the pointer settings, as a locked-down system does.

#include "platform/desktop_api.h"
#include "platform/sim/sim_desktop.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qs::coords::testing {

class RecordingDesktop final : public platform::DesktopApi {
public:
    explicit RecordingDesktop(platform::sim::SimDesktop& desk) : desk_(desk) {}

    // Looked at on each write, so a test can switch it in the middle of a run. Reading the
    // settings still works while it is set.
    std::atomic<bool> refuse_params_write{false};

    // Returns a copy made under the lock, in call order and with one entry per read, so a thread
    // that reads twice appears twice.
    std::vector<std::thread::id> cursor_readers() const
    {
        std::lock_guard lk(mutex_);
        return readers_;
    }

    bool cursor_pos(platform::ScreenPoint& out) override
    {
        {
            // The inner block releases the lock before the call is forwarded, so the mutex is not
            // held while the simulated desktop runs.
            std::lock_guard lk(mutex_);
            readers_.push_back(std::this_thread::get_id());
        }
        return desk_.cursor_pos(out);
    }
    bool set_mouse_params(const platform::MouseParams& p) override
    {
        // A refused write stops here and does not reach the simulated desktop, whose settings
        // therefore stay as they were.
        return !refuse_params_write && desk_.set_mouse_params(p);
    }

    platform::NativeWindow foreground_window() override { return desk_.foreground_window(); }
    std::uint32_t window_thread_process_id(platform::NativeWindow w, std::uint32_t* pid) override
    {
        return desk_.window_thread_process_id(w, pid);
    }
    bool client_rect(platform::NativeWindow w, platform::ScreenRect& out) override
    {
        return desk_.client_rect(w, out);
    }
    bool client_to_screen(platform::NativeWindow w, platform::ScreenPoint& p) override
    {
        return desk_.client_to_screen(w, p);
    }
    std::optional<unsigned> dpi_for_monitor_of_window(platform::NativeWindow w) override
    {
        return desk_.dpi_for_monitor_of_window(w);
    }
    unsigned dpi_for_window(platform::NativeWindow w) override { return desk_.dpi_for_window(w); }
    unsigned dpi_for_system() override { return desk_.dpi_for_system(); }
    std::optional<std::intptr_t> set_thread_dpi_awareness_context(std::intptr_t c) override
    {
        return desk_.set_thread_dpi_awareness_context(c);
    }
    std::string class_name(platform::NativeWindow w) override { return desk_.class_name(w); }
    std::string process_image_path(std::uint32_t pid) override
    {
        return desk_.process_image_path(pid);
    }
    platform::NativeWindow window_from_point(platform::ScreenPoint p) override
    {
        return desk_.window_from_point(p);
    }
    platform::NativeWindow root_window(platform::NativeWindow w) override
    {
        return desk_.root_window(w);
    }
    bool set_cursor_pos(platform::ScreenPoint p) override { return desk_.set_cursor_pos(p); }
    bool get_mouse_params(platform::MouseParams& out) override
    {
        return desk_.get_mouse_params(out);
    }
    void keybd_event(std::uint8_t vk, std::uint8_t scan, std::uint32_t flags,
                     std::uintptr_t extra) override
    {
        desk_.keybd_event(vk, scan, flags, extra);
    }
    void mouse_event(std::uint32_t flags, std::int32_t dx, std::int32_t dy, std::uint32_t data,
                     std::uintptr_t extra) override
    {
        desk_.mouse_event(flags, dx, dy, data, extra);
    }

private:
    platform::sim::SimDesktop& desk_;
    // Mutable so that the const cursor_readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::thread::id> readers_;
};

} // namespace qs::coords::testing
