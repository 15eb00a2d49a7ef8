/*
 * Loads, converts and saves the macro file and its backup. A load reads bytes under a size and a
 * nesting limit, parses them and turns the result into records, going to the backup when the macro
 * file is missing or cannot be read. A save goes the other way, from records to one JSON object to
 * text, and refuses what a load would refuse. Warnings also steer the load: if converting the
 * content produced one, a copy of the source is kept, because the next save writes just the
 * records.
 */
#include "model/macro_store.h"

#include "model/atomic_file.h"
#include "model/json_fields.h"
#include "model/json_reader.h"
#include "model/kept_copy.h"
#include "model/uuid.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace qs::model {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Cut off by read_app_data_file before parsing, as it is not part of the JSON.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Name of the copy kept of a macro file that was not read in full.
constexpr std::string_view PRESERVED_STEM = "macros.unreadable";

// Takes the raw JSON, since a rejected entry has no record to take a name from. Positions count
// from one: index 0 with the name Jump gives: macro 1 "Jump". Without a string name the number
// stands alone.
std::string macro_label(const ordered_json& entry, std::size_t index)
{
    std::string label = "macro " + std::to_string(index + 1);
    if (entry.is_object()) {
        const auto name = entry.find("name");
        if (name != entry.end() && name->is_string()) {
            label += " \"" + name->get<std::string>() + "\"";
        }
    }
    return label;
}

// Same form as macro_label: index 2 without a string name gives "profile 3".
std::string profile_label(const ordered_json& entry, std::size_t index)
{
    std::string label = "profile " + std::to_string(index + 1);
    if (entry.is_object()) {
        const auto name = entry.find("name");
        if (name != entry.end() && name->is_string()) {
            label += " \"" + name->get<std::string>() + "\"";
        }
    }
    return label;
}

// Appends the entries that convert, in file order, and turns each rejected one into a warning, so
// one bad entry does not cost the user the others.
void read_macros(const ordered_json& list, bool clear_trigger_keys, AppData& data)
{
    data.macros.reserve(list.size());
    std::size_t index = 0;
    for (const auto& entry : list) {
        std::string reason;
        std::vector<std::string> ignored;
        auto macro = MacroModel::from_dict(entry, &reason, &ignored);
        if (!macro) {
            data.warnings.push_back(macro_label(entry, index) + " left out: " + reason);
        } else {
            for (const auto& key : ignored) {
                data.warnings.push_back(macro_label(entry, index) + ": unknown key \"" + key +
                                        "\" ignored");
            }
            if (clear_trigger_keys) {
                macro->trigger_key.clear();
            }
            data.macros.push_back(std::move(*macro));
        }
        // Rejected entries count too, so a warning names the position in the file and not the one
        // in data.macros. If the second of three is rejected, the third is still "macro 3"
        // although it lands at data.macros[1].
        ++index;
    }
}

// A profile can load and still lose details; each of those becomes a warning, which in turn makes
// load_app_data_unguarded keep a copy of the file.
void read_profiles(const ordered_json& list, AppData& data)
{
    std::size_t index = 0;
    for (const auto& entry : list) {
        std::string reason;
        std::vector<std::string> dropped;
        auto profile = ProfileModel::from_dict(entry, &reason, &dropped);
        if (!profile) {
            data.warnings.push_back(profile_label(entry, index) + " left out: " + reason);
        } else {
            for (const auto& what : dropped) {
                data.warnings.push_back(profile_label(entry, index) + ": " + what + " dropped");
            }
            data.profiles.push_back(std::move(*profile));
        }
        ++index;
    }
    // A program linked to two profiles could switch to either: the first keeps it.
    drop_repeated_apps(data.profiles, &data.warnings);
}

// False for an empty list, so callers make sure there is a profile before they fall back on
// front().
bool names_profile(const std::vector<ProfileModel>& profiles, const std::string& id)
{
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const ProfileModel& p) { return p.id == id; });
}

// Profile and active id belong together here: the id set is the one default_profiles gives its
// profile.
AppData empty_store()
{
    AppData data;
    data.profiles = default_profiles();
    data.active_profile_id = std::string(DEFAULT_PROFILE_ID);
    return data;
}

// Text form of a path for telling whether two paths name one file: made absolute and normalised,
// so "a/../b" and "b" match. Links are not resolved, and if no absolute form can be had the path
// is used as given.
std::string path_key(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return path_to_utf8((ec ? path : absolute).lexically_normal());
}

} // namespace

MacroStore::MacroStore(AppPaths paths) : paths_(std::move(paths)) {}

