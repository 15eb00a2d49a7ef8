#pragma once

#include "model/macro_model.h"

#include <QPixmap>
#include <QWidget>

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
    // Drops the kept drawing: the next paint draws everything again.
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
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void set_drop_key(const std::string& key);
    void paint_all(QPainter& p) const;
    void paint_canvas(QPainter& p) const;
    void paint_keyboard(QPainter& p) const;
    void paint_key(QPainter& p, const QRectF& rect, const QString& label,
                   const std::string& key) const;
    void paint_help_panel(QPainter& p) const;
    void paint_mouse_panel(QPainter& p) const;
    void paint_panel(QPainter& p, const QRectF& rect) const;
    void paint_title(QPainter& p, const QPointF& at, const QString& title,
                     const QPixmap& icon) const;
    const QString* mapped_name(const std::string& key) const;

    std::map<std::string, QString> mapping_;
    std::string selected_key_;
    std::string drop_key_;

    QPixmap cache_;
    bool cache_valid_ = false;
    QPixmap mouse_picture_;
    QPixmap help_icon_;
    std::vector<QPixmap> help_item_icons_;
};

} // namespace qs::ui
