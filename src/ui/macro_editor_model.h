#pragma once

#include "model/macro_model.h"

#include <array>
#include <compare>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qs::ui {

// The four action lists the editor keeps. `single` is the one track of every type but
// "sequence"; a sequence shows press, hold and release.
enum class TrackKey { single = 0, press = 1, hold = 2, release = 3 };

inline constexpr int TRACK_COUNT = 4;

// "single", "press", "hold", "release".
std::string_view track_key_name(TrackKey track);

// A node: one action on a track, named by its track and its index in that track's list. An
// index goes stale when the list changes, so every stored pair is checked before use.
struct NodeRef {
    TrackKey track = TrackKey::single;
    int index = 0;
    auto operator<=>(const NodeRef&) const = default;
};

// The editable copy of a macro: everything the canvas changes, and nothing else, so that two
// states compare equal exactly when the editor shows the same macro (the undo history keeps
// whole states).
struct MacroEditorState {
    std::string name;
    model::MacroType type = model::MacroType::once;
    bool standard_delay_enabled = false;
    int standard_delay_ms = 50;
    std::string trigger_modifier;
    bool mouse_jiggle_enabled = false;
    int mouse_jiggle_interval_ms = model::MOUSE_JIGGLE_INTERVAL_MS;
    std::string description;
    std::array<std::vector<model::ActionModel>, TRACK_COUNT> tracks;

    std::vector<model::ActionModel>& track(TrackKey key)
    {
        return tracks[static_cast<std::size_t>(key)];
    }
    const std::vector<model::ActionModel>& track(TrackKey key) const
    {
        return tracks[static_cast<std::size_t>(key)];
    }
    // The pair names an action in its track.
    bool valid(const NodeRef& node) const
    {
        const auto& list = track(node.track);
        return node.index >= 0 && node.index < static_cast<int>(list.size());
    }
    const model::ActionModel* action(const NodeRef& node) const
    {
        return valid(node) ? &track(node.track)[static_cast<std::size_t>(node.index)] : nullptr;
    }
    model::ActionModel* action(const NodeRef& node)
    {
        return valid(node) ? &track(node.track)[static_cast<std::size_t>(node.index)] : nullptr;
    }

    bool operator==(const MacroEditorState&) const = default;
};

// The macro types the editor offers, in button order, with their button labels.
struct TypeDef {
    model::MacroType type;
    const char* label;
};
inline constexpr std::array<TypeDef, 4> TYPE_DEFS{{
    {model::MacroType::once, "1회"},
    {model::MacroType::repeat, "반복"},
    {model::MacroType::toggle, "토글"},
    {model::MacroType::sequence, "시퀀스"},
}};

inline constexpr std::string_view DEFAULT_EDITOR_NAME = "새 매크로";

// The editor's data: the macro handed in (kept unchanged) and the working copy.
class MacroEditorModel {
public:
    explicit MacroEditorModel(model::MacroModel macro);

    const model::MacroModel& source() const { return macro_; }
    MacroEditorState& state() { return state_; }
    const MacroEditorState& state() const { return state_; }

    // Loads every field and track from the source again. At creation an empty `while_held` of a
    // repeat or toggle macro is replaced by `on_press` for the single track; a reset does not.
    void load(bool at_creation);

    // (track, label) shown for the current type, top to bottom.
    std::vector<std::pair<TrackKey, const char*>> visible_tracks() const;
    bool track_visible(TrackKey track) const;
    // Position of a track among the visible ones, or TRACK_COUNT when not visible.
    int visible_position(TrackKey track) const;

    // "" when every key and mouse button pressed on the shown tracks is released again, in the
    // walk order; otherwise the first problem as a message for the user.
    std::string validate_balanced_inputs() const;

    // The macro as edited: a new record built from the working copy and the source.
    model::MacroModel result() const;

    // Removes the named actions (stale pairs skipped) and answers them in the given order; each
    // track loses its entries from the highest index down.
    std::vector<model::ActionModel> take(const std::vector<NodeRef>& nodes);
    // Inserts copies at `index` (clamped to the track) and answers the inserted pairs.
    std::vector<NodeRef> insert(TrackKey track, int index,
                                const std::vector<model::ActionModel>& actions);

    // The label a key node shows ("Space", "PgUp", "Num 5", "A", "F12").
    static std::string key_display_label(std::string_view key_name);

private:
    model::MacroModel macro_;
    MacroEditorState state_;
};

} // namespace qs::ui
