#pragma once

#include "ui/macro_editor_model.h"

#include <QFont>
#include <QRect>
#include <QSize>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qs::ui {

// Horizontal pixels between two nodes in a row.
inline constexpr int NODE_GAP = 12;
inline constexpr int ROW_HEIGHT = 76;

// The add control's floating menu, in display order.
struct MenuItemDef {
    const char* kind;
    const char* icon;
    const char* label;
    const char* fill;
};
inline constexpr std::array<MenuItemDef, 3> MENU_ITEMS{{
    {"record", "●", "키 입력 기록", "#9f0030"},
    {"delay", "ms", "지연", "#222244"},
    {"move_abs", "⌖", "좌표로 이동", "#333333"},
}};

// The trigger-modifier buttons: stored value and label.
struct ModifierDef {
    const char* value;
    const char* label;
};
inline constexpr std::array<ModifierDef, 3> MODIFIER_DEFS{{
    {"", "없음"},
    {"ctrl", "Ctrl"},
    {"alt", "Alt"},
}};

struct NodeHit {
    NodeRef node;
    QRect rect;
};

struct TrackHit {
    TrackKey track = TrackKey::single;
    const char* label = "";
    int y = 0;      // drawn top (content y minus the scroll offset)
    int height = 0; // drawn height
    QRect area;     // hit area of the whole track
    QRect label_rect;
    QRect plus; // the add/record control
};

struct MenuItemHit {
    const char* kind;
    QRect rect;
};

// Where everything is for one widget size, scroll offset and open menu: what a paint draws and
// what the hit tests of the next events use.
struct EditorLayout {
    QSize size;
    QRect title;
    QRect standard_delay_value;
    std::array<QRect, TYPE_DEFS.size()> type_rects;
    QRect option_standard;
    QRect option_jiggle;
    std::array<QRect, MODIFIER_DEFS.size()> modifier_rects;
    QRect reset;
    QRect save;
    QRect viewport;
    int content_height = 0;
    int max_scroll = 0;
    int scroll_offset = 0; // the offset the layout was made with (clamped)
    std::vector<TrackHit> tracks;
    std::vector<NodeHit> nodes;    // paint order: tracks top to bottom, then list order
    std::vector<MenuItemHit> menu; // empty unless a menu is open on a shown track

    const TrackHit* track(TrackKey key) const;
    const NodeHit* node(const NodeRef& node) const;
};

// The canvas's geometry and fonts. Pure functions of the model and the widget size.
class MacroEditorLayout {
public:
    // "Malgun Gothic" (or the menu icons' "Segoe UI") at a point size, bold unless told.
    static QFont font(double points, int weight = QFont::Bold, const char* family = nullptr);

    static QSize node_size(const model::ActionModel& action);
    static int key_node_width(const model::ActionModel& action);
    // The largest bold size from 13 down to 8 points at which a key label fits a cap.
    static int key_label_points(const QString& label, int cap_width);
    static int estimate_track_rows(const std::vector<model::ActionModel>& actions, int left,
                                   int max_x);

    static QRect track_viewport_rect(QSize size);
    // The unscrolled top of a track (296 for a sequence track that is not shown).
    static int track_content_y(const MacroEditorModel& model, TrackKey track, int width);
    static int content_height(const MacroEditorModel& model, QSize size);
    static int max_scroll(const MacroEditorModel& model, QSize size);

    static QRect delay_value_rect(const QRect& node);
    static QRect delay_number_hit_rect(const model::ActionModel& action, const QRect& node);
    static QRect coordinate_value_rect(const QRect& node);

    // The delay node's two texts: "250" over "ms", "1.5" over "초".
    static QString delay_value_text(int ms);
    static QString delay_unit_text(int ms);

    static EditorLayout compute(const MacroEditorModel& model, QSize size, int scroll_offset,
                                std::optional<TrackKey> menu_track);
};

} // namespace qs::ui
