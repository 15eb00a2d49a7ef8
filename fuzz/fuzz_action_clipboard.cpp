// Clipboard text as the editor's paste reads it: anything another program puts there. Whatever
// the decoder takes must come back the same through the editor's own copy, and must be a macro
// the store writes and reads back unchanged: a paste may never lead to a file the next start
// refuses.

#include "model/json_reader.h"
#include "model/macro_store.h"
#include "ui/action_clipboard_codec.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using qs::ui::ActionClipboardCodec;
    using namespace qs::model;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = ActionClipboardCodec::decode(text);
    if (decoded.status != ActionClipboardCodec::Status::ok) {
        if (!decoded.actions.empty() || decoded.reason.empty()) {
            __builtin_trap(); // a refusal takes nothing and says why
        }
        return 0;
    }
    if (decoded.actions.empty()) {
        return 0;
    }

    // Copy and paste again: the same actions.
    const auto again = ActionClipboardCodec::decode(ActionClipboardCodec::encode(decoded.actions));
    if (again.status != ActionClipboardCodec::Status::ok || again.skipped != 0 ||
        again.actions != decoded.actions) {
        __builtin_trap();
    }

    // The pasted actions as a macro of the library: storable, and read back as they were.
    MacroModel macro;
    macro.id = "fuzz";
    macro.name = "fuzz";
    macro.on_press = decoded.actions;
    std::vector<MacroModel> macros{macro};
    const auto raw = MacroStore::app_data_to_raw(macros, MacroStore::default_profiles(),
                                                 std::string(DEFAULT_PROFILE_ID));
    if (!MacroStore::storable_problem(raw).empty()) {
        __builtin_trap(); // a clipboard's worth of actions always fits
    }
    const std::string file = MacroStore::to_file_text(raw);
    std::string error;
    const auto parsed = parse_json_bounded(file, &error);
    if (!parsed) {
        __builtin_trap(); // the file written would be refused at the next start
    }
    const AppData loaded = MacroStore::raw_to_app_data(parsed);
    if (!loaded.warnings.empty() || loaded.macros.size() != 1 ||
        loaded.macros[0].on_press != decoded.actions) {
        __builtin_trap();
    }
    // The size the paste check counts is the size the steps take in that file.
    std::vector<MacroModel> empty_track{macro};
    empty_track[0].on_press = {decoded.actions.front()};
    const std::string base = MacroStore::to_file_text(MacroStore::app_data_to_raw(
        empty_track, MacroStore::default_profiles(), std::string(DEFAULT_PROFILE_ID)));
    const std::vector<ActionModel> rest(decoded.actions.begin() + 1, decoded.actions.end());
    if (file.size() != base.size() + MacroStore::stored_track_bytes(rest)) {
        __builtin_trap();
    }
    return 0;
}
