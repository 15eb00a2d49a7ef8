#include "ui/macro_editor_undo_stack.h"

#include <utility>
#include <vector>

namespace qs::ui {

namespace {

using Json = nlohmann::ordered_json;

std::size_t string_bytes(const std::string& text)
{
    return sizeof(std::string) + text.capacity();
}

// What a parsed value holds beyond its own node: walked without recursion, as a note may nest
// as deep as the clipboard lets it.
std::size_t json_heap_bytes(const Json& root)
{
    std::size_t total = 0;
    std::vector<const Json*> pending{&root};
    while (!pending.empty()) {
        const Json* node = pending.back();
        pending.pop_back();
        switch (node->type()) {
        case Json::value_t::object: {
            const auto& members = node->get_ref<const Json::object_t&>();
            total +=
                sizeof(Json::object_t) + members.capacity() * sizeof(Json::object_t::value_type);
            for (const auto& [key, value] : members) {
                total += key.capacity();
                pending.push_back(&value);
            }
            break;
        }
        case Json::value_t::array: {
            const auto& elements = node->get_ref<const Json::array_t&>();
            total += sizeof(Json::array_t) + elements.capacity() * sizeof(Json);
            for (const auto& element : elements) {
                pending.push_back(&element);
            }
            break;
        }
        case Json::value_t::string:
            total += string_bytes(node->get_ref<const std::string&>());
            break;
        case Json::value_t::binary:
            total += sizeof(Json::binary_t) + node->get_binary().capacity();
            break;
        default:
            break;
        }
    }
    return total;
}

} // namespace

std::size_t MacroEditorUndoStack::state_bytes(const MacroEditorState& state)
{
    std::size_t total = sizeof(MacroEditorState) + state.name.capacity() +
                        state.trigger_modifier.capacity() + state.description.capacity();
    for (const auto& track : state.tracks) {
        total += track.capacity() * sizeof(model::ActionModel);
        for (const model::ActionModel& action : track) {
            total += action.key.capacity() + action.button.capacity() +
                     json_heap_bytes(action.coord_meta);
        }
    }
    return total;
}

void MacroEditorUndoStack::push(std::deque<Entry>& to, MacroEditorState state)
{
    const std::size_t bytes = state_bytes(state);
    to.push_back(Entry{std::move(state), bytes});
    bytes_ += bytes;
}

MacroEditorUndoStack::Entry MacroEditorUndoStack::pop(std::deque<Entry>& from)
{
    Entry entry = std::move(from.back());
    from.pop_back();
    bytes_ -= entry.bytes;
    return entry;
}

void MacroEditorUndoStack::trim()
{
    while (undo_.size() > DEPTH) {
        bytes_ -= undo_.front().bytes;
        undo_.pop_front();
    }
    while (bytes_ > byte_budget_ && !undo_.empty()) {
        bytes_ -= undo_.front().bytes;
        undo_.pop_front();
    }
    while (bytes_ > byte_budget_ && !redo_.empty()) {
        bytes_ -= redo_.front().bytes;
        redo_.pop_front();
    }
}

void MacroEditorUndoStack::record(const MacroEditorState& before, const MacroEditorState& after)
{
    if (before == after) {
        return;
    }
    for (const Entry& entry : redo_) {
        bytes_ -= entry.bytes;
    }
    redo_.clear();
    push(undo_, before);
    trim();
}

std::optional<MacroEditorState> MacroEditorUndoStack::undo(const MacroEditorState& current)
{
    if (undo_.empty()) {
        return std::nullopt;
    }
    Entry previous = pop(undo_);
    push(redo_, current);
    trim();
    return std::move(previous.state);
}

std::optional<MacroEditorState> MacroEditorUndoStack::redo(const MacroEditorState& current)
{
    if (redo_.empty()) {
        return std::nullopt;
    }
    Entry next = pop(redo_);
    push(undo_, current);
    trim();
    return std::move(next.state);
}

void MacroEditorUndoStack::clear()
{
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
}

} // namespace qs::ui
