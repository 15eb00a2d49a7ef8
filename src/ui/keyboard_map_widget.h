#pragma once

#include "model/macro_model.h"

#include <QHash>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qs::ui {

// The keyboard page: a painted full-size keyboard, a mouse with three mappable callouts (right
// button, wheel up, wheel down) and a help panel, drawn on a 960 × 720 design canvas scaled to
// the widget. Keys show the macro of the active profile mapped to them; macros are mapped by
// dropping them from the macro list on a key; clicking a key selects it, and clicking a mapped
// key also asks for its mapping menu.
class KeyboardMapWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize MINIMUM_SIZE{860, 540};

    explicit KeyboardMapWidget(QWidget* parent = nullptr);

    // The armed macros of the active profile (each under its trigger key) and the selected key.
    void update_mapping(const std::vector<model::MacroModel>& macros,
                        const std::optional<std::string>& selected_key);

    // The key or callout under a widget point, its name as laid out.
    std::optional<QString> key_at(const QPoint& widget_point) const;
    std::optional<QString> target_at_base_pos(const QPointF& canvas_point) const;

    // Normalised key name → name of the macro mapped to it.
    const std::map<std::string, QString>& mapping() const { return mapping_; }
    const std::string& selected_key() const { return selected_key_; }
    const std::string& drop_key() const { return drop_key_; }

    QSize sizeHint() const override;
    // Drops everything kept from earlier paints, the drawn parts included: the next paint draws
    // the whole map from nothing, as after a change of theme.
    void invalidate_paint_cache();

    // A callout's second line: elided to `width`, then cut to 11 characters and "..." when it
    // is still longer than 12.
    static QString callout_sub_text(const QString& text, const QFont& font, double width);

signals:
    void key_selected(const QString& key_name);
    void macro_dropped(int macro_index, const QString& key_name);
    void mapping_menu_requested(const QString& key_name, const QPoint& global_pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // One key cap or callout drawn alone on a transparent pixmap at its place in the widget, in
    // device pixels; `origin` is the pixmap's top-left in the widget's device pixels.
    struct Sprite {
        QPixmap pixmap;
        QPoint origin;
    };

    void set_drop_key(const std::string& key);
    // The drawing changed: the next paint puts it together again from the kept parts.
    void recompose();
    void compose(QPixmap& target);
    // Makes the parts for the current size ahead of the first change there.
    void prepare_parts();
    // Each cap, then each callout: its look (equal looks draw the same), its bounds in content
    // coordinates and how to draw it on a painter set to content coordinates.
    using PartVisitor = std::function<void(const QString& look, const QRectF& content_bounds,
                                           const std::function<void(QPainter&)>& paint)>;
    void for_each_part(const PartVisitor& visit) const;
    void paint_background(QPainter& p) const;
    void paint_canvas(QPainter& p) const;
    void paint_keyboard_shell(QPainter& p) const;
    void paint_key(QPainter& p, const QRectF& rect, const QString& label, const QString* name,
                   bool dropping, bool selected) const;
    void paint_callout(QPainter& p, std::size_t index, const QString* name, bool selected,
                       bool dropping) const;
    void paint_help_panel(QPainter& p) const;
    void paint_mouse_panel(QPainter& p) const;
    void paint_panel(QPainter& p, const QRectF& rect) const;
    void paint_title(QPainter& p, const QPointF& at, const QString& title,
                     const QPixmap& icon) const;
    const QString* mapped_name(const std::string& key) const;
    // The kept drawing of one cap or callout in the given look, drawn on first use.
    const Sprite& sprite(const QString& look, const QRectF& content_bounds,
                         const std::function<void(QPainter&)>& paint);

    std::map<std::string, QString> mapping_;
    std::string selected_key_;
    std::string drop_key_;

    // The drawing shown, put together from the parts below and copied on every repaint until
    // the mapping, the selection or the key under a drag changes.
    QPixmap cache_;
    bool cache_valid_ = false;
    // The parts, valid for one size in device pixels and one pixel ratio: everything that never
    // changes with the mapping, and each cap and callout in each look it has had.
    QSize parts_pixels_;
    qreal parts_ratio_ = 0;
    QPixmap background_;
    QHash<QString, Sprite> sprites_;
    QTimer prepare_parts_timer_;

    QPixmap mouse_picture_;
    QPixmap help_icon_;
    std::vector<QPixmap> help_item_icons_;
};

} // namespace qs::ui
