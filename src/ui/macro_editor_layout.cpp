/*
 * Turns the editor model and a widget size into the rectangles used for painting and hit testing.
 * The main path is compute: it places the header and buttons, counts rows per visible track,
 * clamps the scroll offset, then places nodes, add controls and the optional menu. Wrapping is
 * worked out twice, as a count in estimate_track_rows and as positions in compute, and the two
 * must agree or heights and scroll range drift from the nodes. Fonts and text measurements sit in
 * function-local caches without locking.
 */
#include "ui/macro_editor_layout.h"

#include "model/key_names.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>

namespace qs::ui {

namespace {

constexpr int TRACK_LEFT = 40;
// Must equal TRACK_LEFT + 20, the row start that estimate_track_rows works out for itself;
// otherwise its row count no longer matches where compute wraps.
constexpr int NODE_LEFT = 60;
constexpr int NODE_HEIGHT = 64;
constexpr int SINGLE_TRACK_Y = 340;
constexpr int SEQUENCE_TRACK_Y = 296;
constexpr int PLUS_SIZE = 48;
constexpr int PLUS_CAPTION_ROOM = 90;

bool is_mouse_type(const model::ActionModel& action)
{
    return action.action_type.text().starts_with("mouse");
}

} // namespace

// The pointer refers into tracks, so it lasts only until that vector changes or the layout is
// destroyed.
const TrackHit* EditorLayout::track(TrackKey key) const
{
    for (const TrackHit& t : tracks) {
        if (t.track == key) {
            return &t;
        }
    }
    return nullptr;
}

const NodeHit* EditorLayout::node(const NodeRef& ref) const
{
    for (const NodeHit& n : nodes) {
        if (n.node == ref) {
            return &n;
        }
    }
    return nullptr;
}

QFont MacroEditorLayout::font(double points, int weight, const char* family)
{
    // Painting asks for the same few fonts for every node: keep them (GUI thread only).
    static std::map<std::tuple<int, int, bool>, QFont> fonts;
    // The cache key notes that a family was given but not which one, so callers must keep to a
    // single non-null family. Sizes are keyed in tenths of a point: 10.5 becomes 105.
    const bool segoe = family != nullptr;
    const auto key = std::make_tuple(static_cast<int>(points * 10), weight, segoe);
    const auto it = fonts.find(key);
    if (it != fonts.end()) {
        return it->second;
    }
    QFont f(QString::fromUtf8(segoe ? family : "Malgun Gothic"));
    f.setPointSizeF(points);
    f.setWeight(static_cast<QFont::Weight>(weight));
    fonts.emplace(key, f);
    return f;
}

int MacroEditorLayout::key_node_width(const model::ActionModel& action)
{
    // Every paint lays out every node; a macro uses few distinct keys (GUI thread only).
    static std::unordered_map<std::string, int> widths;
    if (const auto it = widths.find(action.key); it != widths.end()) {
        return it->second;
    }
    static const QFontMetrics metrics(font(13));
    const QString label = QString::fromStdString(MacroEditorModel::key_display_label(action.key));
    int width = metrics.horizontalAdvance(label) + 24;
    if (model::normalize_key(action.key) == "space") {
        width = std::max(width, 68);
    }
    // Runs after the space minimum, so the result lies in 38..118: a label 10 pixels wide gives 34
    // and becomes 38, one of 120 gives 144 and becomes 118.
    width = std::clamp(width, 38, 118);
    if (widths.size() < 4096) {
        widths.emplace(action.key, width);
    }
    return width;
}

int MacroEditorLayout::key_label_points(const QString& label, int cap_width)
{
    static std::map<std::pair<QString, int>, int> sizes;
    const auto key = std::make_pair(label, cap_width);
    if (const auto it = sizes.find(key); it != sizes.end()) {
        return it->second;
    }
    int points = 8;
    for (int candidate = 13; candidate >= 8; --candidate) {
        // Ten pixels of the cap are held back as padding, so a 50 pixel cap accepts text up to 40
        // wide. If no candidate fits, points stays 8.
        if (QFontMetrics(font(candidate)).horizontalAdvance(label) <= cap_width - 10) {
            points = candidate;
            break;
        }
    }
    if (sizes.size() < 4096) {
        sizes.emplace(key, points);
    }
    return points;
}

QSize MacroEditorLayout::node_size(const model::ActionModel& action)
{
    switch (action.action_type.value()) {
    case model::ActionType::delay:
        return {54, NODE_HEIGHT};
    case model::ActionType::mouse_move_abs:
    case model::ActionType::mouse_move_rel:
        return {104, NODE_HEIGHT};
    case model::ActionType::wheel:
        return {46, NODE_HEIGHT};
    default:
        break;
    }
    // The two moves have already returned from the switch, so they keep 104 even if their type
    // text starts with "mouse".
    if (is_mouse_type(action)) {
        return {46, NODE_HEIGHT};
    }
    return {key_node_width(action), NODE_HEIGHT};
}

int MacroEditorLayout::estimate_track_rows(const std::vector<model::ActionModel>& actions, int left,
                                           int max_x)
{
    int rows = 1;
    int x = left + 20;
    for (const model::ActionModel& action : actions) {
        const int width = node_size(action).width();
        // Must mirror the node wrap test in compute, which also has no exception for an empty row:
        // a node too wide for any row still adds one. With max_x 736, a 54 pixel node fits at x
        // 682 and wraps at 683.
        if (x + width > max_x) {
            ++rows;
            x = left + 20;
        }
        x += width + NODE_GAP;
    }
    if (x + PLUS_SIZE + PLUS_CAPTION_ROOM > max_x) {
        ++rows;
    }
    return rows;
}

QRect MacroEditorLayout::track_viewport_rect(QSize size)
{
    const int right = std::max(29, size.width() - 28);
    const int bottom = std::max(259, size.height() - 82);
    return {28, 258, right - 28, bottom - 258};
}

int MacroEditorLayout::track_content_y(const MacroEditorModel& model, TrackKey track, int width)
{
    if (model.state().type != model::MacroType::sequence) {
        return SINGLE_TRACK_Y;
    }
    int y = SEQUENCE_TRACK_Y;
    for (const auto& [key, label] : model.visible_tracks()) {
        if (key == track) {
            return y;
        }
        const int rows = estimate_track_rows(model.state().track(key), TRACK_LEFT, width - 64);
        // 74 is the 54 pixels a track is taller than its rows plus a 20 pixel gap. A one-row first
        // track puts the second at 296 + 76 + 74 = 446.
        y += rows * ROW_HEIGHT + 74;
    }
    return SEQUENCE_TRACK_Y;
}

// Repeats the sums made in compute, so a spacing change has to be made in both. One row in the
// single track gives 340 + 76 + 54 + 26 = 496.
int MacroEditorLayout::content_height(const MacroEditorModel& model, QSize size)
{
    const int max_x = size.width() - 64;
    if (model.state().type == model::MacroType::sequence) {
        int y = SEQUENCE_TRACK_Y;
        for (const auto& [key, label] : model.visible_tracks()) {
            y += estimate_track_rows(model.state().track(key), TRACK_LEFT, max_x) * ROW_HEIGHT + 74;
        }
        return y + 18;
    }
    const int rows = estimate_track_rows(model.state().track(TrackKey::single), TRACK_LEFT, max_x);
    return SINGLE_TRACK_Y + rows * ROW_HEIGHT + 54 + 26;
}

int MacroEditorLayout::max_scroll(const MacroEditorModel& model, QSize size)
{
    const QRect viewport = track_viewport_rect(size);
    // Subtracts the viewport's bottom edge, not its height, because content is measured from the
    // widget's top. At 800 by 600, two single-track rows give 572 - 518 = 54.
    return std::max(0, content_height(model, size) - (viewport.y() + viewport.height()));
}

QRect MacroEditorLayout::delay_value_rect(const QRect& node)
{
    return {node.x() + 4, node.y() + 3, node.width() - 8, 26};
}

QRect MacroEditorLayout::delay_number_hit_rect(const model::ActionModel& action, const QRect& node)
{
    static const QFontMetrics metrics(font(13));
    const int text = metrics.horizontalAdvance(delay_value_text(action.ms)) + 16;
    // The upper bound is itself raised to 24 because std::clamp requires low <= high. A 54 pixel
    // delay node allows 24 to 46.
    const int width = std::clamp(text, 24, std::max(24, node.width() - 8));
    return {node.x() + (node.width() - width) / 2, node.y() + 2, width, 27};
}

QRect MacroEditorLayout::coordinate_value_rect(const QRect& node)
{
    const int middle = node.y() + node.height() / 2;
    return {node.x() + 32, middle - 20, node.width() - 38, 42};
}

QString MacroEditorLayout::delay_value_text(int ms)
{
    if (ms >= 1000) {
        // Rounded to one decimal: 1500 gives "1.5" and 1960 gives "2.0". delay_unit_text must
        // switch at the same 1000, or number and unit would disagree.
        return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1);
    }
    return QString::number(ms);
}

