#include "input/output_echo_suppression.h"

#include "input/keyboard_trace_filter.h"
#include "input/profile_debug_state.h"
#include "model/key_codes.h"
#include "model/key_names.h"

#include <algorithm>
#include <cstdio>

namespace qs::input {

namespace {

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", seconds);
    return text;
}

// Only these keys are worth a line per echo: the rest would drown the trace in ordinary typing.
bool traced_echo_key(const std::string& key)
{
    return key == "win" || profile_trace_vk(0, key);
}

} // namespace

OutputEchoSuppression::OutputEchoSuppression(const platform::Clock& clock,
                                             const KeyboardPassthroughState& passthrough,
                                             ProfileTracer tracer)
    : clock_(clock), passthrough_(passthrough), tracer_(tracer)
{}

std::pair<double, double>
OutputEchoSuppression::keyboard_output_ignore_windows(std::string_view key_name)
{
    // The board's Win echo takes longer to come back (the system delivers it after its own
    // Start-menu bookkeeping), so it gets a wider window.
    if (model::normalize_key(key_name) == "win") {
        return {keyboard_output_ignore_win_consume_seconds,
                keyboard_output_ignore_win_deadline_seconds};
    }
    return {keyboard_output_ignore_consume_seconds, keyboard_output_ignore_deadline_seconds};
}

void OutputEchoSuppression::_queue_keyboard_output_ignore(const model::ActionModel& action)
{
    if (action.action_type == model::ActionType::key_down) {
        queue_keyboard_output_ignore_edge(action.key, true);
    } else if (action.action_type == model::ActionType::key_up) {
        queue_keyboard_output_ignore_edge(action.key, false);
    } else if (action.action_type == model::ActionType::key_tap) {
        queue_keyboard_output_ignore_edge(action.key, true);
        queue_keyboard_output_ignore_edge(action.key, false);
    }
}

void OutputEchoSuppression::queue_keyboard_output_ignore_edge(std::string_view key_name,
                                                              bool pressed, EchoSource source,
                                                              double lead_seconds)
{
    std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return;
    }
    const auto [window, expiry] = keyboard_output_ignore_windows(key);
    const double now = clock_.now() + std::max(0.0, lead_seconds);
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    if (pressed) {
        keys_released_by_board_.erase(key);
    }
    KeyboardIgnoreEntry entry;
    entry.queued_at = now;
    entry.expires_at = now + expiry;
    entry.consume_window = window;
    entry.source = source;
    entry.order = ++keyboard_output_ignore_order_;
    keyboard_output_ignores_[EdgeKey{std::move(key), pressed}].push_back(entry);
}

void OutputEchoSuppression::_discard_keyboard_output_ignore(std::string_view key_name, bool pressed)
{
    std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    const auto it = keyboard_output_ignores_.find(EdgeKey{std::move(key), pressed});
    if (it == keyboard_output_ignores_.end()) {
        return;
    }
    if (!it->second.empty()) {
        it->second.pop_back();
    }
    if (it->second.empty()) {
        keyboard_output_ignores_.erase(it);
    }
}

double OutputEchoSuppression::event_time(double late_real_seconds) const
{
    // A stamp from another clock or a wrapped tick must not keep windows open for long.
    constexpr double MAX_LATENESS_SECONDS = 2.0;
    const double now = clock_.now();
    if (!(late_real_seconds > 0.0)) {
        return now;
    }
    return now - clock_.clock_seconds_of_real(std::min(late_real_seconds, MAX_LATENESS_SECONDS));
}

bool OutputEchoSuppression::consumable(const KeyboardIgnoreEntry& e, double at)
{
    return at <= e.expires_at && at - e.queued_at <= e.consume_window && at <= e.closes_at;
}

void OutputEchoSuppression::close_entries_before_locked(std::uint64_t line, double closes_at)
{
    for (auto& [edge, entries] : keyboard_output_ignores_) {
        for (KeyboardIgnoreEntry& e : entries) {
            if (e.line != 0 && e.line < line) {
                e.closes_at = std::min(e.closes_at, closes_at);
            }
        }
    }
}

