#include "ui/keyboard_map_widget.h"

#include "model/key_names.h"
#include "ui/keyboard_map_layout.h"
#include "ui/macro_list_widget.h"
#include "ui/ui_theme.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace qs::ui {

namespace km = keyboard_map;

namespace {

QString title_family()
{
    return QStringLiteral("Malgun Gothic");
}

QFont point_font(const QString& family, double points, bool bold = true)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QColor theme(const char* key, std::optional<int> alpha = std::nullopt)
{
    return UITheme::qcolor(QString::fromLatin1(key), alpha);
}

QLinearGradient vertical(const QRectF& r, std::initializer_list<std::pair<double, QColor>> stops)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    for (const auto& [at, colour] : stops) {
        g.setColorAt(at, colour);
    }
    return g;
}

// The fonts of the drawing, made once: looking a family up is the costly part of a font.
struct MapFonts {
    QFont key_label = point_font(QStringLiteral("Segoe UI"), 8);
    QFont key_mapped_label = point_font(QStringLiteral("Segoe UI"), 7);
    QFont key_name = point_font(title_family(), 6);
    QFont title = point_font(title_family(), 15);
    QFont help_title = point_font(title_family(), 12);
    QFont help_description = point_font(title_family(), 10);
    QFont callout_label = point_font(title_family(), 11);
    QFont callout_sub = point_font(title_family(), 9);
    QFontMetricsF key_name_metrics{key_name};
};

const MapFonts& fonts()
{
    static const MapFonts made;
    return made;
}

// The laid-out keys' names as the mapping keeps them, normalised once.
const std::vector<std::string>& normalized_key_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (const auto& key : km::key_specs()) {
            made.push_back(model::normalize_key(key.key_name.toStdString()));
        }
        return made;
    }();
    return names;
}

const std::vector<std::string>& normalized_callout_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (const auto& callout : km::mouse_specs()) {
            made.push_back(model::normalize_key(callout.key_name.toStdString()));
        }
        return made;
    }();
    return names;
}

// Beyond this many kept caps and callouts (a long session of renames and profile switches),
// the kept ones are dropped and drawn again as they are needed.
constexpr qsizetype MAX_SPRITES = 1024;

void set_render_hints(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// From content coordinates to the widget's, as every part of the drawing is placed.
void to_content(QPainter& p, const km::CanvasTransform& t)
{
    p.translate(t.x_offset, 0);
    p.scale(t.scale, t.scale);
    p.translate(0, km::CONTENT_OFFSET_Y);
}

QTransform content_to_widget(const km::CanvasTransform& t)
{
    QTransform m;
    m.translate(t.x_offset, 0);
    m.scale(t.scale, t.scale);
    m.translate(0, km::CONTENT_OFFSET_Y);
    return m;
}

std::optional<int> parse_macro_index(const QMimeData* data)
{
    if (data == nullptr || !data->hasFormat(QString::fromLatin1(MACRO_INDEX_MIME))) {
        return std::nullopt;
    }
    const QString text =
        QString::fromUtf8(data->data(QString::fromLatin1(MACRO_INDEX_MIME))).trimmed();
    bool ok = false;
    const int index = text.toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return index;
}

bool has_macro_format(const QMimeData* data)
{
    return data != nullptr && data->hasFormat(QString::fromLatin1(MACRO_INDEX_MIME));
}

} // namespace

KeyboardMapWidget::KeyboardMapWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(MINIMUM_SIZE);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Long enough that a resize drag does not make parts for every size it passes through.
    prepare_parts_timer_.setSingleShot(true);
    prepare_parts_timer_.setInterval(300);
    connect(&prepare_parts_timer_, &QTimer::timeout, this, &KeyboardMapWidget::prepare_parts);

    const QString picture = QString::fromStdU16String(
        (UITheme::asset_dir() / "png_64" / "neon_mouse_panel.png").u16string());
    mouse_picture_.load(picture);
    const int icon = UITheme::metric(QStringLiteral("iconNormal"));
    help_icon_ = ui_pixmap(QStringLiteral("help"), icon);
    for (const auto& item : km::help_specs()) {
        help_item_icons_.push_back(ui_pixmap(item.icon_name, icon, true));
    }
}

