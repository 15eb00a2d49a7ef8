#include "engine/toggle_pause.h"

#include <algorithm>
#include <vector>

namespace qs::engine {

std::string trace_name_list(const std::vector<std::string>& names)
{
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += "'" + names[i] + "'";
    }
    out += "]";
    return out;
}

std::uint64_t TogglePause::begin_toggle_pause_for_macro(const std::string& trigger_id,
                                                        model::MacroType macro_type,
                                                        const std::string& macro_name)
{
    if (macro_type == model::MacroType::toggle) {
        return 0;
    }
    std::uint64_t token = 0;
    std::vector<std::pair<std::string, StopSignalPtr>> paused;
    {
        std::lock_guard<std::recursive_mutex> guard(toggle_pause_lock_);
        token = ++toggle_pause_token_counter_;
        toggle_pause_active_tokens_.insert(token);
        ++toggle_pause_depth_;
        for (auto& [id, pause] : toggle_pause_events_) {
            if (id == trigger_id) {
                continue;
            }
            pause->set();
            auto ack = toggle_pause_acks_.find(id);
            paused.emplace_back(id, ack == toggle_pause_acks_.end() ? nullptr : ack->second);
        }
    }
    if (paused.empty()) {
        return token;
    }
    std::vector<std::string> names;
    for (const auto& p : paused) {
        names.push_back(p.first);
    }
    const std::string list = trace_name_list(names);
    core_.trace_state("toggle_pause_request source=" + trigger_id + " macro=" + macro_name +
                      " toggles=" + list);
    // One common deadline: the press waits at most 0.22 s in total, however many toggles run.
    const double deadline = core_.now() + TOGGLE_PAUSE_ACK_WAIT_SECONDS;
    std::vector<std::string> missed;
    for (const auto& [id, ack] : paused) {
        if (!ack) {
            missed.push_back(id);
            continue;
        }
        if (!ack->wait_until(core_.clock, deadline)) {
            missed.push_back(id);
        }
    }
    core_.trace_state("toggle_pause_ready source=" + trigger_id + " macro=" + macro_name +
                      " toggles=" + list + " missed=" + trace_name_list(missed));
    return token;
}

void TogglePause::end_toggle_pause_for_macro(std::uint64_t token, const std::string& trigger_id,
                                             const std::string& macro_name)
{
    if (token == 0) {
        return;
    }
    std::vector<std::string> resumed;
    {
        std::lock_guard<std::recursive_mutex> guard(toggle_pause_lock_);
        if (toggle_pause_active_tokens_.erase(token) == 0) {
            return;
        }
        toggle_pause_depth_ = std::max(0, toggle_pause_depth_ - 1);
        if (toggle_pause_depth_ == 0) {
            for (auto& [id, pause] : toggle_pause_events_) {
                pause->clear();
                resumed.push_back(id);
            }
        }
    }
    if (!resumed.empty()) {
        core_.trace_state(
            "toggle_pause_resume source=" + (trigger_id.empty() ? std::string("-") : trigger_id) +
            " macro=" + (macro_name.empty() ? std::string("-") : macro_name) +
            " toggles=" + trace_name_list(resumed));
    }
}

TogglePause::ToggleSignals TogglePause::create_toggle_pause_state(const std::string& trigger_id)
{
    ToggleSignals signals{make_stop_signal(), make_stop_signal()};
    std::lock_guard<std::recursive_mutex> guard(toggle_pause_lock_);
    if (toggle_pause_depth_ > 0) {
        // Another macro is playing: the new toggle starts paused, and has nothing to stop yet.
        signals.pause->set();
        signals.ack->set();
    }
    toggle_pause_events_[trigger_id] = signals.pause;
    toggle_pause_acks_[trigger_id] = signals.ack;
    return signals;
}

void TogglePause::remove_toggle_pause_state(const std::string& trigger_id, bool wake_pause,
                                            const StopSignal* only_if_pause)
{
    StopSignalPtr pause;
    StopSignalPtr ack;
    {
        std::lock_guard<std::recursive_mutex> guard(toggle_pause_lock_);
        if (only_if_pause != nullptr) {
            auto it = toggle_pause_events_.find(trigger_id);
            if (it == toggle_pause_events_.end() || it->second.get() != only_if_pause) {
                return;
            }
        }
        if (auto it = toggle_pause_events_.find(trigger_id); it != toggle_pause_events_.end()) {
            pause = it->second;
            toggle_pause_events_.erase(it);
        }
        if (auto it = toggle_pause_acks_.find(trigger_id); it != toggle_pause_acks_.end()) {
            ack = it->second;
            toggle_pause_acks_.erase(it);
        }
    }
    if (wake_pause && pause) {
        pause->set();
    }
    if (ack) {
        ack->set();
    }
}

bool TogglePause::wait_toggle_resume(const std::string& trigger_id, const std::string& macro_name,
                                     const StopSignal* stop, Generation generation,
                                     StopSignal& pause, StopSignal& ack)
{
    if (!pause.is_set()) {
        return !core_.should_stop(stop, generation);
    }
    ack.set();
    core_.trace_state("toggle_paused trigger=" + trigger_id + " macro=" + macro_name);
    while (pause.is_set() && !core_.should_stop(stop, generation)) {
        core_.sleep_for(TOGGLE_RESUME_POLL_SECONDS);
    }
    if (core_.should_stop(stop, generation)) {
        return false;
    }
    ack.clear();
    core_.trace_state("toggle_resumed trigger=" + trigger_id + " macro=" + macro_name);
    return true;
}

void TogglePause::reset_for_stop_all()
{
    std::lock_guard<std::recursive_mutex> guard(toggle_pause_lock_);
    for (auto& [id, pause] : toggle_pause_events_) {
        pause->set();
    }
    for (auto& [id, ack] : toggle_pause_acks_) {
        ack->set();
    }
    toggle_pause_events_.clear();
    toggle_pause_acks_.clear();
    toggle_pause_depth_ = 0;
    toggle_pause_active_tokens_.clear();
}

int TogglePause::toggle_pause_depth() const
{
    std::lock_guard<std::recursive_mutex> guard(toggle_pause_lock_);
    return toggle_pause_depth_;
}

} // namespace qs::engine
