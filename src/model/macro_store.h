#pragma once

#include "model/app_paths.h"
#include "model/json_reader.h"
#include "model/macro_model.h"
#include "model/profile_model.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qs::model {

inline constexpr int DATA_FILE_VERSION = 2;

// Levels of the macro file above one step of a track: the file object, the macro list, the
// macro and its track list. A step (with its coordinate note) may nest only as deep as the rest
// of the load's nesting limit allows, or the file written with it could not be read back.
inline constexpr int ACTION_FILE_DEPTH = 4;
inline constexpr int ACTION_NESTING_LIMIT = JSON_NESTING_LIMIT - ACTION_FILE_DEPTH;

// The macro library, the profiles and the active profile, as read from a file or the board.
struct AppData {
    std::vector<MacroModel> macros;
    std::vector<ProfileModel> profiles;
    std::string active_profile_id;
    // One English line for each thing that could not be taken over as stored: a file that did
    // not parse, an entry left out, a key ignored. Empty when everything was read.
    std::vector<std::string> warnings;
    // Copies kept of a source that was not read in full, so the next save (which writes only
    // what was read) cannot cost the user the rest of it.
    std::vector<std::filesystem::path> preserved_files;
    // Something was not read and no copy of it could be kept: a save now would overwrite the
    // user's file with less than it holds, so the caller should warn before saving.
    bool save_would_lose_data = false;
    // What has_pc_app_data answered before the load (load_app_data only): the PC holds a
    // configuration of the user's, so a board's stored one does not replace it unasked.
    bool pc_config_available = false;
};

// The macro file and its backup. Holds nothing but the paths; the main window owns the loaded
// data and decides when to save. Any thread may call it; writers of one file are serialised.
class MacroStore {
public:
    explicit MacroStore(AppPaths paths);

    const AppPaths& paths() const { return paths_; }

    // Reads the macro file, falling back to the backup (which then replaces the macro file) and
    // finally to the empty store. Never fails: what went wrong is in `warnings`.
    AppData load_app_data() const;

    // Turns parsed content (a version-2 object, a legacy array, or nothing) into records.
    // Entries that cannot become records are left out and described in `warnings`.
    static AppData raw_to_app_data(const std::optional<nlohmann::ordered_json>& raw);

    // The version-2 object. Gives every macro without an id a fresh one, in the caller's records.
    static nlohmann::ordered_json app_data_to_raw(std::vector<MacroModel>& macros,
                                                  const std::vector<ProfileModel>& profiles,
                                                  const std::string& active_profile_id);

    // app_data_to_raw written atomically to the macro file.
    bool save_app_data(std::vector<MacroModel>& macros, const std::vector<ProfileModel>& profiles,
                       const std::string& active_profile_id, std::string* error = nullptr) const;

    // Parsed content of one file (UTF-8, optional byte-order mark), or nothing with the reason.
    static std::optional<nlohmann::ordered_json>
    read_app_data_file(const std::filesystem::path& path, std::string* error = nullptr);

    // Writes `data` in the files' encoding (UTF-8 without BOM, two-space indent, non-ASCII as is,
    // no final newline) through a temporary file and one replacing rename.
    static bool write_json_atomic(const std::filesystem::path& path,
                                  const nlohmann::ordered_json& data, std::string* error = nullptr);

    // The text write_json_atomic puts in a file; throws nlohmann::json::type_error on invalid
    // UTF-8 in a string.
    static std::string to_file_text(const nlohmann::ordered_json& data);

    // Why `data`, written as a data file, could not be read back (it nests deeper or its text
    // is larger than the load takes), or "" when it could. write_json_atomic refuses such data
    // before it writes anything; callers ask first to refuse an edit with a message of their
    // own. Throws as to_file_text does.
    static std::string storable_problem(const nlohmann::ordered_json& data);

    // Bytes `actions` add to the macro file as steps of a track that holds other steps already:
    // the text of each step at its indentation, and the separator before it.
    static std::uintmax_t stored_track_bytes(const std::vector<ActionModel>& actions);

    // The exact size of a macro file that holds `macro` alone (with the built-in profiles): the
    // least any library holding it takes, which an edit checks against the load's size limit.
    // Measures each step on its own, so it needs no text of the whole file. Throws as
    // to_file_text does.
    static std::uintmax_t stored_macro_bytes(const MacroModel& macro);

    // True when the macro file or the backup exists and parses to an object or an array. A macro
    // file that is byte for byte the shipped defaults (resource folder, "defaults/macros.json")
    // does not count: it was copied in at the first start and holds nothing of the user's.
    bool has_pc_app_data() const;

    // The backup file when it exists.
    std::vector<std::filesystem::path> backup_candidate_paths() const;

    // The first backup candidate that parses, or nothing.
    std::optional<nlohmann::ordered_json> load_backup_raw_data() const;

    // Copies the macro file over the backup (content and modification time). True also when
    // there is nothing to copy; false, with the reason, when the copy fails.
    bool backup_existing_data_file(std::string* error = nullptr) const;

    static std::vector<ProfileModel> default_profiles() { return model::default_profiles(); }

private:
    AppData load_app_data_unguarded() const;
    bool holds_shipped_defaults(const std::filesystem::path& path) const;

    // Keeps a copy of `source` in the data folder (unless an identical one is there already).
    // Answers false, and marks `data`, when the copy could not be made.
    bool preserve_copy(const std::filesystem::path& source, AppData& data) const;

    AppPaths paths_;
};

} // namespace qs::model