// The shape of the content decides how it is read. Nothing and null give the empty store without a
// warning, so the load does not take them for a partly read source. Whatever comes in, the result
// has at least one profile and an active id that names one of them.
AppData MacroStore::raw_to_app_data(const std::optional<ordered_json>& raw)
{
    if (!raw || raw->is_null()) {
        return empty_store();
    }
    if (json_nested_deeper_than(*raw)) {
        // Read files are bounded already; this guards content that arrives parsed.
        AppData data = empty_store();
        data.warnings.push_back("content nested more than " + std::to_string(JSON_NESTING_LIMIT) +
                                " levels deep; nothing read");
        return data;
    }
    if (raw->is_array()) {
        // The single-list form from before profiles: its macros arrive unbound.
        AppData data = empty_store();
        read_macros(*raw, true, data);
        return data;
    }
    if (!raw->is_object()) {
        AppData data = empty_store();
        data.warnings.push_back("content is " + describe_json_value(*raw) +
                                ", neither an object nor a list; nothing read");
        return data;
    }

    AppData data;
    // An unknown key matters beyond its message: app_data_to_raw writes these four keys and no
    // others, so the next save would drop it. The warning is what makes the load keep a copy
    // first.
    for (const auto& item : raw->items()) {
        const auto& key = item.key();
        if (key != "version" && key != "active_profile_id" && key != "profiles" &&
            key != "macros") {
            data.warnings.push_back("unknown key \"" + key + "\" ignored");
        }
    }
    if (const auto macros = raw->find("macros"); macros != raw->end() && !macros->is_null()) {
        if (macros->is_array()) {
            read_macros(*macros, false, data);
        } else {
            data.warnings.push_back("\"macros\" is " + describe_json_value(*macros) +
                                    ", not a list; no macros read");
        }
    }
    if (const auto profiles = raw->find("profiles");
        profiles != raw->end() && !profiles->is_null()) {
        if (profiles->is_array()) {
            read_profiles(*profiles, data);
        } else {
            data.warnings.push_back("\"profiles\" is " + describe_json_value(*profiles) +
                                    ", not a list; no profiles read");
        }
    }
    // Covers a list that is missing, null or of the wrong type as well as one whose entries were
    // all rejected. The front() below depends on it.
    if (data.profiles.empty()) {
        data.profiles = default_profiles();
    }
    if (const auto active = raw->find("active_profile_id");
        active != raw->end() && active->is_string()) {
        data.active_profile_id = active->get<std::string>();
    }
    // The stored id can name a profile whose entry was just rejected. The first profile then
    // becomes active, without a warning.
    if (data.active_profile_id.empty() || !names_profile(data.profiles, data.active_profile_id)) {
        data.active_profile_id = data.profiles.front().id;
    }
    return data;
}

// Keys are set in the order they appear in the file, which ordered_json keeps. The object holds at
// least one profile and an active id that names one, as raw_to_app_data also guarantees.
ordered_json MacroStore::app_data_to_raw(std::vector<MacroModel>& macros,
                                         const std::vector<ProfileModel>& profiles,
                                         const std::string& active_profile_id)
{
    // Filled in the caller's records and not just in the output, so that the next save writes the
    // same ids again instead of new ones.
    for (auto& macro : macros) {
        if (macro.id.empty()) {
            macro.id = new_uuid4();
        }
    }
    const std::vector<ProfileModel> fallback =
        profiles.empty() ? default_profiles() : std::vector<ProfileModel>{};
    // Both branches are const lvalues, so the reference binds to one of the two vectors without a
    // copy. That is why fallback is a named local: it has to live until the end of the function.
    const auto& written = profiles.empty() ? fallback : profiles;
    std::string active = profiles.empty() ? std::string(DEFAULT_PROFILE_ID) : active_profile_id;
    if (!names_profile(written, active)) {
        active = written.front().id;
    }

    ordered_json out = ordered_json::object();
    out["version"] = DATA_FILE_VERSION;
    out["active_profile_id"] = active;
    ordered_json profile_list = ordered_json::array();
    for (const auto& profile : written) {
        profile_list.push_back(profile.to_dict());
    }
    out["profiles"] = std::move(profile_list);
    ordered_json macro_list = ordered_json::array();
    for (const auto& macro : macros) {
        macro_list.push_back(macro.to_dict());
    }
    out["macros"] = std::move(macro_list);
    return out;
}

