#pragma once

#include "model/action_model.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qs::ui {

// The text the editor puts on the clipboard for copied actions, and the reading of clipboard
// text (ours or pasted from anywhere) back into actions.
class ActionClipboardCodec {
public:
    // The custom clipboard format; the same text also goes on the clipboard as plain text.
    static constexpr const char* ACTION_CLIPBOARD_MIME = "application/x-quillstream-actions";
    // Clipboard text longer than this is not read at all. A thousand-action copy is about
    // 150 KB; anything past a mebibyte is not a copy of ours.
    static constexpr std::size_t PASTE_SIZE_LIMIT = 1024 * 1024;

    // {"app": "Quillstream PRO", "type": "actions", "version": 1, "actions": [...]} with the
    // separators ", " and ": " and non-ASCII characters as they are.
    static std::string encode(const std::vector<model::ActionModel>& actions);

    enum class Status {
        ok,          // `actions` holds every readable element (possibly none)
        too_large,   // over PASTE_SIZE_LIMIT; not read
        unreadable,  // not UTF-8, not JSON, or not an object with an "actions" array
        not_storable // an action nests deeper than the macro file can hold; nothing taken
    };
    struct Decoded {
        Status status = Status::unreadable;
        std::vector<model::ActionModel> actions;
        int skipped = 0; // elements left out because they cannot be read as actions
        std::string reason;
    };
    // Reads clipboard text. Only "action_type", "key", "ms", "x", "y", "button", "wheel" and
    // "coord_meta" of each element count; an element without an action type, or with a member
    // the action record cannot hold, is skipped. An action whose coordinate note nests so deep
    // that a macro file holding it would be refused at the next start refuses the whole paste:
    // skipping it quietly would paste a different list than the one copied.
    static Decoded decode(std::string_view text);
};

} // namespace qs::ui