QSize KeyboardMapWidget::sizeHint() const
{
    return km::BASE_SIZE.toSize();
}

void KeyboardMapWidget::update_mapping(const std::vector<model::MacroModel>& macros,
                                       const std::optional<std::string>& selected_key)
{
    mapping_.clear();
    for (const auto& macro : macros) {
        const std::string key = model::normalize_key(macro.trigger_key);
        if (!key.empty()) {
            mapping_[key] = QString::fromStdString(macro.name);
        }
    }
    selected_key_ = selected_key ? model::normalize_key(*selected_key) : std::string();
    recompose();
}

std::optional<QString> KeyboardMapWidget::target_at_base_pos(const QPointF& canvas_point) const
{
    return km::target_at_canvas(canvas_point);
}

std::optional<QString> KeyboardMapWidget::key_at(const QPoint& widget_point) const
{
    return target_at_base_pos(km::canvas_transform(QSizeF(size())).to_canvas(widget_point));
}

const QString* KeyboardMapWidget::mapped_name(const std::string& key) const
{
    const auto it = mapping_.find(key);
    return it == mapping_.end() ? nullptr : &it->second;
}

QString KeyboardMapWidget::callout_sub_text(const QString& text, const QFont& font, double width)
{
    QString sub = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    if (sub.size() > 12) {
        sub = sub.left(11) + QStringLiteral("...");
    }
    return sub;
}

// --- input ------------------------------------------------------------------------------------

void KeyboardMapWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const auto key = key_at(event->position().toPoint());
    if (!key) {
        return;
    }
    emit key_selected(*key);
    if (mapped_name(model::normalize_key(key->toStdString())) != nullptr) {
        emit mapping_menu_requested(*key, event->globalPosition().toPoint());
    }
}

void KeyboardMapWidget::set_drop_key(const std::string& key)
{
    if (drop_key_ != key) {
        drop_key_ = key;
        recompose();
    }
}

void KeyboardMapWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (has_macro_format(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void KeyboardMapWidget::dragMoveEvent(QDragMoveEvent* event)
{
    const auto key = key_at(event->position().toPoint());
    if (key && has_macro_format(event->mimeData())) {
        set_drop_key(model::normalize_key(key->toStdString()));
        event->acceptProposedAction();
        return;
    }
    set_drop_key({});
    event->ignore();
}

void KeyboardMapWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    set_drop_key({});
    QWidget::dragLeaveEvent(event);
}

void KeyboardMapWidget::dropEvent(QDropEvent* event)
{
    const auto key = key_at(event->position().toPoint());
    set_drop_key({});
    const auto index = parse_macro_index(event->mimeData());
    if (!key || !index) {
        event->ignore();
        return;
    }
    emit macro_dropped(*index, *key);
    event->acceptProposedAction();
}

// --- painting ---------------------------------------------------------------------------------
//
// The map is drawn in parts kept between paints: a background with everything the mapping never
// changes, and each key cap and callout alone, in each look it has had (plain, mapped to a given
// name, selected, under a drag). A change of mapping, selection or drop target puts the drawing
// together again from those parts, drawing only a cap or callout in a look not seen before at
// this size. Each part keeps its sub-pixel place in the widget, so the composed drawing is the
// one drawn in one go.

void KeyboardMapWidget::invalidate_paint_cache()
{
    parts_pixels_ = QSize();
    parts_ratio_ = 0;
    background_ = QPixmap();
    sprites_.clear();
    recompose();
}

void KeyboardMapWidget::recompose()
{
    cache_valid_ = false;
    update();
}

void KeyboardMapWidget::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::ScreenChangeInternal:
        invalidate_paint_cache();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void KeyboardMapWidget::paintEvent(QPaintEvent* event)
{
    // Between changes, a repaint (an expose, a tooltip, the floating settings button) is one
    // copy of the composed drawing.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!cache_valid_ || cache_.size() != pixels || cache_.devicePixelRatio() != ratio) {
        compose(cache_);
        cache_valid_ = true;
    }
    if (cache_.isNull()) {
        return;
    }
    QPainter p(this);
    p.drawPixmap(
        event->rect(), cache_,
        QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

void KeyboardMapWidget::compose(QPixmap& target)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) {
        target = QPixmap();
        return;
    }
    // At a new size or scale (a resize drag paints many of those) the map is drawn in one go,
    // at the cost of drawing it without parts. The parts are made on the first change at that
    // size, or once the size has settled, whichever comes first.
    const bool fresh = pixels != parts_pixels_ || ratio != parts_ratio_;
    if (fresh) {
        parts_pixels_ = pixels;
        parts_ratio_ = ratio;
        sprites_.clear();
        background_ = QPixmap();
        target = QPixmap(pixels);
        target.setDevicePixelRatio(ratio);
        QPainter p(&target);
        paint_background(p);
        const auto t = km::canvas_transform(QSizeF(size()));
        p.resetTransform();
        to_content(p, t);
        for_each_part(
            [&](const QString&, const QRectF&, const std::function<void(QPainter&)>& paint) {
                p.save();
                paint(p);
                p.restore();
            });
        p.end();
        prepare_parts_timer_.start();
        return;
    }
    if (background_.isNull()) {
        background_ = QPixmap(pixels);
        background_.setDevicePixelRatio(ratio);
        {
            QPainter p(&background_);
            paint_background(p);
        }
        // The parts are put together pixel for pixel, without scaling.
        background_.setDevicePixelRatio(1.0);
    }
    if (sprites_.size() > MAX_SPRITES) {
        sprites_.clear();
    }

    target = background_;
    QPainter p(&target);
    for_each_part([&](const QString& look, const QRectF& bounds,
                      const std::function<void(QPainter&)>& paint) {
        const Sprite& part = sprite(look, bounds, paint);
        p.drawPixmap(part.origin, part.pixmap);
    });
    p.end();
    target.setDevicePixelRatio(ratio);
}

