#pragma once

#include "model/app_paths.h"
#include "update/update_manifest.h"

#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(qs::update::UpdateManifest)

namespace qs::ui {

// The self-update's blocking steps, as the window runs them on its worker threads. Tests hand in
// their own; the program uses the update layer's.
struct UpdateSteps {
    std::function<std::optional<update::UpdateManifest>(QString& error)> fetch_manifest;
    std::function<std::optional<QString>(const update::UpdateManifest&, QString& error)> download;
    std::function<bool(const QString& downloaded_exe, QString& error)> launch_replacer;
    // Removes what an earlier run left behind (an update's temporary folder, an autostart
    // definition file); the removed paths. Runs with the check after start.
    std::function<std::vector<QString>()> clean_leftovers;
};

// The update layer's steps, with the manifest address and limits read from
// data/advanced.json and the environment at each use. Problems with the options file go to
// `warn`, from the thread that runs the step.
UpdateSteps default_update_steps(const model::AppPaths& paths,
                                 std::function<void(const QString&)> warn);

} // namespace qs::ui
