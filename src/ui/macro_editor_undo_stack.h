#pragma once

#include "ui/macro_editor_model.h"

#include <cstddef>
#include <deque>
#include <optional>

namespace qs::ui {

// Undo and redo of the editor: whole editing states before each edit. Keeping whole states keeps
// every kind of edit (tracks, type, options, name) undoable the same way without a command class
// per edit. A state is a few kilobytes for a hand-made macro, but a paste can make it tens of
// megabytes, so the history is bounded by the bytes its states hold as well as by their number:
// the oldest steps go first.
class MacroEditorUndoStack {
public:
    static constexpr std::size_t DEPTH = 200;
    static constexpr std::size_t BYTE_BUDGET = 64u * 1024u * 1024u;

    explicit MacroEditorUndoStack(std::size_t byte_budget = BYTE_BUDGET) : byte_budget_(byte_budget)
    {}

    // An edit turned `before` into `after`; nothing is recorded when they are equal. A new edit
    // drops whatever could be redone.
    void record(const MacroEditorState& before, const MacroEditorState& after);

    // The state to show instead of `current`, or nothing when there is nothing to undo/redo.
    std::optional<MacroEditorState> undo(const MacroEditorState& current);
    std::optional<MacroEditorState> redo(const MacroEditorState& current);

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    std::size_t undo_count() const { return undo_.size(); }
    std::size_t redo_count() const { return redo_.size(); }
    void clear();

    // The memory the kept states hold, as state_bytes counts it; never above the budget.
    std::size_t accounted_bytes() const { return bytes_; }
    std::size_t byte_budget() const { return byte_budget_; }

    // The heap and inline memory one state holds: its strings, its track vectors and, for each
    // action, its strings and coordinate note. Counts capacities, so it errs on the high side.
    static std::size_t state_bytes(const MacroEditorState& state);

private:
    struct Entry {
        MacroEditorState state;
        std::size_t bytes = 0;
    };
    void push(std::deque<Entry>& to, MacroEditorState state);
    Entry pop(std::deque<Entry>& from);
    // Drops the oldest undo steps, then the farthest redo steps, until the bounds hold.
    void trim();

    std::size_t byte_budget_;
    std::size_t bytes_ = 0;
    std::deque<Entry> undo_;
    std::deque<Entry> redo_;
};

} // namespace qs::ui