bool OutputEchoSuppression::_has_keyboard_output_ignore(std::string_view key_name, bool pressed,
                                                        double late_real_seconds)
{
    std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    const double at = event_time(late_real_seconds);
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    const auto it = keyboard_output_ignores_.find(EdgeKey{std::move(key), pressed});
    if (it == keyboard_output_ignores_.end()) {
        return false;
    }
    auto& entries = it->second;
    std::erase_if(entries, [at](const KeyboardIgnoreEntry& e) { return at > e.expires_at; });
    if (entries.empty()) {
        keyboard_output_ignores_.erase(it);
        return false;
    }
    return std::any_of(entries.begin(), entries.end(),
                       [at](const KeyboardIgnoreEntry& e) { return consumable(e, at); });
}

void OutputEchoSuppression::note_lines_sent(std::string_view buffer, bool board_confirms)
{
    const double now = clock_.now();
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    const auto mark_sent = [&](KeyboardIgnoreEntry& e) {
        e.line = lines_sent_;
        // An entry with a lead opens later than its line leaves; it keeps that lead.
        const double held_up = std::max(0.0, now - e.queued_at);
        e.queued_at = std::max(e.queued_at, now);
        e.expires_at += held_up;
        if (board_confirms) {
            // The board's replies and the order of its echoes close this window; the time
            // only guards against an echo that never comes.
            e.consume_window = std::max(e.consume_window, keyboard_output_ignore_confirmed_seconds);
            e.expires_at =
                std::max(e.expires_at, e.queued_at + keyboard_output_ignore_confirmed_seconds);
        }
    };
    const auto oldest_unsent = [&](const std::string& key, bool pressed) {
        const auto it = keyboard_output_ignores_.find(EdgeKey{key, pressed});
        if (it == keyboard_output_ignores_.end()) {
            return;
        }
        for (KeyboardIgnoreEntry& e : it->second) {
            if (e.line == 0) {
                mark_sent(e);
                return;
            }
        }
    };
    std::size_t from = 0;
    while (from < buffer.size()) {
        std::size_t end = buffer.find('\n', from);
        if (end == std::string_view::npos) {
            end = buffer.size();
        }
        const std::string_view line = buffer.substr(from, end - from);
        from = end + 1;
        if (line.empty()) {
            continue;
        }
        ++lines_sent_;
        if (line == "RA") {
            for (auto& [edge, entries] : keyboard_output_ignores_) {
                if (!edge.second) {
                    for (KeyboardIgnoreEntry& e : entries) {
                        if (e.line == 0) {
                            mark_sent(e);
                        }
                    }
                }
            }
            continue;
        }
        if (line == "SYNC" || line.starts_with("SYNC|")) {
            last_sync_line_ = lines_sent_;
            continue;
        }
        if (line.size() < 4 || line[2] != '|') {
            continue;
        }
        const std::string_view command = line.substr(0, 2);
        if (command != "KD" && command != "KU" && command != "KP") {
            continue;
        }
        const std::string key = model::normalize_key(line.substr(3));
        if (key.empty()) {
            continue;
        }
        if (command != "KU") {
            oldest_unsent(key, true);
        }
        if (command != "KD") {
            oldest_unsent(key, false);
        }
    }
}

void OutputEchoSuppression::note_output_confirmed()
{
    const double closes_at = clock_.now() + keyboard_output_ignore_confirmed_margin_seconds;
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    close_entries_before_locked(last_sync_line_, closes_at);
}

bool OutputEchoSuppression::consume_keyboard_output_ignore_paired(std::string_view key_name,
                                                                  bool pressed)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    const double now = clock_.now();
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    const auto it = keyboard_output_ignores_.find(EdgeKey{key, pressed});
    if (it == keyboard_output_ignores_.end()) {
        return false;
    }
    auto& entries = it->second;
    std::erase_if(entries, [now](const KeyboardIgnoreEntry& e) { return now > e.expires_at; });
    const bool consumed = !entries.empty();
    if (consumed) {
        entries.pop_front();
    }
    if (entries.empty()) {
        keyboard_output_ignores_.erase(it);
    }
    return consumed;
}