void KeyboardMapWidget::for_each_part(const PartVisitor& visit) const
{
    const auto& keys = km::key_specs();
    const auto& key_names = normalized_key_names();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = key_names[i];
        const QString* name = mapped_name(key);
        const bool dropping = !drop_key_.empty() && key == drop_key_;
        const bool selected = !selected_key_.empty() && key == selected_key_;
        // The look a cap shows: mapped (to which name), else under a drag, else selected.
        QString look = QStringLiteral("k%1|").arg(i);
        if (name != nullptr) {
            look += QLatin1Char('m') + *name;
        } else if (dropping) {
            look += QLatin1Char('d');
        } else if (selected) {
            look += QLatin1Char('s');
        }
        const QRectF& rect = keys[i].rect;
        const QRectF bounds = rect.united(rect.translated(2, 3))
                                  .translated(km::KEYBOARD_ORIGIN)
                                  .adjusted(-2, -2, 2, 2);
        visit(look, bounds, [&](QPainter& p) {
            p.translate(km::KEYBOARD_ORIGIN);
            paint_key(p, rect, keys[i].label, name, dropping, selected);
        });
    }
    const auto& callouts = km::mouse_specs();
    const auto& callout_names = normalized_callout_names();
    for (std::size_t i = 0; i < callouts.size(); ++i) {
        const std::string& key = callout_names[i];
        const QString* name = mapped_name(key);
        const bool selected = !selected_key_.empty() && key == selected_key_;
        const bool dropping = !drop_key_.empty() && key == drop_key_;
        QString look =
            QStringLiteral("c%1|%2%3|").arg(i).arg(selected ? 1 : 0).arg(dropping ? 1 : 0);
        if (name != nullptr) {
            look += QLatin1Char('m') + *name;
        }
        const auto& callout = callouts[i];
        const QRectF anchor(callout.anchor - QPointF(6, 6), QSizeF(12, 12));
        const QRectF bounds = callout.card.united(anchor).adjusted(-2, -2, 2, 2);
        visit(look, bounds, [&](QPainter& p) { paint_callout(p, i, name, selected, dropping); });
    }
}

void KeyboardMapWidget::prepare_parts()
{
    const qreal ratio = devicePixelRatioF();
    if ((QSizeF(size()) * ratio).toSize() != parts_pixels_ || ratio != parts_ratio_) {
        return;
    }
    QPixmap scratch;
    compose(scratch);
}