// The conversion runs before the write, so ids given to macros stay in the caller's records even
// when the write fails.
bool MacroStore::save_app_data(std::vector<MacroModel>& macros,
                               const std::vector<ProfileModel>& profiles,
                               const std::string& active_profile_id, std::string* error) const
{
    return write_json_atomic(paths_.data_file(),
                             app_data_to_raw(macros, profiles, active_profile_id), error);
}

// Any valid JSON counts as success, a bare null or number included; callers that need an object or
// an array test for it themselves.
std::optional<ordered_json> MacroStore::read_app_data_file(const fs::path& path, std::string* error)
{
    const auto fail = [&](std::string why) -> std::optional<ordered_json> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    try {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        // Checked before the read, so an oversized file never gets into memory. A file of exactly
        // the limit passes, as it does in write_json_atomic. If the size cannot be found out, the
        // read is tried anyway.
        if (!ec && size > JSON_FILE_SIZE_LIMIT) {
            return fail("'" + path_to_utf8(path) + "' is " + std::to_string(size) +
                        " bytes, more than the " + std::to_string(JSON_FILE_SIZE_LIMIT >> 20) +
                        " MiB a data file may have; it is left as it is");
        }
        auto text = AtomicFile::read(path, error);
        if (!text) {
            return std::nullopt;
        }
        // A view into *text: dropping the mark moves its start by three bytes and copies nothing,
        // so text has to outlive the parse.
        std::string_view body(*text);
        if (body.starts_with(UTF8_BOM)) {
            body.remove_prefix(UTF8_BOM.size());
        }
        std::string why;
        auto parsed = parse_json_bounded(body, &why);
        if (!parsed) {
            return fail("'" + path_to_utf8(path) + "' is not valid JSON: " + why);
        }
        return parsed;
    } catch (const std::bad_alloc&) {
        // This handler must stay ahead of the general one, which would catch bad_alloc too.
        return fail("'" + path_to_utf8(path) + "' is too large to read into memory");
    } catch (const std::exception& e) {
        return fail("cannot read '" + path_to_utf8(path) + "': " + e.what());
    }
}

// Strict handling makes invalid UTF-8 throw instead of altering the user's text; write_json_atomic
// turns that into an error message. The indent of two is also built into the sums of
// stored_track_bytes and stored_macro_bytes, so they must change together.
std::string MacroStore::to_file_text(const ordered_json& data)
{
    return data.dump(2, ' ', false, ordered_json::error_handler_t::strict);
}

namespace {

std::string too_deep_text()
{
    return "it nests more than " + std::to_string(JSON_NESTING_LIMIT) + " levels deep";
}

// Shifting right by 20 divides by 1048576, which turns bytes into MiB: 3145728 >> 20 is 3.
std::string too_large_text(std::uintmax_t size)
{
    return "it would take " + std::to_string(size) + " bytes, more than the " +
           std::to_string(JSON_FILE_SIZE_LIMIT >> 20) + " MiB (" +
           std::to_string(JSON_FILE_SIZE_LIMIT) + " bytes) a data file may have";
}

} // namespace

// Applies the same two limits as write_json_atomic, so a change to one belongs in the other. The
// whole text is built just to be measured.
std::string MacroStore::storable_problem(const ordered_json& data)
{
    // Before any text exists: writing a value walks it by recursion.
    if (json_nested_deeper_than(data)) {
        return too_deep_text();
    }
    const std::string text = to_file_text(data);
    return text.size() > JSON_FILE_SIZE_LIMIT ? too_large_text(text.size()) : std::string();
}

// Formats each step alone, starting at column zero, and adds by arithmetic what its place in the
// file costs. JSON escapes line feeds inside strings, so the ones counted are all layout.
std::uintmax_t MacroStore::stored_track_bytes(const std::vector<ActionModel>& actions)
{
    // A step is written at the indentation of a track's elements; every line of it carries that
    // indentation, and ",\n" separates it from the step before.
    constexpr std::uintmax_t STEP_INDENT = 2 * ACTION_FILE_DEPTH;
    std::uintmax_t total = 0;
    for (const ActionModel& action : actions) {
        const std::string text = to_file_text(action.to_dict());
        const auto lines = static_cast<std::uintmax_t>(std::count(text.begin(), text.end(), '\n'));
        // With ACTION_FILE_DEPTH at 4 the indentation is 8. A step with two number members, {"a":
        // 1, "b": 2}, is 22 bytes on four lines when formatted, so it adds 22 + 4 * 8 + 2 = 56.
        total += text.size() + (lines + 1) * STEP_INDENT + 2;
    }
    return total;
}

