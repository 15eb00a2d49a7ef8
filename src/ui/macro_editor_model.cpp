/*
 * Holds an editable copy of a macro and turns it back into one that can be stored. load copies
 * macro_ into state_, take and insert edit the tracks in state_, and result builds a new macro
 * from state_ plus a few fields carried over from macro_. The type decides which tracks count: a
 * sequence uses press, hold and release, the other types the single track.
 * validate_balanced_inputs checks those same tracks, but result does not call it, so a caller that
 * wants the check must run it first.
 */
#include "ui/macro_editor_model.h"

#include "model/key_names.h"
#include "model/uuid.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace qs::ui {

namespace {

std::string title_case_word(std::string_view word)
{
    std::string out(word);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto u = static_cast<unsigned char>(out[i]);
        out[i] = static_cast<char>(i == 0 ? std::toupper(u) : std::tolower(u));
    }
    return out;
}

// Every word starts with a capital, the rest in lower case.
std::string title_case(std::string_view text)
{
    std::string out;
    std::size_t start = 0;
    // The <= lets a text that is empty or ends in a space finish with one empty word, so the
    // spaces are copied exactly.
    while (start <= text.size()) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        out += title_case_word(text.substr(start, end - start));
        if (space == std::string_view::npos) {
            break;
        }
        out += ' ';
        start = space + 1;
    }
    return out;
}

std::string upper_ascii(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

std::string_view track_key_name(TrackKey track)
{
    switch (track) {
    case TrackKey::single:
        return "single";
    case TrackKey::press:
        return "press";
    case TrackKey::hold:
        return "hold";
    case TrackKey::release:
        return "release";
    }
    return "single";
}

MacroEditorModel::MacroEditorModel(model::MacroModel macro) : macro_(std::move(macro))
{
    load(true);
}

// Replaces the whole state from macro_, so edits made in state_ since the last load are dropped;
// macro_ itself is left unchanged.
void MacroEditorModel::load(bool at_creation)
{
    MacroEditorState s;
    const model::MacroType type = macro_.macro_type.value();
    s.type = type == model::MacroType::other ? model::MacroType::once : type;
    s.name = macro_.name.empty() ? std::string(DEFAULT_EDITOR_NAME) : macro_.name;
    s.standard_delay_enabled = macro_.standard_delay_enabled;
    s.standard_delay_ms = macro_.standard_delay_ms;
    s.trigger_modifier = model::normalize_trigger_modifier(macro_.trigger_modifier);
    s.mouse_jiggle_enabled = macro_.mouse_jiggle_enabled;
    s.mouse_jiggle_interval_ms = macro_.mouse_jiggle_interval_ms;
    s.description = macro_.description;
    const bool held_type = s.type == model::MacroType::repeat || s.type == model::MacroType::toggle;
    if (held_type) {
        // Repeat and toggle keep their actions in while_held. Only at creation does an empty
        // while_held fall back to on_press; result then writes those actions to while_held, not
        // back to on_press.
        s.track(TrackKey::single) =
            at_creation && macro_.while_held.empty() ? macro_.on_press : macro_.while_held;
    } else {
        s.track(TrackKey::single) = macro_.on_press;
    }
    // Filled for each type, though only a sequence shows them, so the macro's three lists are at
    // hand if state_.type becomes sequence.
    s.track(TrackKey::press) = macro_.on_press;
    s.track(TrackKey::hold) = macro_.while_held;
    s.track(TrackKey::release) = macro_.on_release;
    state_ = std::move(s);
}

std::vector<std::pair<TrackKey, const char*>> MacroEditorModel::visible_tracks() const
{
    if (state_.type == model::MacroType::sequence) {
        return {{TrackKey::press, "누를 때"},
                {TrackKey::hold, "누르고 있을 때"},
                {TrackKey::release, "손을 뗄 때"}};
    }
    return {{TrackKey::single, ""}};
}

bool MacroEditorModel::track_visible(TrackKey track) const
{
    return visible_position(track) < TRACK_COUNT;
}

// TRACK_COUNT doubles as "not visible", which track_visible relies on, so it must stay above the
// largest visible position.
int MacroEditorModel::visible_position(TrackKey track) const
{
    const auto tracks = visible_tracks();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].first == track) {
            return static_cast<int>(i);
        }
    }
    return TRACK_COUNT;
}