const KeyboardMapWidget::Sprite&
KeyboardMapWidget::sprite(const QString& look, const QRectF& content_bounds,
                          const std::function<void(QPainter&)>& paint)
{
    const auto found = sprites_.constFind(look);
    if (found != sprites_.constEnd()) {
        return *found;
    }
    const auto t = km::canvas_transform(QSizeF(size()));
    const QTransform to_device =
        content_to_widget(t) * QTransform::fromScale(parts_ratio_, parts_ratio_);
    const QRect device = to_device.mapRect(content_bounds).toAlignedRect().adjusted(-1, -1, 1, 1) &
                         QRect(QPoint(0, 0), parts_pixels_);
    Sprite made;
    made.origin = device.topLeft();
    if (!device.isEmpty()) {
        made.pixmap = QPixmap(device.size());
        made.pixmap.setDevicePixelRatio(parts_ratio_);
        made.pixmap.fill(Qt::transparent);
        {
            QPainter p(&made.pixmap);
            set_render_hints(p);
            // Whole device pixels off the widget's origin: the part keeps its sub-pixel place.
            p.translate(-QPointF(device.topLeft()) / parts_ratio_);
            to_content(p, t);
            paint(p);
        }
        made.pixmap.setDevicePixelRatio(1.0);
    }
    return *sprites_.insert(look, std::move(made));
}

void KeyboardMapWidget::paint_background(QPainter& p) const
{
    p.fillRect(rect(), theme("window"));
    set_render_hints(p);
    const auto t = km::canvas_transform(QSizeF(size()));
    p.translate(t.x_offset, 0);
    p.scale(t.scale, t.scale);
    paint_canvas(p);
    p.translate(0, km::CONTENT_OFFSET_Y);
    paint_keyboard_shell(p);
    paint_help_panel(p);
    paint_mouse_panel(p);
}
void KeyboardMapWidget::paint_canvas(QPainter& p) const
{
    const QRectF canvas(QPointF(0, 0), km::BASE_SIZE);
    const double radius = UITheme::metric(QStringLiteral("radiusPanel"));
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(
        canvas, {{0.0, QColor("#12081C")}, {0.42, QColor("#0E0817")}, {1.0, QColor("#07050D")}}));
    p.drawRoundedRect(canvas, radius, radius);

    const QRectF glow(120, 6, 720, 16);
    QLinearGradient glow_fill(glow.topLeft(), glow.topRight());
    glow_fill.setColorAt(0.0, QColor(0, 0, 0, 0));
    glow_fill.setColorAt(0.5, theme("accent", 135));
    glow_fill.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setBrush(glow_fill);
    p.drawRoundedRect(glow, 8, 8);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme("border", 160), 1.2));
    p.drawRoundedRect(canvas.adjusted(0.8, 0.8, -0.8, -0.8), radius, radius);
    p.setPen(QPen(theme("borderSoft", 180), 1.0));
    p.drawRoundedRect(canvas.adjusted(12.5, 12.5, -12.5, -12.5), radius, radius);
}

void KeyboardMapWidget::paint_keyboard_shell(QPainter& p) const
{
    p.save();
    p.translate(km::KEYBOARD_ORIGIN);
    const QRectF shell(4, 10, 928, 236);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(shell.translated(0, 10), 14, 14);
    p.setBrush(vertical(
        shell, {{0.0, QColor("#150E21")}, {0.28, QColor("#110B1B")}, {1.0, QColor("#090611")}}));
    p.setPen(QPen(theme("border", 180), 1.3));
    p.drawRoundedRect(shell, 14, 14);
    // Accent line along the top and the notch in its middle.
    p.setPen(Qt::NoPen);
    p.setBrush(theme("accent", 120));
    p.drawRect(QRectF(shell.left() + 18, shell.top() + 6, shell.width() - 36, 2.2));
    p.drawRoundedRect(QRectF(shell.center().x() - 14, shell.top() - 2, 28, 4), 2, 2);

    const QRectF plate(12, 20, 910, 210);
    p.setBrush(vertical(plate, {{0.0, QColor("#120D1E")}, {1.0, QColor("#08060F")}}));
    p.setPen(QPen(theme("borderSoft", 220), 1.0));
    p.drawRoundedRect(plate, 10, 10);

    paint_title(p, QPointF(18, -28), QStringLiteral("키보드 매핑"), QPixmap());
    p.restore();
}

