#pragma once

#include "engine/engine_core.h"
#include "platform/desktop_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qs::engine {

// A profile and the program names that bring it to the front.
struct ProfileApps {
    std::string profile_id;
    std::vector<std::string> apps;
};

// Makes the profile linked to the application in front the active one, and brings back the
// profile the user chose by hand when an application linked to none comes to the front. A
// choice by hand (Win+F, the profile box) holds until the foreground changes again; the
// program's own window changes nothing. Each automatic switch stops every macro and lets go of
// everything the board holds before the receiver sets the profile, so no key of the old
// profile stays down under the new one. Safe to call from any thread.
class ForegroundProfileFollower {
public:
    // Called once the macros are stopped; sets the profile for use without saving it (the file
    // keeps the user's own choice) and without the Win+F rate limits. Runs on the thread that
    // reported the foreground (or ended the hold-back) and must hand over to the GUI thread
    // itself where it needs to.
    using SwitchCallback =
        std::function<void(const std::string& profile_id, const std::string& app_name)>;
    // Stops every macro and releases the board, logging `reason` if something ran.
    using StopAll = std::function<void(const std::string& reason)>;

    ForegroundProfileFollower(EngineCore& core, StopAll stop_all);
    ~ForegroundProfileFollower();
    ForegroundProfileFollower(const ForegroundProfileFollower&) = delete;
    ForegroundProfileFollower& operator=(const ForegroundProfileFollower&) = delete;

    void set_callback(SwitchCallback callback);
    // The process whose windows never switch anything (this program's).
    void set_own_process_id(std::uint32_t pid);
    // The profiles' links, the profile chosen by hand and the one in force now.
    void set_profiles(std::vector<ProfileApps> profiles, const std::string& manual_profile_id,
                      const std::string& active_profile_id);
    // The user chose a profile by hand: it is the one an unlinked application brings back, and
    // it stays until the foreground changes.
    void note_manual_switch(const std::string& profile_id);

    // An application came to the front (the watch's listener).
    void on_foreground(const platform::ForegroundApp& app);

    // While a device operation runs no profile changes: the latest foreground's switch is made
    // when the last hold ends.
    void hold_back();
    void release_hold();

    // The latest application in front other than this program's own window: what the window's
    // one-click link adds. Empty names when none was seen or it could not be read.
    platform::ForegroundApp last_other_app() const;
    std::string active_profile_id() const;
    std::string manual_profile_id() const;

    // Starts (or restarts) watching `desktop`; false when that desktop cannot watch.
    bool start_watching(platform::DesktopApi& desktop);
    void stop_watching();

    // The profile `app` brings: the linked one, else the one chosen by hand.
    static std::string profile_for(const std::vector<ProfileApps>& profiles,
                                   const platform::ForegroundApp& app,
                                   const std::string& manual_profile_id);

private:
    void apply_latest();

    EngineCore& core_;
    const StopAll stop_all_;
    // Held while one switch is made, so two reports cannot interleave their stop and set; the
    // switch reads the latest foreground under it, so the latest one wins.
    std::mutex switch_lock_;
    mutable std::mutex lock_;
    SwitchCallback callback_;
    std::uint32_t own_pid_ = 0;
    std::vector<ProfileApps> profiles_;
    std::string manual_id_;
    std::string active_id_;
    platform::ForegroundApp last_app_;
    bool seen_app_ = false;
    bool changed_ = false;
    int holds_ = 0;
    std::unique_ptr<platform::ForegroundWatch> watch_;
};

} // namespace qs::engine
