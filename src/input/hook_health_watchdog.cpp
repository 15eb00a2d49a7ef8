#include "input/hook_health_watchdog.h"

#include "platform/win_values.h"

#include <cstdio>
#include <utility>

namespace qs::input {

namespace {

std::string key_text(const platform::RawKeyboardRecord& record)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "key 0x%02X %s", static_cast<unsigned>(record.vkey),
                  (record.flags & platform::ri_key_bits::BREAK) != 0 ? "up" : "down");
    return buf;
}

} // namespace

std::string raw_mouse_edges_text(const platform::RawMouseRecord& record)
{
    namespace b = platform::ri_mouse_bits;
    static const std::pair<std::uint16_t, const char*> NAMES[] = {
        {b::LEFT_BUTTON_DOWN, "mouse left down"},
        {b::LEFT_BUTTON_UP, "mouse left up"},
        {b::RIGHT_BUTTON_DOWN, "mouse right down"},
        {b::RIGHT_BUTTON_UP, "mouse right up"},
        {b::MIDDLE_BUTTON_DOWN, "mouse middle down"},
        {b::MIDDLE_BUTTON_UP, "mouse middle up"},
        {b::BUTTON_4_DOWN, "mouse x1 down"},
        {b::BUTTON_4_UP, "mouse x1 up"},
        {b::BUTTON_5_DOWN, "mouse x2 down"},
        {b::BUTTON_5_UP, "mouse x2 up"},
        {b::HWHEEL, "horizontal wheel"},
    };
    std::string text;
    auto add = [&](const char* part) {
        if (!text.empty()) {
            text += ", ";
        }
        text += part;
    };
    for (const auto& [bit, name] : NAMES) {
        if ((record.button_flags & bit) != 0) {
            add(name);
        }
    }
    if ((record.button_flags & b::WHEEL) != 0 && record.button_data != 0) {
        add(record.button_data > 0 ? "wheel up" : "wheel down");
    }
    return text;
}

void HookHealthWatchdog::set_enabled(bool enabled)
{
    std::lock_guard<std::mutex> guard(mutex_);
    enabled_ = enabled;
    if (!enabled) {
        keyboard_.pending_since.reset();
        mouse_.pending_since.reset();
    }
}

bool HookHealthWatchdog::enabled() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return enabled_;
}

void HookHealthWatchdog::note_raw(Track& track, std::string input)
{
    const double now = clock_.now();
    std::lock_guard<std::mutex> guard(mutex_);
    if (!enabled_ || track.pending_since || track.last_hook >= now - ORDER_SLACK_SECONDS) {
        return;
    }
    track.pending_since = now;
    track.pending_input = std::move(input);
}

void HookHealthWatchdog::note_raw_keyboard(const platform::RawKeyboardRecord& record)
{
    // 0xFF marks the fake shift presses Windows wraps around some keys; hooks do not report
    // those as Raw Input does, so they prove nothing.
    if (record.vkey == 0 || record.vkey >= 0xFF) {
        return;
    }
    note_raw(keyboard_, key_text(record));
}

void HookHealthWatchdog::note_raw_mouse(const platform::RawMouseRecord& record)
{
    std::string edges = raw_mouse_edges_text(record);
    if (edges.empty()) {
        return; // moves: far too many, and coalesced differently from the hook's
    }
    note_raw(mouse_, std::move(edges));
}

void HookHealthWatchdog::note_hook_event(HookKind kind)
{
    const double now = clock_.now();
    std::lock_guard<std::mutex> guard(mutex_);
    Track& track = kind == HookKind::keyboard ? keyboard_ : mouse_;
    track.last_hook = now;
    track.pending_since.reset();
}

std::optional<HookHealthWatchdog::Missed> HookHealthWatchdog::check_track(Track& track,
                                                                          bool expected, double now)
{
    if (!expected) {
        track.pending_since.reset();
        return std::nullopt;
    }
    if (!track.pending_since || now - *track.pending_since < MISSED_INPUT_SECONDS) {
        return std::nullopt;
    }
    Missed missed;
    missed.input = std::move(track.pending_input);
    missed.age = now - *track.pending_since;
    missed.first = track.recoveries == 0;
    ++track.recoveries;
    track.pending_since.reset();
    track.pending_input.clear();
    // The owner installs the hook again now; inputs from here on are the new hook's to see.
    return missed;
}

HookHealthWatchdog::Verdict HookHealthWatchdog::check(bool keyboard_expected, bool mouse_expected)
{
    const double now = clock_.now();
    std::lock_guard<std::mutex> guard(mutex_);
    Verdict verdict;
    if (!enabled_) {
        return verdict;
    }
    verdict.keyboard = check_track(keyboard_, keyboard_expected, now);
    verdict.mouse = check_track(mouse_, mouse_expected, now);
    return verdict;
}

int HookHealthWatchdog::recoveries(HookKind kind) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return (kind == HookKind::keyboard ? keyboard_ : mouse_).recoveries;
}

} // namespace qs::input