// Measures the file once with the three tracks emptied, then adds the steps of each track.
// TRACK_OPENING comes to 1 + 1 + 6 - 2 = 6, so a track whose one step counts 56 adds 62: a line
// feed, 54 bytes of indented step, a line feed and six spaces before the bracket.
std::uintmax_t MacroStore::stored_macro_bytes(const MacroModel& macro)
{
    // A track's steps open the empty "[]" onto lines of their own: the first step brings a line
    // feed before it, and the closing bracket a line feed and the macro members' indentation,
    // where the separator counted for it is not there.
    constexpr std::uintmax_t TRACK_OPENING = 1 + 1 + 2 * (ACTION_FILE_DEPTH - 1) - 2;
    // Works on a copy because app_data_to_raw writes an id into a macro that has none, and the
    // caller's macro must stay as it is.
    MacroModel bare = macro;
    bare.on_press.clear();
    bare.while_held.clear();
    bare.on_release.clear();
    std::vector<MacroModel> alone{std::move(bare)};
    std::uintmax_t total =
        to_file_text(app_data_to_raw(alone, default_profiles(), std::string(DEFAULT_PROFILE_ID)))
            .size();
    // The "[]" of an empty track is in the measured text already, so such a track adds nothing.
    for (const auto* track : {&macro.on_press, &macro.while_held, &macro.on_release}) {
        if (!track->empty()) {
            total += stored_track_bytes(*track) + TRACK_OPENING;
        }
    }
    return total;
}

// Depth is tested before the text is made and outside the try block, since running out of stack in
// a deep recursion is not an exception that could be caught. The size is known only once the text
// exists, so that test comes last.
bool MacroStore::write_json_atomic(const fs::path& path, const ordered_json& data,
                                   std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // What is written must be read back: a file the load refuses would cost the user all of it
    // at the next start. Such data is refused here, before the old file is touched.
    if (json_nested_deeper_than(data)) {
        return fail("not written to '" + path_to_utf8(path) + "': " + too_deep_text() +
                    ", and the file could not be read back");
    }
    std::string text;
    try {
        text = to_file_text(data);
    } catch (const std::exception& e) {
        return fail("cannot encode data for '" + path_to_utf8(path) + "': " + e.what());
    }
    if (text.size() > JSON_FILE_SIZE_LIMIT) {
        return fail("not written to '" + path_to_utf8(path) + "': " + too_large_text(text.size()) +
                    ", and the file could not be read back");
    }
    return AtomicFile::write(path, text, error);
}

// Looks at the macro file first and then at the backup; one that parses to an object or an array
// settles it. Only the macro file is compared with the shipped defaults.
bool MacroStore::has_pc_app_data() const
{
    std::vector<std::string> seen;
    for (const auto& path : {paths_.data_file(), paths_.data_backup_file()}) {
        const std::string key = path_key(path);
        // If both paths name one file it is judged once. Otherwise shipped defaults passed over as
        // the macro file could count after all as the backup.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            continue;
        }
        seen.push_back(key);
        if (path == paths_.data_file() && holds_shipped_defaults(path)) {
            continue; // copied in at the first start: not the user's configuration
        }
        const auto raw = read_app_data_file(path);
        if (raw && (raw->is_object() || raw->is_array())) {
            return true;
        }
    }
    return false;
}

// Answers false on any failure, so a file that cannot be compared is treated as the user's own.
// Sizes come first, so contents are read only when they could match.
bool MacroStore::holds_shipped_defaults(const fs::path& path) const
{
    std::error_code ec;
    const fs::path defaults = paths_.resource_folder() / "defaults" / "macros.json";
    // A size that cannot be read comes back as the largest value. One failure therefore shows as a
    // mismatch; if both fail the values are equal, and the test of ec catches that.
    if (!fs::is_regular_file(defaults, ec) ||
        fs::file_size(defaults, ec) != fs::file_size(path, ec) || ec) {
        return false;
    }
    const auto shipped = AtomicFile::read(defaults);
    const auto content = AtomicFile::read(path);
    return shipped && content && *shipped == *content;
}

std::vector<fs::path> MacroStore::backup_candidate_paths() const
{
    std::error_code ec;
    if (fs::is_regular_file(paths_.data_backup_file(), ec)) {
        return {paths_.data_backup_file()};
    }
    return {};
}

// Hands back the parsed content alone: unlike the load, it neither converts it nor restores the
// macro file.
std::optional<ordered_json> MacroStore::load_backup_raw_data() const
{
    for (const auto& candidate : backup_candidate_paths()) {
        if (auto raw = read_app_data_file(candidate)) {
            return raw;
        }
    }
    return std::nullopt;
}

