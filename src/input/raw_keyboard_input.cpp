#include "input/raw_keyboard_input.h"

#include "device/serial_device.h"
#include "input/profile_debug_state.h"
#include "model/key_codes.h"
#include "model/key_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace qs::input {

namespace {

std::string hex_flags(std::uint32_t flags)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(flags));
    return buf;
}

std::string hex_handle(const void* handle)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
    return buf;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

constexpr std::array<std::string_view, 7> BOARD_NAME_WORDS = {
    "arduino", "leonardo", "promicro", "pro_micro", "rp2040", "pico", "raspberry"};

// The sided virtual key of a raw record, as the hooks would report it: Raw Input gives the
// unsided Shift, Ctrl and Alt.
int sided_vk(int vk, int make_code, bool e0)
{
    switch (vk) {
    case platform::vk::SHIFT:
        return make_code == 0x36 ? platform::vk::RSHIFT : platform::vk::LSHIFT;
    case platform::vk::CONTROL:
        return e0 ? platform::vk::RCONTROL : platform::vk::LCONTROL;
    case platform::vk::MENU:
        return e0 ? platform::vk::RMENU : platform::vk::LMENU;
    default:
        return vk;
    }
}

} // namespace

bool raw_keyboard_device_looks_arduino(std::string_view device_name)
{
    const std::string name = lower(device_name);
    if (name.empty()) {
        return false;
    }
    for (const device::KnownUsbId& id : device::KNOWN_ARDUINO_USB_IDS) {
        char pattern[32];
        std::snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", static_cast<unsigned>(id.vid),
                      static_cast<unsigned>(id.pid));
        if (name.find(pattern) != std::string::npos) {
            return true;
        }
    }
    return std::any_of(BOARD_NAME_WORDS.begin(), BOARD_NAME_WORDS.end(),
                       [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

RawKeyboardInput::RawKeyboardInput(const platform::Clock& clock, Options options)
    : clock_(clock), tracer_(options.tracer),
      hooks_(options.hooks ? *options.hooks : platform::input_hooks()), options_(std::move(options))
{}

bool RawKeyboardInput::own_foreground() const
{
    return options_.own_foreground && options_.own_foreground();
}

bool RawKeyboardInput::rp_enabled() const
{
    return options_.rp_trigger_pipeline_enabled && options_.rp_trigger_pipeline_enabled();
}

// --- registration -----------------------------------------------------------------------------

bool RawKeyboardInput::register_raw_keyboard_input(platform::NativeWindow hwnd)
{
    std::lock_guard<std::recursive_mutex> guard(registration_lock_);
    hwnd_ = hwnd;
    return register_locked(desired_raw_keyboard_flags(), "initial");
}

bool RawKeyboardInput::set_raw_keyboard_registration(std::uint32_t flags, const std::string& reason)
{
    std::lock_guard<std::recursive_mutex> guard(registration_lock_);
    return register_locked(flags, reason);
}

bool RawKeyboardInput::register_locked(std::uint32_t flags, const std::string& reason)
{
    if (hwnd_ == nullptr) {
        tracer_.trace("raw_register skipped_no_hwnd reason=" + reason +
                      " flags=" + hex_flags(flags));
        return false;
    }
    bool ok = false;
    try {
        platform::RawInputDevice device;
        device.usage_page = platform::HID_USAGE_PAGE_GENERIC;
        device.usage = platform::HID_USAGE_GENERIC_KEYBOARD;
        device.flags = flags;
        device.target = hwnd_;
        ok = hooks_.register_raw_input_devices(
            std::span<const platform::RawInputDevice>(&device, 1));
    } catch (const std::exception& e) {
        registered_.store(false);
        flags_.store(0);
        tracer_.trace("raw_register error reason=" + reason + " flags=" + hex_flags(flags) +
                      " error=" + e.what());
        return false;
    }
    registered_.store(ok);
    flags_.store(ok ? flags : 0U);
    tracer_.trace("raw_register ok=" + std::string(trace_bool(ok)) + " reason=" + reason +
                  " flags=" + hex_flags(flags) + " hwnd=" + hex_handle(hwnd_));
    return ok;
}

bool RawKeyboardInput::refresh_raw_keyboard_registration(const std::string& reason)
{
    std::lock_guard<std::recursive_mutex> guard(registration_lock_);
    if (hwnd_ == nullptr) {
        return false;
    }
    const std::string why = reason.empty() ? std::string("refresh") : reason;
    if (options_.focused_widget_accepts_direct_text_input &&
        options_.focused_widget_accepts_direct_text_input()) {
        return set_text_input_passthrough_mode(true, why);
    }
    text_input_passthrough_active_.store(false);
    text_input_passthrough_restore_flags_ = 0;
    return register_locked(desired_raw_keyboard_flags(), why);
}

platform::NativeWindow RawKeyboardInput::raw_keyboard_hwnd() const
{
    std::lock_guard<std::recursive_mutex> guard(registration_lock_);
    return hwnd_;
}

bool RawKeyboardInput::raw_keyboard_registered() const
{
    return registered_.load();
}

std::uint32_t RawKeyboardInput::raw_keyboard_flags() const
{
    return flags_.load();
}

bool RawKeyboardInput::registration_blocks_legacy() const
{
    return (flags_.load() & platform::ridev::NOLEGACY) == platform::ridev::NOLEGACY;
}

bool RawKeyboardInput::set_text_input_passthrough_mode(bool active, const std::string& reason)
{
    std::lock_guard<std::recursive_mutex> guard(registration_lock_);
    if (active) {
        if (text_input_passthrough_active_.load() && !registration_blocks_legacy()) {
            return true;
        }
        if (registration_blocks_legacy()) {
            text_input_passthrough_restore_flags_ = flags_.load();
            if (!register_locked(platform::ridev::INPUTSINK, "text_input_unblock:" + reason)) {
                return false;
            }
        }
        text_input_passthrough_active_.store(true);
        return true;
    }
    if (!text_input_passthrough_active_.load()) {
        return true;
    }
    text_input_passthrough_active_.store(false);
    const std::uint32_t restore = text_input_passthrough_restore_flags_ != 0
                                      ? text_input_passthrough_restore_flags_
                                      : desired_raw_keyboard_flags();
    text_input_passthrough_restore_flags_ = 0;
    if (hwnd_ != nullptr && !registration_blocks_legacy()) {
        // A capture begun meanwhile blocks legacy messages: that registration stays.
        return register_locked(restore, "text_input_restore:" + reason);
    }
    return true;
}

bool RawKeyboardInput::refresh_text_input_passthrough_mode(const std::string& reason)
{
    const bool focused = options_.focused_widget_accepts_direct_text_input &&
                         options_.focused_widget_accepts_direct_text_input();
    if (focused && rp_win_capture_active_.load()) {
        tracer_.trace("text_input_passthrough_deferred_for_win_capture reason=" + reason);
        return false;
    }
    if (!focused && !text_input_passthrough_active_.load()) {
        return false; // the common case, without the lock
    }
    set_text_input_passthrough_mode(focused, reason);
    return focused;
}

bool RawKeyboardInput::begin_rp_win_capture(const std::string& reason)
{
    if (!rp_enabled() || !own_foreground()) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(registration_lock_);
    if (rp_win_capture_active_.load() && registration_blocks_legacy()) {
        return true;
    }
    const bool ok = register_locked(raw_keyboard_block_flags, "rp_win_capture_begin:" + reason);
    rp_win_capture_active_.store(ok);
    tracer_.trace_with_state("rp_win_capture_begin ok=" + std::string(trace_bool(ok)) +
                             " reason=" + reason + " flags=" + hex_flags(flags_.load()));
    return ok;
}

void RawKeyboardInput::end_rp_win_capture(const std::string& reason,
                                          const std::function<void()>& settle)
{
    if (settle) {
        settle();
    }
    std::lock_guard<std::recursive_mutex> guard(registration_lock_);
    const bool was = rp_win_capture_active_.exchange(false);
    bool restored = false;
    if (hwnd_ != nullptr && (was || registration_blocks_legacy()) &&
        flags_.load() != desired_raw_keyboard_flags()) {
        restored = register_locked(desired_raw_keyboard_flags(), "rp_win_capture_end:" + reason);
    }
    if (was || restored) {
        tracer_.trace_with_state("rp_win_capture_end active=" + std::string(trace_bool(was)) +
                                 " restored=" + std::string(trace_bool(restored)) +
                                 " reason=" + reason + " flags=" + hex_flags(flags_.load()));
    }
}

bool RawKeyboardInput::raw_keyboard_owns_passthrough_input() const
{
    return rp_enabled() && registration_blocks_legacy() && own_foreground();
}

// --- devices ----------------------------------------------------------------------------------

std::string RawKeyboardInput::raw_keyboard_device_name(platform::RawDeviceHandle device)
{
    try {
        return hooks_.raw_input_device_name(device);
    } catch (...) {
        return {};
    }
}

bool RawKeyboardInput::raw_keyboard_device_is_physical(platform::RawDeviceHandle device)
{
    if (device == nullptr) {
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(device_cache_lock_);
        const auto it = raw_keyboard_device_cache_.find(device);
        if (it != raw_keyboard_device_cache_.end()) {
            return it->second;
        }
    }
    const std::string name = lower(raw_keyboard_device_name(device));
    const bool board = raw_keyboard_device_looks_arduino(name);
    {
        std::lock_guard<std::mutex> guard(device_cache_lock_);
        raw_keyboard_device_cache_[device] = !board;
    }
    tracer_.trace("raw_device_classify h=" + hex_handle(device) +
                  " physical=" + std::string(trace_bool(!board)) +
                  " output_device=" + std::string(trace_bool(board)) + " name=" + name);
    return !board;
}

void RawKeyboardInput::clear_raw_keyboard_device_cache()
{
    std::lock_guard<std::mutex> guard(device_cache_lock_);
    raw_keyboard_device_cache_.clear();
    board_device_seen_.store(false);
}

bool RawKeyboardInput::raw_keyboard_discriminates() const
{
    return registered_.load() && board_device_seen_.load();
}

std::optional<RawKeyEvent> RawKeyboardInput::read_raw_keyboard_event(std::intptr_t lparam)
{
    platform::RawKeyboardRecord record;
    try {
        if (!hooks_.get_raw_keyboard_data(lparam, record)) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
    if (record.vkey == 0) {
        return std::nullopt;
    }
    RawKeyEvent event;
    event.device = record.device;
    event.pressed = (record.flags & platform::ri_key_bits::BREAK) == 0;
    const bool e0 = (record.flags & platform::ri_key_bits::E0) != 0;
    event.vk = sided_vk(record.vkey, record.make_code, e0);
    if (event.vk == platform::vk::LWIN || event.vk == platform::vk::RWIN) {
        event.key = "win";
    } else {
        event.key =
            model::key_name_from_vk_scan(record.vkey, record.make_code,
                                         e0 ? static_cast<int>(platform::llkhf_bits::EXTENDED) : 0);
    }
    if (event.key.empty()) {
        return std::nullopt;
    }
    event.physical = raw_keyboard_device_is_physical(record.device);
    if (!event.physical && registered_.load()) {
        board_device_seen_.store(true);
    }
    return event;
}

// --- the event lists --------------------------------------------------------------------------

void RawKeyboardInput::remember_raw_keyboard_event(std::string_view key_name, bool pressed,
                                                   bool is_physical,
                                                   platform::RawDeviceHandle device,
                                                   bool own_window_audit)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(raw_keyboard_event_lock_);
    const double now = clock_.now();
    const Record record{key, pressed, is_physical, now, device};
    auto drop_older = [](std::deque<Record>& list, double cutoff) {
        while (!list.empty() && list.front().time < cutoff) {
            list.pop_front();
        }
    };
    drop_older(raw_keyboard_recent_events_, now - raw_keyboard_recent_event_seconds);
    raw_keyboard_recent_events_.push_back(record);
    drop_older(rp_raw_keyboard_hook_events_, now - rp_raw_keyboard_audit_seconds);
    drop_older(rp_raw_keyboard_native_events_, now - rp_raw_keyboard_audit_seconds);
    for (auto it = rp_hook_seen_before_raw_.begin(); it != rp_hook_seen_before_raw_.end();) {
        auto& deadlines = it->second;
        while (!deadlines.empty() && deadlines.front() < now) {
            deadlines.pop_front();
        }
        it = deadlines.empty() ? rp_hook_seen_before_raw_.erase(it) : std::next(it);
    }
    const auto seen = rp_hook_seen_before_raw_.find({key, pressed});
    if (seen != rp_hook_seen_before_raw_.end()) {
        // The hook already saw and passed this edge.
        seen->second.pop_front();
        if (seen->second.empty()) {
            rp_hook_seen_before_raw_.erase(seen);
        }
    } else {
        rp_raw_keyboard_hook_events_.push_back(record);
    }
    if (own_window_audit) {
        rp_raw_keyboard_native_events_.push_back(record);
    }
}

std::optional<RawMatch> RawKeyboardInput::match_list(std::deque<Record>& list, double keep_seconds,
                                                     const std::string& key, bool pressed,
                                                     double wait_seconds, double lookback_seconds,
                                                     bool mark_seen)
{
    const double start = clock_.now();
    const double deadline = start + std::max(0.0, wait_seconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(raw_keyboard_event_lock_);
            const double now = clock_.now();
            const double cutoff = std::max(now - keep_seconds, start - lookback_seconds);
            std::erase_if(list, [cutoff](const Record& r) { return r.time < cutoff; });
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                if (it->key == key && it->pressed == pressed) {
                    RawMatch match{it->physical, it->device, std::max(0.0, now - it->time)};
                    list.erase(std::next(it).base());
                    return match;
                }
            }
            if (now >= deadline) {
                if (mark_seen) {
                    rp_hook_seen_before_raw_[{key, pressed}].push_back(
                        now + rp_raw_keyboard_audit_seconds);
                }
                return std::nullopt;
            }
        }
        clock_.sleep_for(raw_keyboard_match_poll_seconds);
    }
}

