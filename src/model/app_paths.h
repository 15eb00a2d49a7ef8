#pragma once

#include <filesystem>

namespace qs::model {

// Where the program's files live. The application hands in its own folder (the folder of the
// running executable) and its resource folder; everything writable is under "data" there.
struct AppPaths {
    std::filesystem::path app_root;
    // Holds "defaults/macros.json"; the application root when left empty.
    std::filesystem::path resource_dir;
    // Looked at for files left behind by older versions; the process's current folder when empty.
    std::filesystem::path working_dir;

    std::filesystem::path app_data_dir() const { return app_root / "data"; }
    std::filesystem::path app_log_dir() const { return app_data_dir() / "logs"; }
    std::filesystem::path data_file() const { return app_data_dir() / "macros.json"; }
    std::filesystem::path data_backup_file() const { return app_data_dir() / "macros.backup.json"; }
    std::filesystem::path app_settings_file() const { return app_data_dir() / "settings.json"; }
    // Options for administrators and tests that the settings dialog does not show.
    std::filesystem::path advanced_options_file() const { return app_data_dir() / "advanced.json"; }
    std::filesystem::path resource_folder() const
    {
        return resource_dir.empty() ? app_root : resource_dir;
    }
    std::filesystem::path working_folder() const;
};

} // namespace qs::model
