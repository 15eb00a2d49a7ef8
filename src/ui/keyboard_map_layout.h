#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace qs::ui {

// The keyboard page's drawing, laid out once on a fixed design canvas that is scaled to the
// widget. Three coordinate systems: canvas (960 × 720), content (canvas shifted down by 24) and
// keyboard panel (content shifted by (12, 40)).
namespace keyboard_map {

inline constexpr QSizeF BASE_SIZE{960, 720};
inline constexpr double CONTENT_OFFSET_Y = 24;
inline constexpr QPointF KEYBOARD_ORIGIN{12, 40};
// Side of the square around a callout's anchor that counts as the callout.
inline constexpr double ANCHOR_HIT_SIDE = 28;

struct KeySpec {
    QString label;
    QString key_name; // as laid out; the two Shift, Ctrl, Alt and Win keys share a name
    QRectF rect;      // keyboard-panel coordinates
};

struct MouseSpec {
    QString label;
    QString sub_label;
    QString key_name;
    QRectF card;    // content coordinates
    QPointF anchor; // content coordinates
};

struct HelpSpec {
    QString icon_name;
    QString title;
    QString description;
};

const std::vector<KeySpec>& key_specs();
const std::vector<MouseSpec>& mouse_specs();
const std::vector<HelpSpec>& help_specs();

// Canvas scale and horizontal offset for a widget size: the canvas fits the widget, centred
// horizontally and aligned to the top.
struct CanvasTransform {
    double scale = 1.0;
    double x_offset = 0.0;
    QPointF to_canvas(const QPointF& widget_point) const;
};
CanvasTransform canvas_transform(const QSizeF& widget_size);

// The key or callout at a canvas point (its name as laid out), or nothing. Keys are tested last
// laid out first, then the callouts' cards and anchor squares.
std::optional<QString> target_at_canvas(const QPointF& canvas_point);

} // namespace keyboard_map

} // namespace qs::ui
