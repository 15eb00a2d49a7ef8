// The macro file and the settings file as the program reads them at start: the bytes become
// data/macros.json (and data/settings.json) of a private folder and go through load_app_data,
// has_pc_app_data and load_app_settings. A file read without warnings must survive a save and a
// second load unchanged, as the user's library does.

#include "model/app_settings.h"
#include "model/json_reader.h"
#include "model/macro_store.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const qs::model::MacroStore& store()
{
    static const qs::model::MacroStore s = [] {
        qs::model::AppPaths paths;
        paths.app_root =
            fs::temp_directory_path() / ("qs-fuzz-macro-store-" + std::to_string(::getpid()));
        paths.working_dir = paths.app_root;
        return qs::model::MacroStore(paths);
    }();
    return s;
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string file_text(std::vector<qs::model::MacroModel> macros,
                      const std::vector<qs::model::ProfileModel>& profiles,
                      const std::string& active)
{
    return qs::model::MacroStore::to_file_text(
        qs::model::MacroStore::app_data_to_raw(macros, profiles, active));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qs::model;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto& paths = store().paths();
    std::error_code ec;
    fs::remove_all(paths.app_data_dir(), ec);
    fs::create_directories(paths.app_data_dir(), ec);
    write_file(paths.data_file(), bytes);
    write_file(paths.app_settings_file(), bytes);

    (void)load_app_settings(paths);
    (void)store().has_pc_app_data();
    AppData first = store().load_app_data();
    if (!first.warnings.empty()) {
        return 0;
    }
    std::string saved;
    try {
        saved = file_text(first.macros, first.profiles, first.active_profile_id);
    } catch (const nlohmann::json::exception&) {
        return 0; // text that is not UTF-8: the save refuses it with a message
    }
    std::string error;
    if (!store().save_app_data(first.macros, first.profiles, first.active_profile_id, &error)) {
        __builtin_trap(); // it encoded a moment ago
    }
    const AppData second = store().load_app_data();
    if (!second.warnings.empty() || second.macros != first.macros ||
        second.profiles != first.profiles || second.active_profile_id != first.active_profile_id ||
        file_text(second.macros, second.profiles, second.active_profile_id) != saved) {
        __builtin_trap(); // a saved library did not come back as it was
    }
    return 0;
}
