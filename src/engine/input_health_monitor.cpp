#include "engine/input_health_monitor.h"

#include "model/key_codes.h"
#include "model/key_names.h"

#include <cmath>
#include <set>

namespace qs::engine {

namespace {

std::string millis(double seconds)
{
    return std::to_string(static_cast<long long>(std::lround(seconds * 1000.0)));
}

} // namespace

InputHealthMonitor::InputHealthMonitor(Parts parts)
    : core_(parts.core), watchdog_(parts.watchdog), keyboard_hook_(parts.keyboard_hook),
      mouse_hook_(parts.mouse_hook), passthrough_(parts.passthrough), tracer_(parts.tracer),
      macro_running_(std::move(parts.macro_running)),
      hooks_(parts.hooks ? *parts.hooks : platform::input_hooks()), async_keys_(parts.async_keys)
{}

InputHealthMonitor::~InputHealthMonitor()
{
    stop();
}

void InputHealthMonitor::set_stuck_key_sync_enabled(bool enabled)
{
    std::lock_guard<std::mutex> guard(state_lock_);
    stuck_key_sync_ = enabled;
}

bool InputHealthMonitor::stuck_key_sync_enabled() const
{
    std::lock_guard<std::mutex> guard(state_lock_);
    return stuck_key_sync_;
}

void InputHealthMonitor::start()
{
    std::lock_guard<std::mutex> guard(tick_lock_);
    if (running_) {
        return;
    }
    running_ = true;
    schedule_next();
}

void InputHealthMonitor::stop()
{
    {
        std::lock_guard<std::mutex> guard(tick_lock_);
        running_ = false;
        if (timer_ != 0) {
            core_.timers().cancel(timer_);
            timer_ = 0;
        }
    }
    platform::NativeWindow window = nullptr;
    bool registered = false;
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        window = raw_window_;
        registered = mouse_raw_registered_;
        mouse_raw_registered_ = false;
    }
    if (registered && window != nullptr) {
        const platform::RawInputDevice remove{platform::HID_USAGE_PAGE_GENERIC,
                                              platform::HID_USAGE_GENERIC_MOUSE,
                                              platform::ridev::REMOVE, nullptr};
        hooks_.register_raw_input_devices({&remove, 1});
    }
}

void InputHealthMonitor::schedule_next()
{
    // tick_lock_ held.
    timer_ = core_.timers().schedule(TICK_SECONDS, [this] { tick(); });
}

void InputHealthMonitor::set_raw_input_window(platform::NativeWindow window)
{
    std::lock_guard<std::mutex> guard(state_lock_);
    if (raw_window_ != window) {
        raw_window_ = window;
        mouse_raw_registered_ = false;
    }
}

bool InputHealthMonitor::mouse_raw_input_registered() const
{
    std::lock_guard<std::mutex> guard(state_lock_);
    return mouse_raw_registered_;
}

void InputHealthMonitor::note_raw_input(std::intptr_t lparam)
{
    try {
        platform::RawKeyboardRecord key;
        if (hooks_.get_raw_keyboard_data(lparam, key)) {
            watchdog_.note_raw_keyboard(key);
            return;
        }
        platform::RawMouseRecord mouse;
        if (hooks_.get_raw_mouse_data(lparam, mouse)) {
            watchdog_.note_raw_mouse(mouse);
        }
    } catch (...) {
        // A record that cannot be read proves nothing either way.
    }
}

void InputHealthMonitor::tick()
{
    std::lock_guard<std::mutex> guard(tick_lock_);
    if (!running_) {
        return;
    }
    try {
        sync_mouse_raw_input();
        check_hooks();
        sync_stuck_keys();
    } catch (const std::exception& e) {
        tracer_.trace(std::string("input_health_error ") + e.what());
    } catch (...) {
        tracer_.trace("input_health_error");
    }
    schedule_next();
}

void InputHealthMonitor::sync_mouse_raw_input()
{
    // Mouse Raw Input only while the mouse hook is meant to run: it is the watchdog's evidence,
    // and a window would otherwise be woken by every move for nothing.
    const bool wanted = watchdog_.enabled() && mouse_hook_.mouse_hook_alive();
    platform::NativeWindow window = nullptr;
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        if (raw_window_ == nullptr || wanted == mouse_raw_registered_) {
            return;
        }
        window = raw_window_;
    }
    const platform::RawInputDevice device{
        platform::HID_USAGE_PAGE_GENERIC, platform::HID_USAGE_GENERIC_MOUSE,
        wanted ? platform::ridev::INPUTSINK : platform::ridev::REMOVE, wanted ? window : nullptr};
    const bool ok = hooks_.register_raw_input_devices({&device, 1});
    tracer_.trace(std::string("mouse_raw_input_") + (wanted ? "register" : "remove") +
                  " ok=" + (ok ? "1" : "0"));
    std::lock_guard<std::mutex> guard(state_lock_);
    mouse_raw_registered_ = wanted && ok;
}