std::optional<RawMatch> RawKeyboardInput::match_rp_raw_keyboard_audit(
    std::string_view consumer, std::string_view key_name, bool pressed, double wait_seconds,
    double lookback_seconds, bool mark_hook_seen_if_missing)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty() || (consumer != "hook" && consumer != "native")) {
        return std::nullopt;
    }
    const bool hook = consumer == "hook";
    return match_list(hook ? rp_raw_keyboard_hook_events_ : rp_raw_keyboard_native_events_,
                      rp_raw_keyboard_audit_seconds, key, pressed, wait_seconds, lookback_seconds,
                      hook && mark_hook_seen_if_missing);
}

std::optional<RawMatch>
RawKeyboardInput::match_raw_keyboard_event_for_hook(std::string_view key_name, bool pressed,
                                                    double wait_seconds)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return std::nullopt;
    }
    return match_list(raw_keyboard_recent_events_, raw_keyboard_recent_event_seconds, key, pressed,
                      wait_seconds, raw_keyboard_hook_match_wait_seconds, false);
}

void RawKeyboardInput::clear_raw_keyboard_audit()
{
    std::lock_guard<std::mutex> guard(raw_keyboard_event_lock_);
    rp_raw_keyboard_hook_events_.clear();
    rp_raw_keyboard_native_events_.clear();
    rp_hook_seen_before_raw_.clear();
}

std::size_t RawKeyboardInput::raw_keyboard_recent_event_count() const
{
    std::lock_guard<std::mutex> guard(raw_keyboard_event_lock_);
    return raw_keyboard_recent_events_.size();
}

} // namespace qs::input