void KeyboardMapWidget::paint_key(QPainter& p, const QRectF& rect, const QString& label,
                                  const QString* name, bool dropping, bool selected) const
{
    const double radius = UITheme::metric(QStringLiteral("radiusSmall"));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 130));
    p.drawRoundedRect(rect.translated(2, 3), 4, 4);

    QColor top;
    QColor bottom;
    QPen outline;
    QColor text = theme("textPrimary");
    if (name != nullptr) {
        top = QColor("#24163A");
        bottom = QColor("#0B0812");
        outline = QPen(theme("accent"), 1.2);
    } else if (dropping) {
        top = QColor("#382250");
        bottom = QColor("#0E0918");
        outline = QPen(theme("accent"), 2.2);
    } else if (selected) {
        top = QColor("#2A1B43");
        bottom = QColor("#0D0A16");
        outline = QPen(theme("accentPressed"), 2.0);
    } else {
        top = QColor("#1A1328");
        bottom = QColor("#09070F");
        outline = QPen(theme("borderSoft"), 1.0);
        text = theme("textSecondary");
    }
    p.setBrush(vertical(rect, {{0.0, top}, {1.0, bottom}}));
    p.setPen(outline);
    p.drawRoundedRect(rect, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 26), 1.0));
    p.drawLine(QPointF(rect.left() + 4, rect.top() + 3), QPointF(rect.right() - 4, rect.top() + 3));

    if (name == nullptr) {
        p.setPen(text);
        p.setFont(fonts().key_label);
        p.drawText(rect, Qt::AlignCenter, label);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(theme("accent"));
    p.drawRect(QRectF(rect.left() + 5, rect.bottom() - 4 - 2, rect.width() - 10, 2));
    p.setPen(text);
    p.setFont(fonts().key_mapped_label);
    p.drawText(QRectF(rect.left(), rect.top() + 1, rect.width(), 11), Qt::AlignCenter, label);
    p.setFont(fonts().key_name);
    p.setPen(theme("textSecondary"));
    const QFontMetricsF& metrics = fonts().key_name_metrics;
    const QString elided =
        metrics.elidedText(*name, Qt::ElideRight, std::max(0.0, rect.width() - 6));
    p.drawText(QRectF(rect.left() + 3, rect.top() + 12, rect.width() - 6, rect.height() - 18),
               Qt::AlignCenter, elided);
}

void KeyboardMapWidget::paint_panel(QPainter& p, const QRectF& rect) const
{
    const double radius = UITheme::metric(QStringLiteral("radiusPanel"));
    p.setBrush(vertical(rect, {{0.0, QColor("#150E22")}, {1.0, QColor("#090610")}}));
    p.setPen(QPen(theme("border", 170), 1.15));
    p.drawRoundedRect(rect, radius, radius);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme("accent", 110), 1.0));
    p.drawRoundedRect(rect.adjusted(6.5, 6.5, -6.5, -6.5), std::max(0.0, radius - 4),
                      std::max(0.0, radius - 4));
}

void KeyboardMapWidget::paint_title(QPainter& p, const QPointF& at, const QString& title,
                                    const QPixmap& icon) const
{
    const double icon_size = UITheme::metric(QStringLiteral("iconNormal"));
    double x = at.x();
    // `at` is the title line's top-left; the line is as high as an icon.
    if (!icon.isNull()) {
        p.drawPixmap(QRectF(x, at.y(), icon_size, icon_size), icon, QRectF(icon.rect()));
        x += icon_size + 12;
    }
    p.setPen(theme("textPrimary"));
    p.setFont(fonts().title);
    p.drawText(QRectF(x, at.y(), 600, icon_size), Qt::AlignLeft | Qt::AlignVCenter, title);
}

