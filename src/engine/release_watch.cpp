#include "engine/release_watch.h"

#include <algorithm>
#include <atomic>

namespace qs::engine {

void ReleaseWatch::schedule_active_trigger_release_watch(const MacroPtr& macro, double delay)
{
    if (!macro) {
        return;
    }
    const std::string trigger_id = macro_trigger_id(*macro);
    if (trigger_id.empty() || macro_trigger_input_keys(*macro).empty()) {
        return;
    }
    delay = std::max(delay, ACTIVE_TRIGGER_RELEASE_WATCH_MIN_SECONDS);
    std::lock_guard<std::recursive_mutex> guard(active_trigger_release_lock_);
    if (active_trigger_release_timers_.count(trigger_id) != 0) {
        return;
    }
    // The id is only known once scheduled; the callback reads it from a shared slot so that it
    // can tell its own entry from a newer one.
    auto slot = std::make_shared<std::atomic<TimerQueue::TimerId>>(0);
    const TimerQueue::TimerId id = core_.timers().schedule(delay, [this, macro, trigger_id, slot] {
        check_active_trigger_release_watch(macro, trigger_id, slot->load());
    });
    if (id != 0) {
        slot->store(id);
        active_trigger_release_timers_[trigger_id] = id;
    }
}

void ReleaseWatch::cancel_active_trigger_release_watch(const std::string& trigger_id)
{
    TimerQueue::TimerId id = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(active_trigger_release_lock_);
        auto it = active_trigger_release_timers_.find(trigger_id);
        if (it == active_trigger_release_timers_.end()) {
            return;
        }
        id = it->second;
        active_trigger_release_timers_.erase(it);
    }
    core_.timers().cancel(id);
}

void ReleaseWatch::cancel_all_active_trigger_release_watches()
{
    std::map<std::string, TimerQueue::TimerId> taken;
    {
        std::lock_guard<std::recursive_mutex> guard(active_trigger_release_lock_);
        taken.swap(active_trigger_release_timers_);
    }
    for (const auto& [trigger, id] : taken) {
        core_.timers().cancel(id);
    }
}

void ReleaseWatch::check_active_trigger_release_watch(const MacroPtr& macro,
                                                      const std::string& trigger_id,
                                                      TimerQueue::TimerId timer)
{
    {
        std::lock_guard<std::recursive_mutex> guard(active_trigger_release_lock_);
        auto it = active_trigger_release_timers_.find(trigger_id);
        if (it != active_trigger_release_timers_.end() && it->second == timer) {
            active_trigger_release_timers_.erase(it);
        }
    }
    if (!callbacks_.runtime_active(trigger_id)) {
        return;
    }
    if (callbacks_.still_down(*macro)) {
        schedule_active_trigger_release_watch(macro);
        return;
    }
    core_.trace_state("macro_trigger_release_watch trigger=" + trigger_id +
                      " macro=" + macro->name);
    callbacks_.handle_key_up(macro);
}

bool ReleaseWatch::has_watch(const std::string& trigger_id) const
{
    std::lock_guard<std::recursive_mutex> guard(active_trigger_release_lock_);
    return active_trigger_release_timers_.count(trigger_id) != 0;
}

} // namespace qs::engine
