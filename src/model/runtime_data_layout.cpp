#include "model/runtime_data_layout.h"

#include "model/atomic_file.h"
#include "model/macro_store.h"

#include <optional>
#include <system_error>

namespace qs::model {

namespace fs = std::filesystem;

namespace {

// Normalised absolute form; case-folded so that one file named two ways counts once on Windows.
std::string comparable(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    std::string text = path_to_utf8((ec ? path : absolute).lexically_normal());
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The newest readable candidate for `destination` among `candidates`, when it does not exist yet.
std::optional<fs::path> newest_candidate(const fs::path& destination,
                                         const std::vector<fs::path>& candidates)
{
    std::error_code ec;
    std::vector<std::string> seen{comparable(destination)};
    std::optional<fs::path> newest;
    fs::file_time_type newest_time{};
    for (const auto& candidate : candidates) {
        fs::path absolute = fs::absolute(candidate, ec);
        if (ec) {
            continue;
        }
        const std::string key = comparable(absolute);
        bool repeated = false;
        for (const auto& s : seen) {
            repeated = repeated || s == key;
        }
        if (repeated) {
            continue;
        }
        seen.push_back(key);
        if (!fs::is_regular_file(absolute, ec) ||
            !MacroStore::read_app_data_file(absolute).has_value()) {
            continue;
        }
        const auto modified = fs::last_write_time(absolute, ec);
        if (ec) {
            continue;
        }
        // Strictly newer: of two equally old files the one listed first wins.
        if (!newest || modified > newest_time) {
            newest = absolute;
            newest_time = modified;
        }
    }
    return newest;
}

void copy_in(const fs::path& source, const fs::path& destination, std::vector<std::string>* notes)
{
    std::string why;
    if (!AtomicFile::copy(source, destination, &why) && notes != nullptr) {
        notes->push_back("could not bring over '" + path_to_utf8(source) + "': " + why);
    }
}

// A file of that name left by an older version in the application root or the working folder.
void migrate(const AppPaths& paths, const char* name, const fs::path& destination,
             std::vector<std::string>* notes)
{
    std::error_code ec;
    if (fs::exists(destination, ec)) {
        return;
    }
    if (const auto newest =
            newest_candidate(destination, {paths.app_root / name, paths.working_folder() / name})) {
        copy_in(*newest, destination, notes);
    }
}

} // namespace

bool ensure_runtime_data_layout(const AppPaths& paths, std::string* error,
                                std::vector<std::string>* notes)
{
    std::error_code ec;
    fs::create_directories(paths.app_log_dir(), ec);
    if (ec || !fs::is_directory(paths.app_log_dir())) {
        if (error != nullptr) {
            *error = "cannot create '" + path_to_utf8(paths.app_log_dir()) +
                     "': " + (ec ? ec.message() : std::string("not a folder"));
        }
        return false;
    }
    // The user's own files first: a backup of theirs, or a file an older version left behind,
    // always wins over the shipped defaults, however old it is.
    migrate(paths, "macros.backup.json", paths.data_backup_file(), notes);
    migrate(paths, "macros.json", paths.data_file(), notes);
    if (fs::exists(paths.data_file(), ec) ||
        MacroStore::read_app_data_file(paths.data_backup_file()).has_value()) {
        return true; // the loader restores a missing macro file from the backup
    }
    if (const auto defaults = newest_candidate(
            paths.data_file(), {paths.resource_folder() / "defaults" / "macros.json"})) {
        copy_in(*defaults, paths.data_file(), notes);
    }
    return true;
}

} // namespace qs::model
