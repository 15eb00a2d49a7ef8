#include "ui/macro_recorder.h"

#include "coords/coordinate_context.h"
#include "coords/coordinate_meta.h"
#include "model/key_codes.h"
#include "model/key_names.h"

#include <exception>

namespace qs::ui {

namespace {

bool key_message(std::uintptr_t wparam)
{
    return wparam == platform::wm::KEYDOWN || wparam == platform::wm::SYSKEYDOWN ||
           wparam == platform::wm::KEYUP || wparam == platform::wm::SYSKEYUP;
}

// Button name and edge of a mouse message; nothing for moves and wheels.
std::optional<std::pair<const char*, bool>> button_of(std::uintptr_t wparam)
{
    switch (wparam) {
    case platform::wm::LBUTTONDOWN:
        return std::pair{"left", true};
    case platform::wm::LBUTTONUP:
        return std::pair{"left", false};
    case platform::wm::RBUTTONDOWN:
        return std::pair{"right", true};
    case platform::wm::RBUTTONUP:
        return std::pair{"right", false};
    case platform::wm::MBUTTONDOWN:
    case platform::wm::XBUTTONDOWN:
        return std::pair{"middle", true};
    case platform::wm::MBUTTONUP:
    case platform::wm::XBUTTONUP:
        return std::pair{"middle", false};
    default:
        return std::nullopt;
    }
}

model::ActionModel key_action(model::ActionType type, std::string key)
{
    model::ActionModel action;
    action.action_type = type;
    action.key = std::move(key);
    return action;
}

} // namespace

MacroRecorder::MacroRecorder(Sinks sinks, Options options)
    : sinks_(std::move(sinks)),
      clock_(options.clock != nullptr ? options.clock : &platform::SteadyClock::instance()),
      hooks_(options.hooks != nullptr ? *options.hooks : platform::input_hooks()),
      desktop_(options.desktop != nullptr ? *options.desktop : platform::desktop_api()),
      event_times_(options.event_times), keyboard_thread_(hooks_), mouse_thread_(hooks_),
      capture_thread_(hooks_)
{}

MacroRecorder::~MacroRecorder()
{
    recording_.store(false);
    capturing_.store(false);
    keyboard_thread_.stop();
    mouse_thread_.stop();
    capture_thread_.stop();
}

// --- recording ----------------------------------------------------------------------------------

void MacroRecorder::begin_recording()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        pressed_keys_.clear();
    }
    ignore_mouse_until_.store(clock_->now() + MOUSE_IGNORE_SECONDS);
    recording_.store(true, std::memory_order_release);
}

void MacroRecorder::end_recording()
{
    recording_.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> guard(lock_);
    pressed_keys_.clear();
    stop_control_.reset();
}

bool MacroRecorder::start_recording_listeners()
{
    // Windows runs a low-level hook procedure on the thread that installed it, inside that
    // thread's message loop: each listener gets a thread of its own, so the GUI thread never
    // stands between the user's input and the system.
    const auto keyboard =
        keyboard_thread_.start("qs-record-keys",
                               [this](platform::InputHooks& hooks) {
                                   auto self = std::make_shared<platform::HookHandle>(nullptr);
                                   platform::HookHandle handle = hooks.set_keyboard_hook(
                                       [this, self](int code, std::uintptr_t wparam,
                                                    const platform::KeyboardHookRecord& record) {
                                           return keyboard_hook_proc(*self, code, wparam, record);
                                       });
                                   *self = handle;
                                   return handle;
                               },
                               {});
    mouse_thread_.start("qs-record-mouse",
                        [this](platform::InputHooks& hooks) {
                            auto self = std::make_shared<platform::HookHandle>(nullptr);
                            platform::HookHandle handle = hooks.set_mouse_hook(
                                [this, self](int code, std::uintptr_t wparam,
                                             const platform::MouseHookRecord& record) {
                                    return mouse_hook_proc(*self, code, wparam, record, false);
                                });
                            *self = handle;
                            return handle;
                        },
                        {});
    return keyboard == input::LowLevelHookThread::StartResult::installed;
}