bool MacroStore::backup_existing_data_file(std::string* error) const
{
    std::error_code ec;
    const fs::path data_file = paths_.data_file();
    if (!fs::exists(data_file, ec)) {
        return true;
    }
    const auto size = fs::file_size(data_file, ec);
    // Copying an empty file would replace a backup that may hold macros with nothing.
    if (!ec && size == 0) {
        return true;
    }
    return AtomicFile::copy(data_file, paths_.data_backup_file(), error);
}

// A new copy adds a warning and its path; an identical copy that is already there adds just the
// path, so the same file does not bring the message back at each start. A failure sets
// save_would_lose_data.
bool MacroStore::preserve_copy(const fs::path& source, AppData& data) const
{
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    if (ec || size == 0) {
        return true; // nothing worth keeping
    }
    std::string why;
    if (const auto kept = keep_copy_aside(source, paths_.app_data_dir(), PRESERVED_STEM, &why)) {
        if (kept->made_now) {
            data.warnings.push_back("the file as it was is kept in '" + path_to_utf8(kept->path) +
                                    "'");
        }
        data.preserved_files.push_back(kept->path);
        return true;
    }
    data.warnings.push_back("could not keep a copy of '" + path_to_utf8(source) + "': " + why);
    data.save_would_lose_data = true;
    return false;
}

// Warnings collected before an exception are lost with it, and its own message takes their place.
// The caller still gets a store with a profile and an active id.
AppData MacroStore::load_app_data() const
{
    try {
        return load_app_data_unguarded();
    } catch (const std::exception& e) {
        // Out of memory or worse: start empty, and let the caller know a save would cost the
        // user whatever the files hold.
        AppData data = empty_store();
        data.warnings.push_back(std::string("macros could not be loaded: ") + e.what());
        data.save_would_lose_data = true;
        return data;
    }
}

// Tries the macro file, then the backup, converts what was read, and last keeps a copy if the
// conversion left something out. The variable source names a file with the content of raw, and
// stays empty when nothing was read.
AppData MacroStore::load_app_data_unguarded() const
{
    AppData notes; // warnings and kept copies gathered before the content is read
    // Asked before the restore below can write the macro file, so it describes the PC as the load
    // found it.
    const bool pc_config_available = has_pc_app_data();
    std::optional<ordered_json> raw;
    fs::path source;
    std::error_code ec;

    bool data_file_kept = true;
    const fs::path data_file = paths_.data_file();
    if (fs::exists(data_file, ec)) {
        std::string why;
        raw = read_app_data_file(data_file, &why);
        if (raw) {
            source = data_file;
        } else {
            notes.warnings.push_back("macro file unreadable: " + why);
            // The backup is about to replace it, or the next save will: keep what is there.
            // Without a copy, leave it in place rather than put the backup over it.
            data_file_kept = preserve_copy(data_file, notes);
        }
    }
    if (!raw) {
        for (const auto& candidate : backup_candidate_paths()) {
            raw = read_app_data_file(candidate);
            if (!raw) {
                continue;
            }
            // The reason for the case where no copy is tried: && stops at data_file_kept and this
            // text stays. When the copy is tried, why is handed to it for a reason of its own.
            std::string why = "the unreadable macro file could not be kept";
            if (data_file_kept && AtomicFile::copy(candidate, data_file, &why)) {
                source = data_file;
            } else {
                // The macro file does not hold this content, so a copy kept further down has to
                // come from the backup.
                source = candidate;
                notes.warnings.push_back("could not restore the macro file from the backup: " +
                                         why);
            }
            notes.warnings.push_back("macros loaded from the backup '" + path_to_utf8(candidate) +
                                     "'");
            break;
        }
    }

    AppData data = raw_to_app_data(raw);
    // Must be taken before the notes are merged in. Those concern an unreadable macro file that
    // was dealt with above, and would make a backup that was read in full look partly read.
    const bool partly_read = !data.warnings.empty();
    data.warnings.insert(data.warnings.begin(), notes.warnings.begin(), notes.warnings.end());
    // These assignments have to come before preserve_copy below, which adds to the same fields;
    // done after it, they would wipe out its results.
    data.preserved_files = std::move(notes.preserved_files);
    data.save_would_lose_data = notes.save_would_lose_data;
    data.pc_config_available = pc_config_available;
    if (partly_read && !source.empty()) {
        preserve_copy(source, data);
    }
    return data;
}

} // namespace qs::model
