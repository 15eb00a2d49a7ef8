#include "engine/foreground_profile_follower.h"

#include "model/profile_model.h"
#include "platform/process_info.h"

#include <exception>

namespace qs::engine {

namespace {

bool same_app(const platform::ForegroundApp& a, const platform::ForegroundApp& b)
{
    // Another window of the same program is no change: a dialog of the game keeps the profile
    // the user chose for it.
    return a.pid == b.pid && a.names == b.names;
}

std::string shown_name(const platform::ForegroundApp& app)
{
    return app.names.empty() ? std::string("알 수 없음") : app.names.front();
}

} // namespace

ForegroundProfileFollower::ForegroundProfileFollower(EngineCore& core, StopAll stop_all)
    : core_(core), stop_all_(std::move(stop_all)), own_pid_(platform::current_process_id())
{}

ForegroundProfileFollower::~ForegroundProfileFollower()
{
    stop_watching();
}

void ForegroundProfileFollower::set_callback(SwitchCallback callback)
{
    std::lock_guard<std::mutex> guard(lock_);
    callback_ = std::move(callback);
}

void ForegroundProfileFollower::set_own_process_id(std::uint32_t pid)
{
    std::lock_guard<std::mutex> guard(lock_);
    own_pid_ = pid;
}

void ForegroundProfileFollower::set_profiles(std::vector<ProfileApps> profiles,
                                             const std::string& manual_profile_id,
                                             const std::string& active_profile_id)
{
    std::lock_guard<std::mutex> guard(lock_);
    profiles_ = std::move(profiles);
    manual_id_ = manual_profile_id;
    active_id_ = active_profile_id;
}

void ForegroundProfileFollower::note_manual_switch(const std::string& profile_id)
{
    std::lock_guard<std::mutex> guard(lock_);
    manual_id_ = profile_id;
    active_id_ = profile_id;
    // A switch still held back by a device operation would undo the user's choice.
    changed_ = false;
}

std::string ForegroundProfileFollower::profile_for(const std::vector<ProfileApps>& profiles,
                                                   const platform::ForegroundApp& app,
                                                   const std::string& manual_profile_id)
{
    for (const auto& name : app.names) {
        const std::string key = model::app_name_key(name);
        if (key.empty()) {
            continue;
        }
        for (const auto& profile : profiles) {
            for (const auto& linked : profile.apps) {
                if (model::app_name_key(linked) == key) {
                    return profile.profile_id;
                }
            }
        }
    }
    return manual_profile_id;
}

void ForegroundProfileFollower::on_foreground(const platform::ForegroundApp& app)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (app.pid != 0 && app.pid == own_pid_) {
            return;
        }
        if (seen_app_ && same_app(app, last_app_)) {
            return;
        }
        seen_app_ = true;
        last_app_ = app;
        changed_ = true;
    }
    core_.trace_plain("foreground_app name=" + shown_name(app) + " pid=" + std::to_string(app.pid));
    apply_latest();
}

void ForegroundProfileFollower::hold_back()
{
    std::lock_guard<std::mutex> guard(lock_);
    ++holds_;
}

void ForegroundProfileFollower::release_hold()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (holds_ > 0) {
            --holds_;
        }
    }
    apply_latest();
}

void ForegroundProfileFollower::apply_latest()
{
    std::lock_guard<std::mutex> one_switch(switch_lock_);
    std::string target;
    std::string app_name;
    SwitchCallback callback;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!changed_ || holds_ > 0 || !callback_) {
            return;
        }
        changed_ = false;
        target = profile_for(profiles_, last_app_, manual_id_);
        if (target.empty() || target == active_id_) {
            return;
        }
        active_id_ = target;
        app_name = shown_name(last_app_);
        callback = callback_;
    }
    core_.trace_plain("foreground_profile_switch profile=" + target + " app=" + app_name);
    try {
        stop_all_({});
        core_.log("프로필 전환 (앱: " + app_name + ")");
        callback(target, app_name);
    } catch (const std::exception& e) {
        core_.log(std::string("[경고] 앱 프로필 전환 실패: ") + e.what());
    }
}

platform::ForegroundApp ForegroundProfileFollower::last_other_app() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return last_app_;
}

std::string ForegroundProfileFollower::active_profile_id() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return active_id_;
}

std::string ForegroundProfileFollower::manual_profile_id() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return manual_id_;
}

bool ForegroundProfileFollower::start_watching(platform::DesktopApi& desktop)
{
    stop_watching();
    auto watch = desktop.watch_foreground(
        [this](const platform::ForegroundApp& app) { on_foreground(app); });
    std::lock_guard<std::mutex> guard(lock_);
    watch_ = std::move(watch);
    return watch_ != nullptr;
}

void ForegroundProfileFollower::stop_watching()
{
    std::unique_ptr<platform::ForegroundWatch> watch;
    {
        std::lock_guard<std::mutex> guard(lock_);
        watch = std::move(watch_);
    }
    // Ended without the lock: a listener call still running takes it.
    watch.reset();
}

} // namespace qs::engine