void MacroRecorder::stop_recording_listeners()
{
    keyboard_thread_.stop();
    mouse_thread_.stop();
}

std::intptr_t MacroRecorder::keyboard_hook_proc(platform::HookHandle self, int code,
                                                std::uintptr_t wparam,
                                                const platform::KeyboardHookRecord& record)
{
    if (code == platform::HC_ACTION_CODE && key_message(wparam) && recording()) {
        try {
            const bool pressed =
                wparam == platform::wm::KEYDOWN || wparam == platform::wm::SYSKEYDOWN;
            const int vk = static_cast<int>(record.vk_code);
            std::string name =
                (vk == platform::vk::LWIN || vk == platform::vk::RWIN)
                    ? std::string("win")
                    : model::key_name_from_vk_scan(vk, static_cast<int>(record.scan_code),
                                                   static_cast<int>(record.flags));
            last_hook_event_time_.store(clock_->now());
            const double late = platform::hook_call_lateness(hooks_, record.time);
            if (pressed) {
                record_key_press_name(name, late);
            } else {
                record_key_release_name(name, late);
            }
        } catch (...) {
            // The event passes on whatever happened here.
        }
    }
    return hooks_.call_next_hook(self, code, wparam, record);
}

std::intptr_t MacroRecorder::mouse_hook_proc(platform::HookHandle self, int code,
                                             std::uintptr_t wparam,
                                             const platform::MouseHookRecord& record, bool capture)
{
    if (code == platform::HC_ACTION_CODE) {
        try {
            if (capture) {
                if (const auto button = button_of(wparam)) {
                    on_coordinate_capture_click(record.x, record.y, button->first, button->second);
                }
            } else if (recording()) {
                // Not for the moves, which are most of what this hook hears.
                const auto late = [&] { return platform::hook_call_lateness(hooks_, record.time); };
                if (const auto button = button_of(wparam)) {
                    last_hook_event_time_.store(clock_->now());
                    on_mouse_click(record.x, record.y, button->first, button->second, late());
                } else if (wparam == platform::wm::MOUSEWHEEL) {
                    last_hook_event_time_.store(clock_->now());
                    on_mouse_scroll(record.x, record.y, 0,
                                    platform::wheel_delta_of(record.mouse_data), late());
                } else if (wparam == platform::wm::MOUSEHWHEEL) {
                    on_mouse_scroll(record.x, record.y, platform::wheel_delta_of(record.mouse_data),
                                    0, late());
                }
            }
        } catch (...) {
            // The event passes on whatever happened here.
        }
    }
    return hooks_.call_next_hook(self, code, wparam, record);
}

void MacroRecorder::detach_sinks()
{
    std::lock_guard<std::mutex> guard(sink_lock_);
    sinks_ = {};
}

double MacroRecorder::event_time(double late_seconds) const
{
    const double now = clock_->now();
    return event_times_ ? now - late_seconds : now;
}

void MacroRecorder::emit_action(const model::ActionModel& action, double at)
{
    std::lock_guard<std::mutex> guard(sink_lock_);
    if (sinks_.action_recorded) {
        sinks_.action_recorded(action, at);
    }
}

void MacroRecorder::emit_stop()
{
    std::lock_guard<std::mutex> guard(sink_lock_);
    if (sinks_.stop_requested) {
        sinks_.stop_requested();
    }
}

void MacroRecorder::record_key_press_name(std::string_view name, double late_seconds)
{
    if (!recording()) {
        return;
    }
    const std::string key = model::normalize_key(name);
    if (key == "esc") {
        emit_stop();
        return;
    }
    if (key.empty()) {
        return;
    }
    {
        // Two sources can report one press at the same moment: only the first one records it.
        std::lock_guard<std::mutex> guard(lock_);
        if (!pressed_keys_.insert(key).second) {
            return;
        }
    }
    emit_action(key_action(model::ActionType::key_down, key), event_time(late_seconds));
}