void KeyboardMapWidget::paint_help_panel(QPainter& p) const
{
    const QRectF panel(24, 372, 286, 286);
    paint_panel(p, panel);
    paint_title(p, panel.topLeft() + QPointF(16, 12), QStringLiteral("도움말"), help_icon_);
    const double icon_size = UITheme::metric(QStringLiteral("iconNormal"));
    const auto& items = km::help_specs();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QRectF row(panel.left() + 14, panel.top() + 56 + static_cast<double>(i) * 56,
                         panel.width() - 28, 50);
        p.setBrush(vertical(row, {{0.0, QColor("#161026")}, {1.0, QColor("#0B0812")}}));
        p.setPen(QPen(theme("borderSoft", 200), 1.0));
        p.drawRoundedRect(row, 8, 8);
        const QRectF icon_rect(row.left() + 8, row.center().y() - icon_size / 2, icon_size,
                               icon_size);
        if (i < help_item_icons_.size() && !help_item_icons_[i].isNull()) {
            p.drawPixmap(icon_rect, help_item_icons_[i], QRectF(help_item_icons_[i].rect()));
        }
        const double text_x = icon_rect.right() + 10;
        p.setPen(theme("textPrimary"));
        p.setFont(fonts().help_title);
        p.drawText(QRectF(text_x, row.top() + 5, row.right() - text_x - 6, 22),
                   Qt::AlignLeft | Qt::AlignVCenter, items[i].title);
        p.setPen(theme("textSecondary"));
        p.setFont(fonts().help_description);
        p.drawText(QRectF(text_x, row.top() + 26, row.right() - text_x - 6, 19),
                   Qt::AlignLeft | Qt::AlignVCenter, items[i].description);
    }
}

void KeyboardMapWidget::paint_mouse_panel(QPainter& p) const
{
    const QRectF panel(328, 372, 608, 286);
    paint_panel(p, panel);
    paint_title(p, panel.topLeft() + QPointF(16, 12), QStringLiteral("마우스 매핑"), QPixmap());

    if (!mouse_picture_.isNull()) {
        const QRectF box(560, 402, 144, 238);
        const QSizeF fitted = QSizeF(mouse_picture_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2,
                            box.center().y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        p.drawPixmap(target, mouse_picture_, QRectF(mouse_picture_.rect()));
    }
}

void KeyboardMapWidget::paint_callout(QPainter& p, std::size_t index, const QString* name,
                                      bool selected, bool dropping) const
{
    const auto& callout = km::mouse_specs()[index];
    const bool active = name != nullptr || selected || dropping;
    const QRectF& card = callout.card;

    // Dotted line from the middle of the card's side that faces the anchor.
    const QPointF start = callout.anchor.x() >= card.center().x()
                              ? QPointF(card.right(), card.center().y())
                              : QPointF(card.left(), card.center().y());
    QPen line(theme("accent", active ? 220 : 145), 1.4);
    line.setStyle(Qt::DotLine);
    p.setPen(line);
    p.drawLine(start, callout.anchor);

    p.setBrush(active ? vertical(card, {{0.0, QColor("#231337")}, {1.0, QColor("#0D0914")}})
                      : vertical(card, {{0.0, QColor("#181025")}, {1.0, QColor("#09070F")}}));
    p.setPen(QPen(active ? theme("accent") : theme("border"), selected || dropping ? 1.4 : 1.0));
    p.drawRoundedRect(card, 8, 8);

    p.setPen(active ? theme("textPrimary") : theme("textSecondary"));
    p.setFont(fonts().callout_label);
    p.drawText(QRectF(card.left() + 17, card.top() + 5, card.width() - 34, 20),
               Qt::AlignLeft | Qt::AlignVCenter, callout.label);
    const QFont& sub_font = fonts().callout_sub;
    p.setFont(sub_font);
    p.setPen(theme("textSecondary"));
    const QString sub =
        callout_sub_text(name != nullptr ? *name : callout.sub_label, sub_font, card.width() - 34);
    p.drawText(QRectF(card.left() + 17, card.top() + 26, card.width() - 34, 18),
               Qt::AlignLeft | Qt::AlignVCenter, sub);

    p.setPen(Qt::NoPen);
    p.setBrush(theme("accent"));
    p.drawEllipse(callout.anchor, 4, 4);
}

} // namespace qs::ui
