#pragma once

#include "input/profile_tracer.h"
#include "platform/clock.h"
#include "platform/input_hooks.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qs::input {

inline constexpr std::uint32_t raw_keyboard_monitor_flags =
    platform::ridev::INPUTSINK | platform::ridev::NOHOTKEYS; // 0x0300
inline constexpr std::uint32_t raw_keyboard_block_flags =
    raw_keyboard_monitor_flags | platform::ridev::NOLEGACY; // 0x0330
inline constexpr double raw_keyboard_recent_event_seconds = 0.12;
inline constexpr double rp_raw_keyboard_audit_seconds = 0.08;
inline constexpr double raw_keyboard_hook_match_wait_seconds = 0.02;
inline constexpr double rp_win_echo_raw_match_wait_seconds = 0.05;
inline constexpr double TYPEMATIC_RAW_MATCH_WAIT_SECONDS = 0.003;
inline constexpr double raw_keyboard_match_poll_seconds = 0.0005;

// The board's interface name: one of the known board USB ids, or a board word in the name.
// The test ignores case; an empty name is not the board's.
bool raw_keyboard_device_looks_arduino(std::string_view device_name);

// One keyboard event as Raw Input reported it.
struct RawKeyEvent {
    std::string key;      // key name ("win" for either Win key); never empty
    int vk = 0;           // the sided virtual key the hooks would see
    bool pressed = false; // RI_KEY_BREAK clear
    bool physical = true; // not the board's
    platform::RawDeviceHandle device = nullptr;
};

// What a list match found: whether the event came from the physical keyboard, its device and
// how old the record was.
struct RawMatch {
    bool physical = true;
    platform::RawDeviceHandle device = nullptr;
    double age = 0;
};

// Raw Input source discrimination. The low-level hook cannot tell which device typed a key;
// Raw Input can, by the interface name of the sending device. This keeps the registration of
// the main window for keyboard Raw Input and its modes, classifies devices, and keeps short
// lists of recent raw events that the hook (and the window's own key messages) consult to learn
// whether an edge they see is the user's or the board's echo.
//
// Where Raw Input cannot tell the devices apart (one keyboard device for everything, as under
// Wine), every record would read "physical": `raw_keyboard_discriminates` stays false until a
// raw event has actually come from a device classified as the board, and callers must not take a
// "physical" answer as proof before then.
//
// Locks: `registration_lock_` covers each RegisterRawInputDevices call with the fields it sets;
// `raw_keyboard_event_lock_` (a leaf) the lists; `device_cache_lock_` (a leaf) the device cache.
// A match releases the list lock between polls.
class RawKeyboardInput {
public:
    struct Options {
        ProfileTracer tracer;
        platform::InputHooks* hooks = nullptr; // default: the installed backend
        // The focus of the program is on one of its own text fields (published by the GUI
        // thread); default: never.
        std::function<bool()> focused_widget_accepts_direct_text_input;
        // The selective pipeline is in force (never, while only the classic one exists).
        std::function<bool()> rp_trigger_pipeline_enabled;
        std::function<bool()> own_foreground;
    };

    RawKeyboardInput(const platform::Clock& clock, Options options);

    // --- registration -------------------------------------------------------------------------
    // Remembers the main window and registers the desired flags (reason "initial").
    bool register_raw_keyboard_input(platform::NativeWindow hwnd);
    static constexpr std::uint32_t desired_raw_keyboard_flags()
    {
        return raw_keyboard_monitor_flags;
    }
    bool set_raw_keyboard_registration(std::uint32_t flags, const std::string& reason);
    bool refresh_raw_keyboard_registration(const std::string& reason);
    platform::NativeWindow raw_keyboard_hwnd() const;
    bool raw_keyboard_registered() const;
    std::uint32_t raw_keyboard_flags() const;
    bool registration_blocks_legacy() const;

    // Text mode: the program's own text field has the focus and keys reach it natively.
    bool set_text_input_passthrough_mode(bool active, const std::string& reason);
    bool refresh_text_input_passthrough_mode(const std::string& reason);
    bool text_input_passthrough_active() const { return text_input_passthrough_active_.load(); }

