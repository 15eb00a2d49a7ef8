#include "ui/macro_editor_undo_stack.h"

namespace qs::ui {

void MacroEditorUndoStack::record(const MacroEditorState& before, const MacroEditorState& after)
{
    if (before == after) {
        return;
    }
    undo_.push_back(before);
    if (undo_.size() > DEPTH) {
        undo_.pop_front();
    }
    redo_.clear();
}

std::optional<MacroEditorState> MacroEditorUndoStack::undo(const MacroEditorState& current)
{
    if (undo_.empty()) {
        return std::nullopt;
    }
    MacroEditorState previous = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(current);
    return previous;
}

std::optional<MacroEditorState> MacroEditorUndoStack::redo(const MacroEditorState& current)
{
    if (redo_.empty()) {
        return std::nullopt;
    }
    MacroEditorState next = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(current);
    return next;
}

void MacroEditorUndoStack::clear()
{
    undo_.clear();
    redo_.clear();
}

} // namespace qs::ui