bool OutputEchoSuppression::keyboard_output_ignore_pending(std::string_view key_name)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    const double now = clock_.now();
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    for (const bool pressed : {true, false}) {
        const auto it = keyboard_output_ignores_.find(EdgeKey{key, pressed});
        if (it == keyboard_output_ignores_.end()) {
            continue;
        }
        for (const KeyboardIgnoreEntry& e : it->second) {
            if (now <= e.expires_at) {
                return true;
            }
        }
    }
    return false;
}

bool OutputEchoSuppression::_consume_keyboard_output_ignore(std::string_view key_name, bool pressed,
                                                            double late_real_seconds)
{
    std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    const double at = event_time(late_real_seconds);
    bool consumed = false;
    bool missed = false;
    bool overtaken = false;
    double age = 0.0;
    {
        std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
        const auto it = keyboard_output_ignores_.find(EdgeKey{key, pressed});
        if (it == keyboard_output_ignores_.end()) {
            return false;
        }
        auto& entries = it->second;
        std::erase_if(entries, [at](const KeyboardIgnoreEntry& e) { return at > e.expires_at; });
        if (entries.empty()) {
            keyboard_output_ignores_.erase(it);
            return false;
        }
        const auto hit =
            std::find_if(entries.begin(), entries.end(),
                         [at](const KeyboardIgnoreEntry& e) { return consumable(e, at); });
        // The board types the lines in the order they were sent, so the echoes of one key come
        // back in the order of their announcements: while the press the board typed for the
        // user before this release was announced has not come back, this release is the
        // user's. (Only passthrough presses count: each one is a press of a key the board did
        // not hold, so its echo is sure to come.)
        if (hit != entries.end() && !pressed) {
            const auto presses = keyboard_output_ignores_.find(EdgeKey{key, true});
            if (presses != keyboard_output_ignores_.end() &&
                std::any_of(presses->second.begin(), presses->second.end(),
                            [at, order = hit->order](const KeyboardIgnoreEntry& e) {
                                return e.source == EchoSource::passthrough && e.order < order &&
                                       consumable(e, at);
                            })) {
                overtaken = true;
            }
        }
        if (overtaken) {
            age = at - hit->queued_at;
        } else if (hit != entries.end()) {
            age = at - hit->queued_at;
            const std::uint64_t line = hit->line;
            entries.erase(hit);
            if (entries.empty()) {
                keyboard_output_ignores_.erase(it);
            }
            consumed = true;
            // The board carries its lines out in order: once this line's echo is here, an
            // echo of an earlier line that has not come is not coming, beyond the moment one
            // keyboard report can take to follow another.
            if (line != 0) {
                close_entries_before_locked(line,
                                            at + keyboard_output_ignore_confirmed_margin_seconds);
            }
        } else {
            // Too late for every entry: the echo is not recognised, and the entries stay until
            // they expire so that a late trace still shows them.
            age = at - entries.front().queued_at;
            missed = true;
        }
    }
    if ((consumed || missed || overtaken) && tracer_.enabled() && traced_echo_key(key)) {
        tracer_.trace_with_state(std::string(consumed    ? "keyboard_output_ignore_consumed"
                                             : overtaken ? "keyboard_output_ignore_press_pending"
                                                         : "keyboard_output_ignore_missed") +
                                 " key=" + key + " pressed=" + std::string(trace_bool(pressed)) +
                                 (missed ? " oldest=" : " age=") + seconds_text(age));
    }
    return consumed;
}

void OutputEchoSuppression::queue_keyboard_release_all_ignores(
    const std::set<std::string>& skip_keys)
{
    std::lock_guard<std::recursive_mutex> wire(wire_order_lock_);
    queue_release_all_ignores_locked(skip_keys);
}

