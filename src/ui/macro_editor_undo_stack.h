#pragma once

#include "ui/macro_editor_model.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace qs::ui {

// Undo and redo of the editor: whole editing states before each edit. A state is a few kilobytes
// for a large macro, so keeping whole states keeps every kind of edit (tracks, type, options,
// name) undoable the same way without a command class per edit.
class MacroEditorUndoStack {
public:
    static constexpr std::size_t DEPTH = 200;

    // An edit turned `before` into `after`; nothing is recorded when they are equal. A new edit
    // drops whatever could be redone.
    void record(const MacroEditorState& before, const MacroEditorState& after);

    // The state to show instead of `current`, or nothing when there is nothing to undo/redo.
    std::optional<MacroEditorState> undo(const MacroEditorState& current);
    std::optional<MacroEditorState> redo(const MacroEditorState& current);

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    void clear();

private:
    std::deque<MacroEditorState> undo_;
    std::deque<MacroEditorState> redo_;
};

} // namespace qs::ui
