#pragma once

#include "engine/engine_core.h"
#include "engine/timer_queue.h"
#include "engine/trigger_tables.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace qs::engine {

inline constexpr double ACTIVE_TRIGGER_RELEASE_WATCH_SECONDS = 0.06;
inline constexpr double ACTIVE_TRIGGER_RELEASE_WATCH_MIN_SECONDS = 0.02;

// Polls a held keyboard trigger so that a lost key-up never leaves its macro running: once the
// trigger's keys leave the physically held set, the watch delivers the key-up itself.
class ReleaseWatch {
public:
    struct Callbacks {
        std::function<bool(const std::string& trigger_id)> runtime_active;
        std::function<bool(const model::MacroModel& macro)> still_down;
        std::function<void(const MacroPtr& macro)> handle_key_up;
    };

    ReleaseWatch(EngineCore& core, Callbacks callbacks)
        : core_(core), callbacks_(std::move(callbacks))
    {}

    void schedule_active_trigger_release_watch(const MacroPtr& macro,
                                               double delay = ACTIVE_TRIGGER_RELEASE_WATCH_SECONDS);
    void cancel_active_trigger_release_watch(const std::string& trigger_id);
    void cancel_all_active_trigger_release_watches();
    void check_active_trigger_release_watch(const MacroPtr& macro, const std::string& trigger_id,
                                            TimerQueue::TimerId timer);

    bool has_watch(const std::string& trigger_id) const;

private:
    EngineCore& core_;
    Callbacks callbacks_;
    mutable std::recursive_mutex active_trigger_release_lock_;
    std::map<std::string, TimerQueue::TimerId> active_trigger_release_timers_;
};

} // namespace qs::engine