// Walks the tracks in order as one stream with a stack per key or button, so a down in press may
// be closed by an up in release. Different inputs may interleave: A down, B down, A up, B up
// passes. Returns a message for the first problem found, or an empty string when balanced.
std::string MacroEditorModel::validate_balanced_inputs() const
{
    std::vector<std::pair<TrackKey, std::string>> walk;
    if (state_.type == model::MacroType::sequence) {
        walk = {{TrackKey::press, "누를 때"},
                {TrackKey::hold, "누르고 있을 때"},
                {TrackKey::release, "손을 뗄 때"}};
    } else {
        walk = {{TrackKey::single, "동작 줄"}};
    }
    // Identity → (label, stack of track names of unmatched downs); first-down order kept.
    std::map<std::string, std::vector<std::string>> stacks;
    std::map<std::string, std::string> labels;
    std::vector<std::string> first_down_order;
    for (const auto& [track, track_name] : walk) {
        for (const model::ActionModel& action : state_.track(track)) {
            const model::ActionType type = action.action_type.value();
            std::string identity;
            std::string label;
            bool down = false;
            if (type == model::ActionType::key_down || type == model::ActionType::key_up) {
                if (action.key.empty()) {
                    continue;
                }
                const std::string key = model::normalize_key(action.key);
                // The prefix keeps a key called "left" apart from the left mouse button.
                identity = "key\x1f" + key;
                label = upper_ascii(key) + " 키";
                down = type == model::ActionType::key_down;
            } else if (type == model::ActionType::mouse_down ||
                       type == model::ActionType::mouse_up) {
                const std::string button = action.button.empty() ? "left" : action.button;
                identity = "mouse\x1f" + button;
                label = "마우스 " + button;
                down = type == model::ActionType::mouse_down;
            } else {
                continue;
            }
            labels.emplace(identity, label);
            auto& stack = stacks[identity];
            if (down) {
                if (std::find(first_down_order.begin(), first_down_order.end(), identity) ==
                    first_down_order.end()) {
                    first_down_order.push_back(identity);
                }
                stack.push_back(track_name);
            } else if (stack.empty()) {
                // An up with nothing open ends the check at once, so this message takes precedence
                // over leftover downs.
                return track_name + "에 " + label + " 뗌만 있어.\n누름과 뗌을 세트로 넣어줘.";
            } else {
                stack.pop_back();
            }
        }
    }
    // Iterating stacks instead would report by sorted identity text. back() names the track of the
    // latest unmatched down: a key pressed in press and again in hold, with no up, reports hold.
    for (const std::string& identity : first_down_order) {
        const auto& stack = stacks[identity];
        if (!stack.empty()) {
            return stack.back() + "에 " + labels[identity] +
                   " 누름만 남아있어.\n반드시 대응되는 뗌 동작을 추가해야 저장할 수 있어.";
        }
    }
    return {};
}