void InputHealthMonitor::check_hooks()
{
    const bool keyboard_expected = keyboard_hook_.keyboard_hook_alive();
    const bool mouse_expected = mouse_hook_.mouse_hook_alive();
    const input::HookHealthWatchdog::Verdict verdict =
        watchdog_.check(keyboard_expected, mouse_expected);
    if (verdict.keyboard) {
        const auto& missed = *verdict.keyboard;
        tracer_.trace("hook_watchdog_reinstall kind=keyboard missed=\"" + missed.input +
                      "\" age_ms=" + millis(missed.age));
        if (missed.first) {
            core_.log("[경고] 키보드 훅이 시스템에 의해 해제되어 다시 설치했어.");
        }
        keyboard_hook_.refresh_key_hooks();
        // What the user pressed while no hook ran went to the system; so will its release. Also
        // while a macro runs: what its board holds is told apart by the adoption.
        keyboard_hook_.adopt_keys_pressed_without_hook(keys_down_in_system());
    }
    if (verdict.mouse) {
        const auto& missed = *verdict.mouse;
        tracer_.trace("hook_watchdog_reinstall kind=mouse missed=\"" + missed.input +
                      "\" age_ms=" + millis(missed.age));
        if (missed.first) {
            core_.log("[경고] 마우스 훅이 시스템에 의해 해제되어 다시 설치했어.");
        }
        mouse_hook_.refresh_mouse_listener();
    }
}

const platform::AsyncKeyState& InputHealthMonitor::system_keys() const
{
    return async_keys_ != nullptr ? *async_keys_ : platform::async_key_state();
}

std::vector<std::string> InputHealthMonitor::keys_down_in_system() const
{
    std::set<std::string> names;
    for (int vk = 0x08; vk <= 0xFE; ++vk) {
        std::string name = model::normalize_key(model::key_name_from_vk_scan(vk, 0, 0));
        if (!name.empty() && model::hid_passthrough_key_supported(name) &&
            model::key_physically_down(name, system_keys())) {
            names.insert(std::move(name));
        }
    }
    return {names.begin(), names.end()};
}

bool InputHealthMonitor::key_down_in_system(const std::string& key) const
{
    return model::key_physically_down(key, system_keys());
}

std::vector<std::string> InputHealthMonitor::sync_stuck_keys()
{
    std::vector<std::string> released;
    if (!stuck_key_sync_enabled() || (macro_running_ && macro_running_())) {
        // A run presses and releases keys of its own; what the board holds then is not only
        // the user's.
        stuck_suspects_.clear();
        return released;
    }
    input::KeyboardPassthroughState& state = passthrough_.state();
    const auto board_held = state.with_lock([](const input::KeyboardPassthroughState::Sets& sets) {
        return sets.keyboard_passthrough_down;
    });
    const double now = core_.now();
    std::erase_if(stuck_suspects_,
                  [&](const auto& entry) { return board_held.count(entry.first) == 0; });
    for (const std::string& key : board_held) {
        if (key_down_in_system(key)) {
            stuck_suspects_.erase(key);
            continue;
        }
        const auto [it, fresh] = stuck_suspects_.emplace(key, now);
        if (fresh || now - it->second < STUCK_KEY_CONFIRM_SECONDS) {
            continue;
        }
        const double since = it->second;
        stuck_suspects_.erase(it);
        const bool physical_seen =
            state.with_lock([&](input::KeyboardPassthroughState::Sets& sets) {
                // The hook missed this key's release: its next press is a new press, not a
                // typing repeat.
                sets.keyboard_physical_repeat_suppressed_logged.erase(key);
                return sets.keyboard_physical_down.erase(key) != 0;
            });
        tracer_.trace("stuck_key_release key=" + key +
                      " board_held=1 system_down=0 physical_seen=" + (physical_seen ? "1" : "0") +
                      " stuck_ms=" + millis(now - since));
        passthrough_.release_passthrough_key_if_sent(key);
        released.push_back(key);
    }
    return released;
}

} // namespace qs::engine
