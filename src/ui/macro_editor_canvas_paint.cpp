// The editor canvas's painting: its own purple colours and fonts, not the window's theme.

#include "ui/macro_editor_canvas.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qs::ui {

namespace {

QColor hex(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

const QColor SELECTED_TEXT = hex("#20c7e8");

QLinearGradient vertical(const QRectF& r,
                         std::initializer_list<std::pair<double, const char*>> stops)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    for (const auto& [at, colour] : stops) {
        g.setColorAt(at, hex(colour));
    }
    return g;
}

void rounded_panel(QPainter& p, const QRectF& r, const QBrush& fill, const char* outline,
                   double radius, double pen = 1.0)
{
    p.setPen(QPen(hex(outline), pen));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
}

void inner_outline(QPainter& p, const QRectF& r, double inset, const char* colour, double pen,
                   double radius)
{
    p.setPen(QPen(hex(colour), pen));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius, radius);
}

// A white triangle 16 wide and 9 high with its tip 7 px from the anchor.
void direction_mark(QPainter& p, QPointF anchor, bool up)
{
    QPainterPath path;
    if (up) {
        path.moveTo(anchor.x(), anchor.y() - 7);
        path.lineTo(anchor.x() - 8, anchor.y() + 2);
        path.lineTo(anchor.x() + 8, anchor.y() + 2);
    } else {
        path.moveTo(anchor.x(), anchor.y() + 7);
        path.lineTo(anchor.x() - 8, anchor.y() - 2);
        path.lineTo(anchor.x() + 8, anchor.y() - 2);
    }
    path.closeSubpath();
    p.fillPath(path, Qt::white);
}

QString signed_number(int value)
{
    return value >= 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

} // namespace

void MacroEditorCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    draw_cached_frame(p);
    p.setRenderHint(QPainter::Antialiasing, true);
    relayout(); // clears and rebuilds every hit rectangle for this paint
    paint_header(p);
    update_scrollbar();
    p.save();
    p.setClipRect(hits_.viewport);
    for (const TrackHit& track : hits_.tracks) {
        paint_track(p, track);
    }
    follow_nodes_with_editors();
    if (drag_node_) {
        paint_drag_preview(p);
    }
    if (menu_track_) {
        paint_floating_menu(p);
    }
    p.restore();
    paint_bottom_buttons(p);
    // The mouse listener's thread tells a press on the stop control from a click to record.
    if (recording_track_) {
        refresh_stop_control_snapshot();
    }
    ++paint_count_;
}

void MacroEditorCanvas::draw_cached_frame(QPainter& p)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (frame_cache_.size() != pixels || frame_cache_.devicePixelRatio() != ratio) {
        frame_cache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame_cache_.setDevicePixelRatio(ratio);
        frame_cache_.fill(hex("#100918"));
        QPainter cache(&frame_cache_);
        cache.setRenderHint(QPainter::Antialiasing, true);
        paint_frame(cache);
    }
    p.drawImage(QPoint(0, 0), frame_cache_);
}

void MacroEditorCanvas::paint_frame(QPainter& p) const
{
    const int w = width();
    const int h = height();
    p.fillRect(rect(),
               vertical(QRectF(rect()), {{0, "#100918"}, {0.48, "#0B0611"}, {1, "#050309"}}));

    const QRectF header(18, 16, std::max(80, w - 36), 214);
    rounded_panel(p, header, vertical(header, {{0, "#120A1C"}, {0.45, "#0E0716"}, {1, "#09050E"}}),
                  "#2E1C49", 13);
    inner_outline(p, header, 6.5, "#352052", 0.85, 9);
    QLinearGradient glow(header.left() + 44, 0, header.right() - 44, 0);
    glow.setColorAt(0, QColor(184, 92, 255, 0));
    glow.setColorAt(0.5, QColor(184, 92, 255, 16));
    glow.setColorAt(1, QColor(184, 92, 255, 0));
    p.fillRect(QRectF(header.left() + 44, header.top() + 8, header.width() - 88, 1.5), glow);

    const QRectF options(std::max(520, w - 385), 48, 338, 148);
    rounded_panel(p, options, vertical(options, {{0, "#100918"}, {1, "#06040A"}}), "#2E1C49", 10);

    const QRectF work(18, 248, std::max(80, w - 36), std::max(368, h - 72) - 248);
    rounded_panel(p, work, vertical(work, {{0, "#0F0817"}, {1, "#050309"}}), "#3A255E", 13);
    inner_outline(p, work, 7.5, "#4F2B7C", 0.9, 9);

    const QRectF footer(18, std::max(0, h - 64), std::max(80, w - 36), 48);
    rounded_panel(p, footer, vertical(footer, {{0, "#0F0817"}, {1, "#050309"}}), "#3A255E", 11);
}

