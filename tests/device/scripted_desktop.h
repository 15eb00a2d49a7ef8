#pragma once

// A desktop reduced to what pointer moves touch: the cursor and the pointer settings. The cursor
// either follows a script over time (for the cursor watches) or is moved by the test's board.

#include "platform/clock.h"
#include "platform/desktop_api.h"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qs::test {

class ScriptedDesktop final : public platform::DesktopApi {
public:
    // Where the cursor is at a time on the test's clock; nothing: GetCursorPos fails.
    using Script = std::function<std::optional<platform::ScreenPoint>(double t)>;

    explicit ScriptedDesktop(const platform::Clock& clock) : clock_(clock) {}

    void set_script(Script script)
    {
        std::lock_guard lk(mutex_);
        script_ = std::move(script);
    }
    void place(platform::ScreenPoint p)
    {
        std::lock_guard lk(mutex_);
        cursor_ = p;
    }
    // A relative report as the system applies it: `gain` pixels per count (a pointer-speed
    // setting), doubled above the first threshold while acceleration is on.
    void report(int dx, int dy)
    {
        std::lock_guard lk(mutex_);
        apply_locked(dx, dy);
    }
    // A report that reaches the system only when the cursor is next looked at, as a report of
    // the board's last USB poll that arrives after its serial answer.
    void report_later(int dx, int dy)
    {
        std::lock_guard lk(mutex_);
        late_.push_back({dx, dy});
    }
    platform::ScreenPoint cursor() const
    {
        std::lock_guard lk(mutex_);
        return cursor_;
    }
    // Applies the late reports now.
    platform::ScreenPoint settled_cursor()
    {
        std::lock_guard lk(mutex_);
        apply_late_locked();
        return cursor_;
    }

    double gain = 1.0;
    bool read_params_ok = true;
    bool write_params_ok = true;
    bool throw_on_write = false;
    std::vector<platform::MouseParams> params_writes;

    void set_params(platform::MouseParams p)
    {
        std::lock_guard lk(mutex_);
        params_ = p;
    }
    platform::MouseParams params() const
    {
        std::lock_guard lk(mutex_);
        return params_;
    }

    // ---- DesktopApi ----
    bool cursor_pos(platform::ScreenPoint& out) override
    {
        std::lock_guard lk(mutex_);
        apply_late_locked();
        if (script_) {
            const auto p = script_(clock_.now());
            if (!p) {
                return false;
            }
            out = *p;
            return true;
        }
        out = cursor_;
        return true;
    }

private:
    void apply_late_locked()
    {
        for (const auto& [dx, dy] : late_) {
            apply_locked(dx, dy);
        }
        late_.clear();
    }
    void apply_locked(int dx, int dy)
    {
        const auto apply = [&](int d) {
            double v = d * gain;
            if (params_.acceleration > 0 && std::abs(d) > params_.threshold1) {
                v *= 2;
            }
            return static_cast<int>(v);
        };
        cursor_.x += apply(dx);
        cursor_.y += apply(dy);
    }

public:
    bool set_cursor_pos(platform::ScreenPoint p) override
    {
        place(p);
        return true;
    }
    bool get_mouse_params(platform::MouseParams& out) override
    {
        std::lock_guard lk(mutex_);
        if (!read_params_ok) {
            return false;
        }
        out = params_;
        return true;
    }
    bool set_mouse_params(const platform::MouseParams& p) override
    {
        std::lock_guard lk(mutex_);
        if (throw_on_write) {
            throw std::runtime_error("settings store unavailable");
        }
        params_writes.push_back(p);
        if (!write_params_ok) {
            return false;
        }
        params_ = p;
        return true;
    }

    platform::NativeWindow foreground_window() override { return nullptr; }
    std::uint32_t window_thread_process_id(platform::NativeWindow, std::uint32_t*) override
    {
        return 0;
    }
    bool client_rect(platform::NativeWindow, platform::ScreenRect&) override { return false; }
    bool client_to_screen(platform::NativeWindow, platform::ScreenPoint&) override { return false; }
    std::optional<unsigned> dpi_for_monitor_of_window(platform::NativeWindow) override
    {
        return std::nullopt;
    }
    unsigned dpi_for_window(platform::NativeWindow) override { return 0; }
    unsigned dpi_for_system() override { return 0; }
    std::optional<std::intptr_t> set_thread_dpi_awareness_context(std::intptr_t) override
    {
        return std::nullopt;
    }
    std::string class_name(platform::NativeWindow) override { return {}; }
    std::string process_image_path(std::uint32_t) override { return {}; }
    platform::NativeWindow window_from_point(platform::ScreenPoint) override { return nullptr; }
    platform::NativeWindow root_window(platform::NativeWindow) override { return nullptr; }
    void keybd_event(std::uint8_t, std::uint8_t, std::uint32_t, std::uintptr_t) override {}
    void mouse_event(std::uint32_t, std::int32_t, std::int32_t, std::uint32_t,
                     std::uintptr_t) override
    {}

private:
    const platform::Clock& clock_;
    std::vector<std::pair<int, int>> late_;
    mutable std::mutex mutex_;
    Script script_;
    platform::ScreenPoint cursor_{500, 500};
    platform::MouseParams params_{6, 10, 1};
};

} // namespace qs::test