    // Win capture (selective pipeline only): legacy messages blocked while Win is held over the
    // program's own window.
    bool begin_rp_win_capture(const std::string& reason);
    // `settle` runs first (the profile keys' deadlines are settled there).
    void end_rp_win_capture(const std::string& reason, const std::function<void()>& settle = {});
    bool rp_win_capture_active() const { return rp_win_capture_active_.load(); }
    // The hook steps aside and Raw Input routes the keys.
    bool raw_keyboard_owns_passthrough_input() const;

    // --- devices ------------------------------------------------------------------------------
    bool raw_keyboard_device_is_physical(platform::RawDeviceHandle device);
    std::string raw_keyboard_device_name(platform::RawDeviceHandle device);
    // Forgets the device answers and the proof that devices are told apart (board change).
    void clear_raw_keyboard_device_cache();
    // Raw Input has shown that it tells the board from the keyboard: an event from a device
    // classified as the board arrived since the last board change, while registered.
    bool raw_keyboard_discriminates() const;

    // --- reading one WM_INPUT ------------------------------------------------------------------
    // GetRawInputData of the message and the classification of its device; nothing for a failed
    // read, a record that is not a keyboard's, a key without a name.
    std::optional<RawKeyEvent> read_raw_keyboard_event(std::intptr_t lparam);

    // --- the event lists ---------------------------------------------------------------------
    void remember_raw_keyboard_event(std::string_view key_name, bool pressed, bool is_physical,
                                     platform::RawDeviceHandle device, bool own_window_audit);
    std::optional<RawMatch> match_rp_raw_keyboard_audit(std::string_view consumer,
                                                        std::string_view key_name, bool pressed,
                                                        double wait_seconds = 0,
                                                        double lookback_seconds = 0.06,
                                                        bool mark_hook_seen_if_missing = false);
    std::optional<RawMatch>
    match_raw_keyboard_event_for_hook(std::string_view key_name, bool pressed,
                                      double wait_seconds = raw_keyboard_hook_match_wait_seconds);
    // Empties the audit lists and the map of edges the hook saw first.
    void clear_raw_keyboard_audit();
    std::size_t raw_keyboard_recent_event_count() const;

    // The selective pipeline is in force.
    bool rp_trigger_pipeline_enabled() const { return rp_enabled(); }

private:
    struct Record {
        std::string key;
        bool pressed = false;
        bool physical = true;
        double time = 0;
        platform::RawDeviceHandle device = nullptr;
    };
    using EdgeKey = std::pair<std::string, bool>;
    bool register_locked(std::uint32_t flags, const std::string& reason);
    std::optional<RawMatch> match_list(std::deque<Record>& list, double keep_seconds,
                                       const std::string& key, bool pressed, double wait_seconds,
                                       double lookback_seconds, bool mark_seen);
    bool own_foreground() const;
    bool rp_enabled() const;

    const platform::Clock& clock_;
    const ProfileTracer tracer_;
    platform::InputHooks& hooks_;
    const Options options_;

    mutable std::recursive_mutex registration_lock_;
    platform::NativeWindow hwnd_ = nullptr;
    std::atomic<bool> registered_{false};
    std::atomic<std::uint32_t> flags_{0};
    std::atomic<bool> rp_win_capture_active_{false};
    std::atomic<bool> text_input_passthrough_active_{false};
    std::uint32_t text_input_passthrough_restore_flags_ = 0;

    mutable std::mutex device_cache_lock_;
    std::map<platform::RawDeviceHandle, bool> raw_keyboard_device_cache_;
    std::atomic<bool> board_device_seen_{false};

    mutable std::mutex raw_keyboard_event_lock_;
    std::deque<Record> raw_keyboard_recent_events_;
    std::deque<Record> rp_raw_keyboard_hook_events_;
    std::deque<Record> rp_raw_keyboard_native_events_;
    std::map<EdgeKey, std::deque<double>> rp_hook_seen_before_raw_;
};

} // namespace qs::input
