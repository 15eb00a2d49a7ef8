#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

class QMenu;

namespace qs::ui {

// MIME type of a macro carried from the list to the keyboard map; the data is the macro index
// as decimal digits (UTF-8).
inline constexpr const char* MACRO_INDEX_MIME = "application/x-quillstream-macro-index";

// Item data of a macro list row.
enum MacroListRole {
    MACRO_INDEX_ROLE = Qt::UserRole,         // int, index into the window's macros
    MACRO_KEY_LABEL_ROLE = Qt::UserRole + 1, // mapped key as shown ("" when unmapped)
    MACRO_TYPE_ROLE = Qt::UserRole + 2,      // stored type word
};

// Paints a macro row: the name on the left (elided) and the key label ("미지정" when unmapped)
// right-aligned in a 92 … 124 px column, over the list's own row background. Mapped rows use the
// primary text colour and heavier type, unmapped rows the muted colour. Painting the row instead
// of placing a widget in each one keeps a list of thousands of macros quick to rebuild.
class MacroListItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int MARGIN_X = 18;
    static constexpr int SPACING = 10;
    static constexpr int KEY_MIN_WIDTH = 92;
    static constexpr int KEY_MAX_WIDTH = 124;

    explicit MacroListItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The name and key rectangles of a row.
    static std::pair<QRect, QRect> content_rects(const QRect& row, const QString& key_text,
                                                 const QFontMetrics& key_metrics);

private:
    QFont name_font_mapped_;
    QFont name_font_unmapped_;
    QFont key_font_mapped_;
    QFont key_font_unmapped_;
};

// The sidebar's macro list: rows carry their macro index; dragging a row carries that index to
// the keyboard map as a copy; Delete, Backspace and the context menu's "삭제" ask the window to
// delete the current row's macro.
class MacroListWidget final : public QListWidget {
    Q_OBJECT
public:
    static constexpr QPoint DRAG_HOT_SPOT{12, 12};

    explicit MacroListWidget(QWidget* parent = nullptr);

    // The macro index of a row's item, or −1.
    static int macro_index_of(const QListWidgetItem* item);
    int current_macro_index() const;
    // The context menu for a point in the viewport: makes the row under it current and offers
    // "삭제". The caller owns the menu.
    QMenu* build_context_menu(const QPoint& viewport_pos);

    QStringList mimeTypes() const override;

signals:
    // A macro index, or −1 when no row is current.
    void delete_requested(int macro_index);

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    void startDrag(Qt::DropActions supported_actions) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace qs::ui