void MacroRecorder::record_key_release_name(std::string_view name, double late_seconds)
{
    if (!recording()) {
        return;
    }
    const std::string key = model::normalize_key(name);
    if (key.empty() || key == "esc") {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (pressed_keys_.erase(key) == 0) {
            return;
        }
    }
    emit_action(key_action(model::ActionType::key_up, key), event_time(late_seconds));
}

void MacroRecorder::on_controller_keyboard_event(const std::string& key_name, bool pressed,
                                                 double late_seconds)
{
    if (pressed) {
        record_key_press_name(key_name, late_seconds);
    } else {
        record_key_release_name(key_name, late_seconds);
    }
}

void MacroRecorder::on_mouse_click(int x, int y, std::string_view button, bool pressed,
                                   double late_seconds)
{
    const double at = event_time(late_seconds);
    if (!recording() || at < ignore_mouse_until_.load()) {
        return;
    }
    if (is_record_control_click(x, y)) {
        return; // the press ends the recording (the canvas sees it); it is not recorded
    }
    model::ActionModel action;
    action.action_type = pressed ? model::ActionType::mouse_down : model::ActionType::mouse_up;
    action.button = (button == "left" || button == "right") ? std::string(button) : "middle";
    emit_action(action, at);
}

void MacroRecorder::on_mouse_scroll(int, int, int, int dy, double late_seconds)
{
    const double at = event_time(late_seconds);
    if (!recording() || dy == 0 || at < ignore_mouse_until_.load()) {
        return;
    }
    model::ActionModel action;
    action.action_type = model::ActionType::wheel;
    action.wheel = dy > 0 ? 1 : -1;
    emit_action(action, at);
}

void MacroRecorder::set_stop_control_snapshot(std::optional<platform::ScreenRect> rect)
{
    std::lock_guard<std::mutex> guard(lock_);
    stop_control_ = rect;
}

bool MacroRecorder::is_record_control_click(int x, int y) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return stop_control_ && stop_control_->contains({x, y});
}

std::set<std::string> MacroRecorder::pressed_keys() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return pressed_keys_;
}

// --- coordinate capture
// ----------------------------------------------------------------------------

void MacroRecorder::begin_coordinate_capture(bool read_cursor)
{
    capture_reads_cursor_.store(read_cursor);
    coordinate_capture_ignore_until_.store(clock_->now() + MOUSE_IGNORE_SECONDS);
    capturing_.store(true, std::memory_order_release);
}

void MacroRecorder::end_coordinate_capture()
{
    capturing_.store(false, std::memory_order_release);
}

bool MacroRecorder::start_capture_listener()
{
    const auto result =
        capture_thread_.start("qs-capture-mouse",
                              [this](platform::InputHooks& hooks) {
                                  auto self = std::make_shared<platform::HookHandle>(nullptr);
                                  platform::HookHandle handle = hooks.set_mouse_hook(
                                      [this, self](int code, std::uintptr_t wparam,
                                                   const platform::MouseHookRecord& record) {
                                          return mouse_hook_proc(*self, code, wparam, record, true);
                                      });
                                  *self = handle;
                                  return handle;
                              },
                              {});
    return result == input::LowLevelHookThread::StartResult::installed;
}

void MacroRecorder::stop_capture_listener()
{
    capture_thread_.stop();
}

platform::ScreenPoint MacroRecorder::cursor_pos() const
{
    return coords::get_cursor_pos(desktop_);
}

void MacroRecorder::on_coordinate_capture_click(int x, int y, std::string_view, bool pressed)
{
    if (!pressed || !capturing() || clock_->now() < coordinate_capture_ignore_until_.load()) {
        return;
    }
    // Only the first press captures; the click itself goes on to whatever lies under it.
    if (!capturing_.exchange(false)) {
        return;
    }
    const platform::ScreenPoint at = capture_reads_cursor_.load() ? coords::get_cursor_pos(desktop_)
                                                                  : platform::ScreenPoint{x, y};
    model::ActionModel action = coords::make_mouse_abs_action(desktop_, at.x, at.y);
    std::lock_guard<std::mutex> guard(sink_lock_);
    if (sinks_.coordinate_captured) {
        sinks_.coordinate_captured(action);
    }
}

} // namespace qs::ui