void OutputEchoSuppression::queue_release_all_ignores_locked(const std::set<std::string>& skip_keys,
                                                             const std::set<std::string>& also_held)
{
    // Collected first, each set under its own lock, so no two of the store's locks are ever
    // held together. Only what the board holds gives an echo: a key the user holds that the
    // board does not (a trigger, a held-back modifier) would have its real release swallowed.
    const std::set<std::string> user_keys = user_keys_on_board_locked();
    {
        std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
        keys_released_by_board_ = user_keys;
    }
    edges_sent_since_release_all_.clear();
    std::set<std::string> keys = user_keys;
    const std::set<std::string> macro_down = keyboard_macro_output_down();
    keys.insert(macro_down.begin(), macro_down.end());
    keys.insert(also_held.begin(), also_held.end());
    const std::set<std::string> physical = passthrough_.with_lock(
        [](const KeyboardPassthroughState::Sets& s) { return s.keyboard_physical_down; });
    // The board's release-all always lets go of the modifiers, whatever we believe it holds; an
    // echo of one the user does not hold cannot be mistaken for anything the user does, as long
    // as the user does not press it meanwhile (note_physical_key_press).
    std::set<std::string> unheld;
    for (const char* modifier : {"alt", "win", "ctrl", "shift"}) {
        if (physical.count(modifier) == 0 && keys.insert(modifier).second) {
            unheld.insert(modifier);
        }
    }

    std::set<std::string> skip;
    for (const std::string& key : skip_keys) {
        std::string name = model::normalize_key(key);
        if (!name.empty()) {
            skip.insert(std::move(name));
        }
    }

    std::set<std::string> normalised;
    for (const std::string& key : keys) {
        std::string name = model::normalize_key(key);
        if (!name.empty()) {
            normalised.insert(std::move(name));
        }
    }
    for (const std::string& key : normalised) {
        // A key the caller keeps physically gives no echo, unless the board holds it: the
        // release-all lets go of it there all the same, and that echo must not pass for the
        // user's own release.
        if (skip.count(key) != 0 && user_keys.count(key) == 0 && macro_down.count(key) == 0) {
            if (tracer_.enabled()) {
                tracer_.trace_with_state("keyboard_release_ignore_skip_physical key=" + key);
            }
            continue;
        }
        if (model::hid_passthrough_key_supported(key)) {
            queue_keyboard_output_ignore_edge(key, false,
                                              unheld.count(key) != 0 ? EchoSource::unheld_release
                                                                     : EchoSource::macro_output);
        }
    }
}

bool OutputEchoSuppression::announce_edge_locked(const std::string& key, bool pressed,
                                                 bool announce, EchoSource source,
                                                 double lead_seconds)
{
    if (key.empty()) {
        return false;
    }
    // The echo must be expected before the board can type it, so it is announced first.
    const bool released_by_board =
        !pressed && source == EchoSource::passthrough && take_key_released_by_board(key);
    if (!announce || released_by_board) {
        return false;
    }
    queue_keyboard_output_ignore_edge(key, pressed, source, lead_seconds);
    return true;
}

void OutputEchoSuppression::edge_sent_locked(const std::string& key, bool pressed, bool announced,
                                             bool sent)
{
    if (!sent) {
        if (announced) {
            _discard_keyboard_output_ignore(key, pressed);
        }
        return;
    }
    if (!key.empty()) {
        edges_sent_since_release_all_[key] = pressed;
    }
}

bool OutputEchoSuppression::release_all_announced(const std::function<bool()>& send,
                                                  const std::set<std::string>& skip_keys,
                                                  std::set<std::string>* released,
                                                  const std::set<std::string>& also_held)
{
    std::lock_guard<std::recursive_mutex> wire(wire_order_lock_);
    if (released != nullptr) {
        released->merge(board_held_keys());
        for (const std::string& key : also_held) {
            if (std::string name = model::normalize_key(key); !name.empty()) {
                released->insert(std::move(name));
            }
        }
    }
    queue_release_all_ignores_locked(skip_keys, also_held);
    return send();
}

