#include "ui/update_steps.h"

#include "model/advanced_options.h"
#include "model/startup_task.h"
#include "platform/process_info.h"
#include "update/update_client.h"
#include "update/update_replacer.h"

#include <QDir>

#include <filesystem>

namespace qs::ui {

namespace {

update::UpdateConnection current_connection(const model::AppPaths& paths,
                                            const std::function<void(const QString&)>& warn)
{
    std::vector<std::string> warnings;
    const auto options = model::load_advanced_options(paths, &warnings);
    if (warn) {
        for (const auto& line : warnings) {
            warn(QString::fromStdString(line));
        }
    }
    return update::update_connection(options);
}

} // namespace

UpdateSteps default_update_steps(const model::AppPaths& paths,
                                 std::function<void(const QString&)> warn)
{
    UpdateSteps steps;
    steps.fetch_manifest = [paths, warn](QString& error) {
        return update::fetch_update_manifest(current_connection(paths, warn), error);
    };
    steps.download = [paths, warn](const update::UpdateManifest& manifest, QString& error) {
        return update::download_update_exe(manifest, current_connection(paths, warn), error);
    };
    steps.launch_replacer = [](const QString& downloaded, QString& error) {
        std::string why;
        const bool started =
            update::launch_update_replacer(std::filesystem::path(downloaded.toStdU16String()), why);
        if (!started) {
            error = QString::fromStdString(why);
        }
        return started;
    };
    steps.clean_leftovers = [paths] {
        std::vector<QString> removed;
        const auto note = [&removed](const std::filesystem::path& path) {
            removed.push_back(QString::fromStdU16String(path.u16string()));
        };
        for (const auto& path : update::remove_update_leftovers(
                 std::filesystem::path(QDir::tempPath().toStdU16String()))) {
            note(path);
        }
        for (const auto& path : model::remove_stale_startup_task_files(
                 paths.app_data_dir(), platform::current_process_id())) {
            note(path);
        }
        return removed;
    };
    return steps;
}

} // namespace qs::ui
