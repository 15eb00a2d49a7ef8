#include "ui/macro_list_widget.h"

#include "ui/ui_theme.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <algorithm>

namespace qs::ui {

namespace {

QFont pixel_font(int pixels, int weight)
{
    QFont font(QStringLiteral("Malgun Gothic"));
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

} // namespace

// --- row painting -----------------------------------------------------------------------------

MacroListItemDelegate::MacroListItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), name_font_mapped_(pixel_font(15, 900)),
      name_font_unmapped_(pixel_font(15, 800)), key_font_mapped_(pixel_font(14, 900)),
      key_font_unmapped_(pixel_font(14, 800))
{}

std::pair<QRect, QRect> MacroListItemDelegate::content_rects(const QRect& row,
                                                             const QString& key_text,
                                                             const QFontMetrics& key_metrics)
{
    const QRect inner = row.adjusted(MARGIN_X, 0, -MARGIN_X, 0);
    const int key_width =
        std::clamp(key_metrics.horizontalAdvance(key_text), KEY_MIN_WIDTH, KEY_MAX_WIDTH);
    const QRect key(inner.right() - key_width + 1, inner.top(), key_width, inner.height());
    const QRect name(inner.left(), inner.top(), std::max(0, key.left() - SPACING - inner.left()),
                     inner.height());
    return {name, key};
}

void MacroListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    // The row background (hover, selection) as the list's style draws it, without its text.
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : nullptr;
    if (style != nullptr) {
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    }

    const QString label = index.data(MACRO_KEY_LABEL_ROLE).toString();
    const bool mapped = !label.isEmpty();
    const QString key_text = mapped ? label : QStringLiteral("미지정");
    const QFont& name_font = mapped ? name_font_mapped_ : name_font_unmapped_;
    const QFont& key_font = mapped ? key_font_mapped_ : key_font_unmapped_;
    const QColor colour =
        UITheme::qcolor(mapped ? QStringLiteral("textPrimary") : QStringLiteral("textMuted"));
    const QFontMetrics key_metrics(key_font);
    const auto [name_rect, key_rect] = content_rects(option.rect, key_text, key_metrics);

    painter->save();
    painter->setPen(colour);
    painter->setFont(name_font);
    const QFontMetrics name_metrics(name_font);
    painter->drawText(name_rect, Qt::AlignLeft | Qt::AlignVCenter,
                      name_metrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                              Qt::ElideRight, name_rect.width()));
    painter->setFont(key_font);
    painter->drawText(key_rect, Qt::AlignRight | Qt::AlignVCenter,
                      key_metrics.elidedText(key_text, Qt::ElideRight, key_rect.width()));
    painter->restore();
}

QSize MacroListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const int height = UITheme::metric(QStringLiteral("listItemHeight"));
    return QSize(std::max(option.rect.width(), 0),
                 height > 0 ? height : QStyledItemDelegate::sizeHint(option, index).height());
}

// --- the list ---------------------------------------------------------------------------------

MacroListWidget::MacroListWidget(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new MacroListItemDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setAcceptDrops(false);
}

int MacroListWidget::macro_index_of(const QListWidgetItem* item)
{
    if (item == nullptr) {
        return -1;
    }
    bool ok = false;
    const int index = item->data(MACRO_INDEX_ROLE).toInt(&ok);
    return ok && index >= 0 ? index : -1;
}

int MacroListWidget::current_macro_index() const
{
    return macro_index_of(currentItem());
}

QStringList MacroListWidget::mimeTypes() const
{
    return {QString::fromLatin1(MACRO_INDEX_MIME)};
}

QMimeData* MacroListWidget::mimeData(const QList<QListWidgetItem*>& items) const
{
    if (items.isEmpty()) {
        return nullptr;
    }
    const int index = macro_index_of(items.front());
    if (index < 0) {
        return nullptr;
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(MACRO_INDEX_MIME), QByteArray::number(index));
    return data;
}

void MacroListWidget::startDrag(Qt::DropActions)
{
    QListWidgetItem* item = currentItem();
    if (macro_index_of(item) < 0) {
        return;
    }
    QMimeData* data = mimeData({item});
    if (data == nullptr) {
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // A small picture of the row's name, held at its top-left corner.
    const QString name = item->text();
    QFont font(QStringLiteral("Malgun Gothic"));
    font.setPixelSize(14);
    font.setBold(true);
    const QFontMetrics metrics(font);
    QPixmap picture(std::min(metrics.horizontalAdvance(name) + 28, 260), 30);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(UITheme::qcolor(QStringLiteral("surfaceHover"), 230));
        p.setPen(UITheme::qcolor(QStringLiteral("accent")));
        p.drawRoundedRect(QRectF(picture.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setFont(font);
        p.setPen(UITheme::qcolor(QStringLiteral("textPrimary")));
        p.drawText(picture.rect().adjusted(14, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(name, Qt::ElideRight, picture.width() - 22));
    }
    drag->setPixmap(picture);
    drag->setHotSpot(DRAG_HOT_SPOT);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void MacroListWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        emit delete_requested(current_macro_index());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

QMenu* MacroListWidget::build_context_menu(const QPoint& viewport_pos)
{
    if (QListWidgetItem* item = itemAt(viewport_pos)) {
        setCurrentItem(item);
    }
    auto* menu = new QMenu(this);
    QAction* remove = menu->addAction(QStringLiteral("삭제"));
    connect(remove, &QAction::triggered, this,
            [this] { emit delete_requested(current_macro_index()); });
    return menu;
}

void MacroListWidget::contextMenuEvent(QContextMenuEvent* event)
{
    // The scroll area hands the viewport's event on: the position is in viewport coordinates.
    QMenu* menu = build_context_menu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace qs::ui