std::optional<bool> OutputEchoSuppression::release_all_announced_unless(
    const std::function<bool(const std::set<std::string>&)>& decline,
    const std::function<bool()>& send, const std::set<std::string>& skip_keys,
    std::set<std::string>* released, const std::set<std::string>& also_held)
{
    std::lock_guard<std::recursive_mutex> wire(wire_order_lock_);
    if (decline(user_keys_on_board_locked())) {
        return std::nullopt;
    }
    return release_all_announced(send, skip_keys, released, also_held);
}

std::set<std::string> OutputEchoSuppression::user_keys_on_board_locked() const
{
    std::set<std::string> keys = passthrough_.with_lock(
        [](const KeyboardPassthroughState::Sets& s) { return s.keyboard_passthrough_down; });
    for (const auto& [key, pressed] : edges_sent_since_release_all_) {
        if (pressed) {
            keys.insert(key);
        } else {
            keys.erase(key);
        }
    }
    return keys;
}

bool OutputEchoSuppression::take_key_released_by_board(std::string_view key_name)
{
    const std::string key = model::normalize_key(key_name);
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    return keys_released_by_board_.erase(key) != 0;
}

void OutputEchoSuppression::note_physical_key_press(std::string_view key_name)
{
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return;
    }
    bool dropped = false;
    {
        std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
        const auto it = keyboard_output_ignores_.find(EdgeKey{key, false});
        if (it == keyboard_output_ignores_.end()) {
            return;
        }
        dropped = std::erase_if(it->second, [](const KeyboardIgnoreEntry& e) {
                      return e.source == EchoSource::unheld_release;
                  }) != 0;
        if (it->second.empty()) {
            keyboard_output_ignores_.erase(it);
        }
    }
    if (dropped && tracer_.enabled() && traced_echo_key(key)) {
        tracer_.trace_with_state("keyboard_release_ignore_dropped_physical_press key=" + key);
    }
}

std::set<std::string> OutputEchoSuppression::board_held_keys() const
{
    std::lock_guard<std::recursive_mutex> wire(wire_order_lock_);
    std::set<std::string> keys = user_keys_on_board_locked();
    const std::set<std::string> macro_down = keyboard_macro_output_down();
    keys.insert(macro_down.begin(), macro_down.end());
    return keys;
}

std::set<std::string> OutputEchoSuppression::user_keys_on_board() const
{
    std::lock_guard<std::recursive_mutex> wire(wire_order_lock_);
    return user_keys_on_board_locked();
}

void OutputEchoSuppression::clear_keyboard_output_ignores()
{
    std::lock_guard<std::recursive_mutex> wire(wire_order_lock_);
    edges_sent_since_release_all_.clear();
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    keyboard_output_ignores_.clear();
    keys_released_by_board_.clear();
}

void OutputEchoSuppression::clear_macro_keyboard_output_ignores()
{
    std::lock_guard<std::mutex> guard(keyboard_output_ignore_lock_);
    for (auto it = keyboard_output_ignores_.begin(); it != keyboard_output_ignores_.end();) {
        std::erase_if(it->second, [](const KeyboardIgnoreEntry& e) {
            return e.source != EchoSource::passthrough;
        });
        it = it->second.empty() ? keyboard_output_ignores_.erase(it) : std::next(it);
    }
}

void OutputEchoSuppression::prune_release_marks_locked(double now)
{
    std::erase_if(keyboard_macro_output_release_until_,
                  [now](const auto& mark) { return now > mark.second; });
}

void OutputEchoSuppression::mark_released_locked(const std::string& key, double until)
{
    keyboard_macro_output_down_.erase(key);
    keyboard_macro_output_release_until_[key] = until;
}

void OutputEchoSuppression::mark_macro_keyboard_output_action(const model::ActionModel& action,
                                                              std::optional<double> grace_seconds)
{
    if (action.action_type == model::ActionType::key_down) {
        mark_macro_keyboard_output_key(action.key, true, grace_seconds);
    } else if (action.action_type == model::ActionType::key_up ||
               action.action_type == model::ActionType::key_tap) {
        mark_macro_keyboard_output_key(action.key, false, grace_seconds);
    }
}