model::MacroModel MacroEditorModel::result() const
{
    model::MacroModel out;
    // Surrounding white space removed, keeping the case of the name.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    // For an all-blank name, first reaches the end while last is the beginning, so first < last
    // fails and the default name is used.
    auto first = std::find_if_not(state_.name.begin(), state_.name.end(), blank);
    auto last = std::find_if_not(state_.name.rbegin(), state_.name.rend(), blank).base();
    const std::string name = first < last ? std::string(first, last) : std::string();
    out.name = name.empty() ? std::string(DEFAULT_EDITOR_NAME) : name;
    out.trigger_key = macro_.trigger_key;
    out.macro_type = state_.type;
    out.standard_delay_enabled = state_.standard_delay_enabled;
    out.standard_delay_ms = state_.standard_delay_ms;
    out.trigger_modifier = state_.trigger_modifier;
    out.mouse_jiggle_enabled = state_.mouse_jiggle_enabled;
    out.mouse_jiggle_interval_ms = model::MOUSE_JIGGLE_INTERVAL_MS;
    out.description = macro_.description;
    // A missing id is filled only in the returned macro; macro_ keeps its empty one, so another
    // call asks for another id.
    out.id = macro_.id.empty() ? model::new_uuid4() : macro_.id;
    // Lists not assigned in the chosen case keep the MacroModel defaults: for repeat and toggle,
    // the press, hold and release tracks in state_ do not reach the result.
    switch (state_.type) {
    case model::MacroType::sequence:
        out.on_press = state_.track(TrackKey::press);
        out.while_held = state_.track(TrackKey::hold);
        out.on_release = state_.track(TrackKey::release);
        break;
    case model::MacroType::repeat:
    case model::MacroType::toggle:
        out.while_held = state_.track(TrackKey::single);
        break;
    default:
        out.on_press = state_.track(TrackKey::single);
        break;
    }
    return out;
}

// Copies the valid nodes before erasing, since erasing shifts indexes. The copies follow the order
// of nodes, not list order, and repeated or invalid refs are skipped: indexes 3, 1, 3 of one track
// return actions 3 and 1, then erase 3 before 1.
std::vector<model::ActionModel> MacroEditorModel::take(const std::vector<NodeRef>& nodes)
{
    std::vector<model::ActionModel> taken;
    std::set<NodeRef> seen;
    for (const NodeRef& node : nodes) {
        if (state_.valid(node) && seen.insert(node).second) {
            taken.push_back(*state_.action(node));
        }
    }
    // Highest index first, so the indexes still to remove stay valid.
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
        auto& list = state_.track(it->track);
        list.erase(list.begin() + it->index);
    }
    return taken;
}

// index refers to the list as it is now, so after take it must already allow for removed nodes.
// Out of range values are clamped: -1 inserts at the front, 9 in a list of 4 at the end. actions
// must not be the list being changed, and refs held from before at or after index no longer name
// the same nodes.
std::vector<NodeRef> MacroEditorModel::insert(TrackKey track, int index,
                                              const std::vector<model::ActionModel>& actions)
{
    auto& list = state_.track(track);
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, actions.begin(), actions.end());
    std::vector<NodeRef> inserted;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        inserted.push_back({track, index + static_cast<int>(i)});
    }
    return inserted;
}

std::string MacroEditorModel::key_display_label(std::string_view key_name)
{
    static const std::map<std::string, std::string, std::less<>> LABELS{
        {"space", "Space"},
        {"enter", "Enter"},
        {"num enter", "Num Enter"},
        {"backspace", "Backspace"},
        {"caps lock", "Caps"},
        {"shift", "Shift"},
        {"ctrl", "Ctrl"},
        {"alt", "Alt"},
        {"win", "Win"},
        {"menu", "Menu"},
        {"tab", "Tab"},
        {"esc", "Esc"},
        {"delete", "Delete"},
        {"insert", "Insert"},
        {"home", "Home"},
        {"end", "End"},
        {"page up", "PgUp"},
        {"page down", "PgDn"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"print screen", "PrtSc"},
        {"scroll lock", "ScrLk"},
        {"pause", "Pause"},
    };
    const std::string key = model::normalize_key(key_name);
    // The table is asked first so that "caps lock" gives "Caps" and not the title-cased "Caps
    // Lock".
    if (const auto it = LABELS.find(key); it != LABELS.end()) {
        return it->second;
    }
    if (key.starts_with("num ")) {
        return "Num " + title_case(std::string_view(key).substr(4));
    }
    if (key.size() == 1) {
        return upper_ascii(key);
    }
    return title_case(key);
}

} // namespace qs::ui