QString MacroEditorLayout::delay_unit_text(int ms)
{
    return ms >= 1000 ? QStringLiteral("초") : QStringLiteral("ms");
}

EditorLayout MacroEditorLayout::compute(const MacroEditorModel& model, QSize size,
                                        int scroll_offset, std::optional<TrackKey> menu_track)
{
    EditorLayout out;
    const int w = size.width();
    const int h = size.height();
    out.size = size;

    // Header.
    out.title = {40, 54, 420, 42};
    // One width per entry of TYPE_DEFS; an entry added there without a width here would get 0. The
    // buttons start at x 40, 106, 178 and 250.
    const std::array<int, TYPE_DEFS.size()> type_widths{58, 64, 64, 82};
    int x = 40;
    for (std::size_t i = 0; i < TYPE_DEFS.size(); ++i) {
        out.type_rects[i] = {x, 144, type_widths[i], 34};
        x += type_widths[i] + 8;
    }
    const int option_left = std::max(520, w - 385);
    const int column = option_left + 22;
    out.option_standard = {column - 4, 62 - 4, 230, 24};
    out.option_jiggle = {column - 4, 100 - 4, 230, 24};
    out.standard_delay_value = {column + 154, 58, 78, 24};
    for (std::size_t i = 0; i < MODIFIER_DEFS.size(); ++i) {
        out.modifier_rects[i] = {column + 70 + static_cast<int>(i) * (58 + 7), 146, 58, 28};
    }
    out.reset = {w / 2 - 205, h - 54, 200, 34};
    out.save = {w / 2 + 10, h - 54, 200, 34};

    // Tracks.
    out.viewport = track_viewport_rect(size);
    const int max_x = w - 64;
    const bool sequence = model.state().type == model::MacroType::sequence;
    std::vector<std::pair<TrackKey, int>> rows; // visible tracks with their row counts
    for (const auto& [key, label] : model.visible_tracks()) {
        rows.emplace_back(key, estimate_track_rows(model.state().track(key), TRACK_LEFT, max_x));
    }
    if (sequence) {
        int y = SEQUENCE_TRACK_Y;
        for (const auto& [key, count] : rows) {
            y += count * ROW_HEIGHT + 74;
        }
        out.content_height = y + 18;
    } else {
        out.content_height = SINGLE_TRACK_Y + rows.front().second * ROW_HEIGHT + 54 + 26;
    }
    out.max_scroll = std::max(0, out.content_height - (out.viewport.y() + out.viewport.height()));
    // Has to come before the tracks are placed, since they subtract this value. An offset left
    // over from longer content is pulled back to the new maximum.
    out.scroll_offset = std::clamp(scroll_offset, 0, out.max_scroll);

    const int right = w - TRACK_LEFT;
    const int limit = right - 24;
    const auto add_track = [&](TrackKey key, const char* label, int y, int height) {
        TrackHit hit;
        hit.track = key;
        hit.label = label;
        hit.y = y;
        hit.height = height;
        // Reaches 32 pixels above the track, where its label sits, and 8 below. Sequence tracks
        // are 20 apart, so neighbouring areas share a 20 pixel strip and a hit test's search order
        // decides who gets it.
        hit.area = {TRACK_LEFT, y - 32, right - TRACK_LEFT, height + 40};
        if (label[0] != '\0') {
            hit.label_rect = {26, y - 32, 230, 34};
        }
        int nx = NODE_LEFT;
        int row_top = y + 8;
        const auto& actions = model.state().track(key);
        for (std::size_t i = 0; i < actions.size(); ++i) {
            const QSize node = node_size(actions[i]);
            if (nx + node.width() > limit) {
                nx = NODE_LEFT;
                row_top += ROW_HEIGHT;
            }
            out.nodes.push_back({{key, static_cast<int>(i)}, {nx, row_top, node.width(), 64}});
            nx += node.width() + NODE_GAP;
        }
        // Same test as at the end of estimate_track_rows. At w 800 the limit is 736, so the
        // control wraps once nx passes 598.
        if (nx + PLUS_SIZE + PLUS_CAPTION_ROOM > limit) {
            nx = NODE_LEFT;
            row_top += ROW_HEIGHT;
        }
        hit.plus = {nx, row_top + 5, PLUS_SIZE, PLUS_SIZE};
        out.tracks.push_back(hit);
    };
    const auto tracks = model.visible_tracks();
    if (sequence) {
        int cy = SEQUENCE_TRACK_Y;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const int count = rows[i].second;
            add_track(tracks[i].first, tracks[i].second, cy - out.scroll_offset,
                      count * ROW_HEIGHT + 54);
            cy += count * ROW_HEIGHT + 74;
        }
    } else {
        const int height = rows.front().second * ROW_HEIGHT + 54;
        // A short single track is stretched to the viewport height less 22, so its hit area takes
        // in the empty space below the nodes. content_height ignores the stretch, so it adds no
        // scrolling.
        add_track(TrackKey::single, "", SINGLE_TRACK_Y - out.scroll_offset,
                  std::max(height, out.viewport.height() - 22));
    }

    // The floating menu beside its track's add control.
    if (menu_track) {
        if (const TrackHit* t = out.track(*menu_track)) {
            const QRect& plus = t->plus;
            int mx = plus.x() + plus.width() + 18;
            if (mx + 150 > w - 22) {
                mx = std::max(12, plus.x() - 168);
            }
            const int low = out.viewport.y() + 8;
            const int high = out.viewport.y() + out.viewport.height() - 124 - 8;
            int my = plus.y() - 126;
            // std::clamp is undefined for high < low, which happens when the viewport is under 140
            // pixels tall: the 124 of the menu (two steps of 44 plus 36) and two margins of 8.
            my = high < low ? low : std::clamp(my, low, high);
            for (std::size_t i = 0; i < MENU_ITEMS.size(); ++i) {
                out.menu.push_back(
                    {MENU_ITEMS[i].kind, {mx, my + static_cast<int>(i) * 44, 150, 36}});
            }
        }
    }
    return out;
}

} // namespace qs::ui