void OutputEchoSuppression::mark_macro_keyboard_output_key(std::string_view key_name, bool pressed,
                                                           std::optional<double> grace_seconds)
{
    std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return;
    }
    const double grace = grace_seconds
                             ? std::max(keyboard_macro_output_grace_seconds, *grace_seconds)
                             : keyboard_macro_output_grace_seconds;
    const double now = clock_.now();
    std::lock_guard<std::recursive_mutex> guard(keyboard_macro_output_lock_);
    prune_release_marks_locked(now);
    if (pressed) {
        keyboard_macro_output_release_until_.erase(key);
        keyboard_macro_output_down_.insert(std::move(key));
    } else {
        mark_released_locked(key, now + grace);
    }
}

void OutputEchoSuppression::clear_macro_keyboard_output_keys(
    const std::optional<std::vector<std::string>>& keys)
{
    const double now = clock_.now();
    const double until = now + keyboard_macro_output_grace_seconds;
    std::lock_guard<std::recursive_mutex> guard(keyboard_macro_output_lock_);
    std::set<std::string> targets;
    if (keys) {
        for (const std::string& key : *keys) {
            std::string name = model::normalize_key(key);
            if (!name.empty()) {
                targets.insert(std::move(name));
            }
        }
    } else {
        targets = keyboard_macro_output_down_;
        for (const auto& [key, release_until] : keyboard_macro_output_release_until_) {
            targets.insert(key);
        }
    }
    for (const std::string& key : targets) {
        mark_released_locked(key, until);
    }
}

bool OutputEchoSuppression::keyboard_macro_output_event_active(std::string_view key_name,
                                                               bool /*pressed*/)
{
    // Either edge counts: a macro that released a key may still see its own release echo, and
    // a press echo of a key it holds must not be taken for the user pressing it again.
    const std::string key = model::normalize_key(key_name);
    if (key.empty()) {
        return false;
    }
    const double now = clock_.now();
    std::lock_guard<std::recursive_mutex> guard(keyboard_macro_output_lock_);
    prune_release_marks_locked(now);
    return keyboard_macro_output_down_.count(key) != 0 ||
           keyboard_macro_output_release_until_.count(key) != 0;
}

std::set<std::string> OutputEchoSuppression::keyboard_macro_output_down() const
{
    std::lock_guard<std::recursive_mutex> guard(keyboard_macro_output_lock_);
    return keyboard_macro_output_down_;
}

void OutputEchoSuppression::_queue_mouse_output_ignore(const model::ActionModel& action)
{
    std::vector<MouseKey> edges;
    const auto button_trigger = [&]() -> std::string {
        // Decided by the code the board will actually get: an unknown button name clicks the
        // left button there, so its echo must be expected as a left click too.
        const std::string_view code = model::mouse_button_code(action.button);
        if (code == "L") {
            return "mouse left";
        }
        if (code == "R") {
            return "mouse right";
        }
        return {};
    };
    if (action.action_type == model::ActionType::mouse_click) {
        const std::string trigger = button_trigger();
        if (!trigger.empty()) {
            edges.push_back({trigger, true});
            edges.push_back({trigger, false});
        }
    } else if (action.action_type == model::ActionType::mouse_down ||
               action.action_type == model::ActionType::mouse_up) {
        const std::string trigger = button_trigger();
        if (!trigger.empty()) {
            edges.push_back({trigger, action.action_type == model::ActionType::mouse_down});
        }
    } else if (action.action_type == model::ActionType::wheel) {
        if (action.wheel > 0) {
            edges.push_back({"wheel up", std::nullopt});
        } else if (action.wheel < 0) {
            edges.push_back({"wheel down", std::nullopt});
        }
    }
    if (edges.empty()) {
        return;
    }
    const double expires_at = clock_.now() + mouse_output_ignore_lifetime_seconds;
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    for (MouseKey& edge : edges) {
        mouse_output_ignores_[std::move(edge)].push_back(
            MouseIgnoreEntry{expires_at, ++mouse_output_ignore_order_});
    }
}