void MacroEditorCanvas::paint_check_box(QPainter& p, int x, int y, const QString& text,
                                        bool checked) const
{
    p.setPen(QPen(hex("#d7d7d7"), 1));
    p.setBrush(checked ? QBrush(hex("#d7d7d7")) : Qt::NoBrush);
    p.drawRect(QRectF(x, y, 14, 14));
    if (checked) {
        p.setPen(QPen(hex("#1a1a1a"), 2));
        const QPointF tick[] = {{x + 3.0, y + 7.0}, {x + 6.0, y + 10.0}, {x + 11.0, y + 4.0}};
        p.drawPolyline(tick, 3);
    }
    p.setPen(Qt::white);
    p.setFont(MacroEditorLayout::font(10));
    p.drawText(QRect(x + 26, y - 5, 210, 24), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void MacroEditorCanvas::paint_header(QPainter& p) const
{
    const MacroEditorState& s = model_.state();
    if (!title_edit_->isVisible()) {
        p.setPen(Qt::white);
        p.setFont(MacroEditorLayout::font(26));
        p.drawText(hits_.title, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(s.name));
    }
    p.setPen(hex("#d8d8d8"));
    p.setFont(MacroEditorLayout::font(10));
    p.drawText(QRect(40, 114, 100, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("매크로 유형"));

    const auto toggle_button = [&](const QRect& r, const QString& text, bool on,
                                   const char* off_text) {
        p.setPen(QPen(hex(on ? "#B05CFF" : "#5A3390"), 1));
        p.setBrush(hex(on ? "#6D2AB8" : "#1A0D2A"));
        p.drawRoundedRect(QRectF(r), 4, 4);
        p.setPen(on ? QColor(Qt::white) : hex(off_text));
        p.setFont(MacroEditorLayout::font(9));
        p.drawText(r, Qt::AlignCenter, text);
    };
    for (std::size_t i = 0; i < TYPE_DEFS.size(); ++i) {
        toggle_button(hits_.type_rects[i], QString::fromUtf8(TYPE_DEFS[i].label),
                      TYPE_DEFS[i].type == s.type, "#ffffff");
    }
    if (recording_track_) {
        p.setPen(hex("#8D42D8"));
        p.setFont(MacroEditorLayout::font(13));
        p.drawText(QRect(40, 188, 360, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("● 키 입력 및 마우스 클릭 기록"));
    }

    const int option_left = std::max(520, width() - 385);
    const int x = option_left + 22;
    paint_check_box(p, x, 62, QStringLiteral("표준 지연 사용"), s.standard_delay_enabled);
    if (!standard_delay_edit_->isVisible()) {
        p.setPen(Qt::white);
        p.setFont(MacroEditorLayout::font(10));
        p.drawText(hits_.standard_delay_value, Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1 ms").arg(s.standard_delay_ms));
    }
    paint_check_box(p, x, 100, QStringLiteral("매크로 사용중 마우스 무빙"), s.mouse_jiggle_enabled);
    p.setPen(QPen(hex("#2E1C49"), 1));
    p.drawLine(option_left + 18, 132, option_left + 320, 132);
    p.setPen(Qt::white);
    p.setFont(MacroEditorLayout::font(10));
    p.drawText(QRect(x, 148, 72, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("복합키"));
    for (std::size_t i = 0; i < MODIFIER_DEFS.size(); ++i) {
        toggle_button(hits_.modifier_rects[i], QString::fromUtf8(MODIFIER_DEFS[i].label),
                      s.trigger_modifier == MODIFIER_DEFS[i].value, "#d8d8d8");
    }
}

void MacroEditorCanvas::paint_track(QPainter& p, const TrackHit& track) const
{
    if (track.label[0] != '\0') {
        const bool current =
            model_.track_visible(selected_track_) && track.track == selected_track_;
        QFont font =
            MacroEditorLayout::font(current ? 11 : 10, current ? QFont::Black : QFont::Bold);
        p.setFont(font);
        p.setPen(current || recording_track_ == track.track ? QColor(Qt::white) : hex("#767676"));
        p.drawText(QRect(40, track.y - 28, 180, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(track.label));
    }
    const QRect viewport = hits_.viewport;
    const auto& actions = model_.state().track(track.track);
    for (const NodeHit& node : hits_.nodes) {
        if (node.node.track != track.track) {
            continue;
        }
        if (!node.rect.adjusted(-16, -16, 16, 16).intersects(viewport)) {
            continue; // clipped away anyway; the hit rectangle still counts
        }
        paint_action_node(p, actions[static_cast<std::size_t>(node.node.index)], node.rect,
                          is_selected(node.node.track, node.node.index));
    }

    const QRect& plus = track.plus;
    p.setPen(Qt::NoPen);
    p.setBrush(hex("#3A255E"));
    p.drawRoundedRect(QRectF(plus), 2, 2);
    const bool recording = recording_track_ == track.track;
    if (recording) {
        p.fillRect(QRectF(plus.center().x() - 7.5, plus.center().y() - 7.5, 16, 16),
                   hex("#8D42D8"));
    } else {
        p.setPen(QPen(Qt::white, 2));
        const QPointF c(plus.x() + plus.width() / 2.0, plus.y() + plus.height() / 2.0);
        p.drawLine(QPointF(c.x() - 10, c.y()), QPointF(c.x() + 10, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - 10), QPointF(c.x(), c.y() + 10));
    }
    p.setPen(Qt::white);
    p.setFont(MacroEditorLayout::font(9));
    p.drawText(QRect(plus.x() + plus.width() + 14, plus.y(), 120, 48),
               Qt::AlignLeft | Qt::AlignVCenter,
               recording ? QStringLiteral("기록 중지") : QStringLiteral("지금 시작"));
}

void MacroEditorCanvas::paint_action_node(QPainter& p, const model::ActionModel& action,
                                          const QRect& rect, bool selected) const
{
    const double left = rect.x();
    const double top = rect.y();
    const double w = rect.width();
    const double middle = top + rect.height() / 2.0;
    const model::ActionType type = action.action_type.value();
    if (type == model::ActionType::delay) {
        const QColor colour = selected ? SELECTED_TEXT : QColor(Qt::white);
        p.setPen(colour);
        p.setFont(MacroEditorLayout::font(13));
        p.drawText(QRectF(left, top + 4, w, 25), Qt::AlignCenter,
                   MacroEditorLayout::delay_value_text(action.ms));
        p.setPen(QPen(colour, 1));
        p.drawLine(QPointF(left + 8, middle), QPointF(left + w - 8, middle));
        p.setFont(MacroEditorLayout::font(11));
        p.drawText(QRectF(left, middle + 1, w, 24), Qt::AlignCenter,
                   MacroEditorLayout::delay_unit_text(action.ms));
    } else if (type == model::ActionType::mouse_move_abs ||
               type == model::ActionType::mouse_move_rel) {
        const QRectF box(left + 2, middle - 26, w - 4, 52);
        p.setPen(QPen(hex(selected ? "#20c7e8" : "#565656"), 1));
        p.setBrush(hex(selected ? "#101830" : "#101010"));
        p.drawRoundedRect(box, 4, 4);
        const QPointF c(box.left() + 14, middle);
        p.setPen(QPen(Qt::white, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 5, 5);
        p.drawLine(QPointF(c.x() - 8, c.y()), QPointF(c.x() + 8, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - 8), QPointF(c.x(), c.y() + 8));
        const QRect value = MacroEditorLayout::coordinate_value_rect(rect);
        const bool relative = type == model::ActionType::mouse_move_rel;
        const QString texts[2] = {QStringLiteral("x = ") + (relative ? signed_number(action.x)
                                                                     : QString::number(action.x)),
                                  QStringLiteral("y = ") + (relative ? signed_number(action.y)
                                                                     : QString::number(action.y))};
        p.setFont(MacroEditorLayout::font(8));
        for (int i = 0; i < 2; ++i) {
            const QRectF field(value.x(), value.y() + i * 23, value.width(), 19);
            p.setPen(QPen(hex("#3f3f3f"), 1));
            p.setBrush(hex("#2b2b2b"));
            p.drawRoundedRect(field, 2, 2);
            p.setPen(hex("#d9d9d9"));
            p.drawText(field, Qt::AlignCenter, texts[i]);
        }
    } else if (type == model::ActionType::mouse_click || type == model::ActionType::mouse_down ||
               type == model::ActionType::mouse_up || type == model::ActionType::wheel) {
        const QRectF body(left + (w - 26) / 2.0, middle - 24, 26, 38);
        p.setPen(Qt::NoPen);
        p.setBrush(hex("#040404"));
        p.drawRoundedRect(body, 13, 13);
        const QRectF wheel_bar(body.center().x() - 3, body.top() + 4, 6, 14);
        p.setBrush(Qt::white);
        if (type == model::ActionType::wheel || action.button == "middle") {
            p.drawRoundedRect(wheel_bar, 2, 2);
        } else {
            QPainterPath shape;
            shape.addRoundedRect(body, 13, 13);
            const QRectF half = action.button == "right"
                                    ? QRectF(body.center().x(), body.top(), 13, 17)
                                    : QRectF(body.left(), body.top(), 13, 17);
            QPainterPath part;
            part.addRect(half);
            p.drawPath(shape.intersected(part));
        }
        p.setPen(QPen(Qt::white, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body, 13, 13);
        p.drawLine(QPointF(body.center().x(), body.top() + 2),
                   QPointF(body.center().x(), body.top() + 17));
        p.drawLine(QPointF(body.left(), body.top() + 17), QPointF(body.right(), body.top() + 17));
        const bool up = type == model::ActionType::mouse_up ||
                        (type == model::ActionType::wheel && action.wheel > 0);
        const bool down = type == model::ActionType::mouse_down ||
                          type == model::ActionType::mouse_click ||
                          (type == model::ActionType::wheel && action.wheel < 0);
        if (up) {
            direction_mark(p, QPointF(body.center().x(), body.top() - 11), true);
        } else if (down) {
            direction_mark(p, QPointF(body.center().x(), body.bottom() + 10), false);
        }
    } else {
        const double cap_w = std::max(36.0, w - 2);
        const QRectF cap(left + (w - cap_w) / 2.0, middle - 18, cap_w, 36);
        p.setPen(QPen(hex("#8D42D8"), 1));
        p.setBrush(hex(selected ? "#321D50" : "#09060F"));
        p.drawRoundedRect(cap, 3, 3);
        const QString label =
            QString::fromStdString(MacroEditorModel::key_display_label(action.key));
        const QFont font = MacroEditorLayout::font(
            MacroEditorLayout::key_label_points(label, static_cast<int>(cap_w)));
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(cap, Qt::AlignCenter, label);
        if (type == model::ActionType::key_up) {
            direction_mark(p, QPointF(cap.center().x(), cap.top() - 10), true);
        } else if (type == model::ActionType::key_down) {
            direction_mark(p, QPointF(cap.center().x(), cap.bottom() + 10), false);
        }
    }
    if (selected) {
        p.setPen(QPen(QColor(32, 199, 232, 230), 2.2));
        p.setBrush(QColor(32, 199, 232, 48));
        p.drawRoundedRect(QRectF(rect).adjusted(-4, -4, 4, 4), 6, 6);
    }
}

void MacroEditorCanvas::paint_drag_preview(QPainter& p) const
{
    if (!drag_started_) {
        return;
    }
    p.save();
    p.setOpacity(0.72);
    for (const auto& [node, offset] : drag_preview_offsets_) {
        const model::ActionModel* action = model_.state().action(node);
        if (action == nullptr) {
            continue;
        }
        const QSize size = MacroEditorLayout::node_size(*action);
        const QPoint centre = drag_pos_ + offset;
        paint_action_node(p, *action,
                          QRect(centre.x() - size.width() / 2, centre.y() - size.height() / 2,
                                size.width(), size.height()),
                          true);
    }
    p.restore();
}

void MacroEditorCanvas::paint_floating_menu(QPainter& p) const
{
    for (std::size_t i = 0; i < hits_.menu.size(); ++i) {
        const MenuItemDef& def = MENU_ITEMS[i];
        const QRect& r = hits_.menu[i].rect;
        p.setPen(Qt::NoPen);
        p.setBrush(hex(def.fill));
        p.drawRoundedRect(QRectF(r), 4, 4);
        p.setPen(Qt::white);
        p.setFont(MacroEditorLayout::font(11, QFont::Bold, "Segoe UI"));
        p.drawText(QRect(r.x() + 8, r.y(), 24, 36), Qt::AlignCenter, QString::fromUtf8(def.icon));
        p.setFont(MacroEditorLayout::font(9));
        p.drawText(QRect(r.x() + 34, r.y(), r.width() - 34, 36), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(def.label));
    }
}

void MacroEditorCanvas::paint_bottom_buttons(QPainter& p) const
{
    const QRectF reset(hits_.reset);
    rounded_panel(p, reset, vertical(reset, {{0, "#140C20"}, {1, "#0A0610"}}), "#3A255E", 7);
    p.setPen(hex("#EAD9FF"));
    p.setFont(MacroEditorLayout::font(10));
    p.drawText(hits_.reset, Qt::AlignCenter, QStringLiteral("재설정"));
    const QRectF save(hits_.save);
    rounded_panel(p, save, vertical(save, {{0, "#B05CFF"}, {1, "#6D2AB8"}}), "#C77BFF", 7);
    p.setPen(Qt::white);
    p.drawText(hits_.save, Qt::AlignCenter, QStringLiteral("저장"));
}

} // namespace qs::ui
