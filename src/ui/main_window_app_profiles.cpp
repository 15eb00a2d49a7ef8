// Profiles that follow the program in front: the follower's wiring and the "앱 연결…" dialog.

#include "engine/foreground_profile_follower.h"
#include "engine/macro_controller.h"
#include "platform/desktop_api.h"
#include "ui/main_window.h"
#include "ui/profile_apps_dialog.h"

#include <algorithm>

namespace qs::ui {

namespace {

QString text_of(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void MainWindow::setup_foreground_follower()
{
    engine::MacroController* controller = controller_.get();
    foreground_follower_ = std::make_unique<engine::ForegroundProfileFollower>(
        controller->core(),
        [controller](const std::string& reason) { controller->stop_all_macros(reason); });
    // The follower stops the macros on its own thread; the profile is set on this one.
    connect(this, &MainWindow::app_profile_requested, this, &MainWindow::apply_app_profile,
            Qt::QueuedConnection);
    foreground_follower_->set_callback([this](const std::string& id, const std::string& app) {
        emit app_profile_requested(text_of(id), text_of(app));
    });
    update_foreground_follower();
    foreground_follower_->start_watching(platform::desktop_api());
}

void MainWindow::update_foreground_follower()
{
    if (!foreground_follower_) {
        return;
    }
    std::vector<engine::ProfileApps> links;
    links.reserve(profiles_.size());
    for (const auto& profile : profiles_) {
        links.push_back({profile.id, profile.apps});
    }
    foreground_follower_->set_profiles(std::move(links), stored_profile_id(), active_profile_id_);
}

std::string MainWindow::stored_profile_id() const
{
    if (app_profile_active_ &&
        std::any_of(profiles_.begin(), profiles_.end(),
                    [&](const model::ProfileModel& p) { return p.id == manual_profile_id_; })) {
        return manual_profile_id_;
    }
    return active_profile_id_;
}

void MainWindow::note_profile_chosen_by_hand()
{
    app_profile_active_ = false;
    manual_profile_id_.clear();
    if (foreground_follower_) {
        foreground_follower_->note_manual_switch(active_profile_id_);
    }
}

void MainWindow::apply_app_profile(const QString& profile_id, const QString& app_name)
{
    const std::string id = profile_id.toStdString();
    const bool known = std::any_of(profiles_.begin(), profiles_.end(),
                                   [&](const model::ProfileModel& p) { return p.id == id; });
    if (!known || id == active_profile_id_) {
        return;
    }
    if (!app_profile_active_) {
        manual_profile_id_ = active_profile_id_;
        app_profile_active_ = true;
    }
    active_profile_id_ = id;
    if (id == manual_profile_id_) {
        // Back to the user's own choice: nothing automatic is in force any more.
        app_profile_active_ = false;
        manual_profile_id_.clear();
    }
    selected_key_.reset();
    (void)app_name; // the follower has logged the switch with it
    // Armed and shown, not saved: the file keeps the profile the user chose.
    refresh_all();
}

void MainWindow::edit_profile_apps()
{
    const std::string id = active_profile().id;
    const std::string own_name = active_profile().name;
    const platform::ForegroundApp previous = foreground_follower_->last_other_app();
    const QString previous_name =
        previous.names.empty() ? QString() : text_of(previous.names.front());
    QStringList apps;
    for (const auto& app : active_profile().apps) {
        apps.append(text_of(app));
    }
    const auto refusal = [this, id](const QString& name) -> QString {
        const model::ProfileModel* owner = model::profile_for_app(profiles_, name.toStdString());
        if (owner == nullptr || owner->id == id) {
            return {};
        }
        return QStringLiteral("\"%1\"은(는) 이미 \"%2\" 프로필에 연결되어 있습니다. 한 앱은 한 "
                              "프로필에만 연결할 수 있습니다.")
            .arg(name, text_of(owner->name));
    };
    ProfileAppsDialog dialog(text_of(own_name), apps, previous_name, refusal, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // The dialog ran an event loop: the profile is found again by its id.
    const auto it = std::find_if(profiles_.begin(), profiles_.end(),
                                 [&](const model::ProfileModel& p) { return p.id == id; });
    if (it == profiles_.end()) {
        return;
    }
    std::vector<std::string> chosen;
    for (const QString& app : dialog.apps()) {
        const std::string name = app.toStdString();
        const model::ProfileModel* owner = model::profile_for_app(profiles_, name);
        // Another profile may have taken the name while the dialog was open.
        if (owner == nullptr || owner->id == id) {
            chosen.push_back(name);
        }
    }
    if (chosen == it->apps) {
        return;
    }
    it->apps.clear();
    for (const auto& name : chosen) {
        it->add_app(name);
    }
    save_macros();
    log(QStringLiteral("앱 연결 저장: %1 (%2개)").arg(text_of(it->name)).arg(it->apps.size()));
}

} // namespace qs::ui