void OutputEchoSuppression::mark_macro_mouse_output_action(const model::ActionModel& action)
{
    const model::ActionType type = action.action_type.value();
    if (type != model::ActionType::mouse_down && type != model::ActionType::mouse_up &&
        type != model::ActionType::mouse_click) {
        return;
    }
    // By the code the board will get, as for the announcement.
    const std::string_view code = model::mouse_button_code(action.button);
    const char* button = code == "L" ? "left" : code == "R" ? "right" : nullptr;
    if (button == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    if (type == model::ActionType::mouse_down) {
        mouse_macro_output_down_.insert(button);
    } else {
        mouse_macro_output_down_.erase(button);
    }
}

std::set<std::string> OutputEchoSuppression::mouse_macro_output_down() const
{
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    return mouse_macro_output_down_;
}

void OutputEchoSuppression::clear_macro_mouse_output_down()
{
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    mouse_macro_output_down_.clear();
}

bool OutputEchoSuppression::_consume_mouse_output_ignore(std::string_view trigger,
                                                         std::optional<bool> pressed)
{
    std::string name = model::normalize_key(trigger);
    if (name.empty()) {
        return false;
    }
    const double now = clock_.now();
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    const auto it = mouse_output_ignores_.find(MouseKey{std::move(name), pressed});
    if (it == mouse_output_ignores_.end()) {
        return false;
    }
    auto& entries = it->second;
    const auto expired = [now](const MouseIgnoreEntry& e) { return now > e.expires_at; };
    std::erase_if(entries, expired);
    if (entries.empty()) {
        mouse_output_ignores_.erase(it);
        return false;
    }
    if (pressed == false) {
        // The user let go of the button while the board's click was on its way: the click's
        // press has not come back, so this release is the user's and the click's is still due.
        const auto presses = mouse_output_ignores_.find(MouseKey{it->first.first, true});
        if (presses != mouse_output_ignores_.end() &&
            std::any_of(presses->second.begin(), presses->second.end(),
                        [now, order = entries.front().order](const MouseIgnoreEntry& e) {
                            return e.order < order && now <= e.expires_at;
                        })) {
            return false;
        }
    }
    entries.pop_front();
    if (entries.empty()) {
        mouse_output_ignores_.erase(it);
    }
    return true;
}

void OutputEchoSuppression::set_loop_mouse_outputs(const std::set<std::string>& triggers,
                                                   double replaced_guard_seconds)
{
    const double until = clock_.now() + replaced_guard_seconds;
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    for (auto& [trigger, output] : loop_mouse_outputs_) {
        if (output.running) {
            output.running = false;
            output.guard_until = std::max(output.guard_until, until);
        }
    }
    for (const std::string& trigger : triggers) {
        LoopMouseOutput& output = loop_mouse_outputs_[model::normalize_key(trigger)];
        output.running = true;
    }
}

void OutputEchoSuppression::end_loop_mouse_outputs(double guard_seconds)
{
    const double until = clock_.now() + guard_seconds;
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    for (auto& [trigger, output] : loop_mouse_outputs_) {
        if (output.running) {
            output.running = false;
            output.guard_until = until;
        }
    }
}

bool OutputEchoSuppression::loop_mouse_output_event(std::string_view trigger,
                                                    std::optional<bool> pressed)
{
    const std::string name = model::normalize_key(trigger);
    const double now = clock_.now();
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    const auto it = loop_mouse_outputs_.find(name);
    if (it == loop_mouse_outputs_.end()) {
        return false;
    }
    LoopMouseOutput& output = it->second;
    if (!output.running && now > output.guard_until) {
        loop_mouse_outputs_.erase(it);
        return false;
    }
    if (!pressed) {
        return true;
    }
    if (*pressed) {
        ++output.board_presses;
        return true;
    }
    if (output.board_presses > 0) {
        --output.board_presses;
        return true;
    }
    return false;
}

void OutputEchoSuppression::clear_mouse_output_ignores()
{
    std::lock_guard<std::mutex> guard(mouse_output_ignore_lock_);
    mouse_output_ignores_.clear();
}

} // namespace qs::input
