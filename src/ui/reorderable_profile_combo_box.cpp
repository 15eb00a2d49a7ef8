/*
 * Implements a profile combo box whose open list has ▲ and ▼ buttons to reorder rows without
 * changing the active profile or closing the list. The list view filters its viewport's mouse
 * events, turns a press on a button into move_requested and swallows the matching release. The box
 * answers in move_row(), which moves the model row, renumbers the texts and reports the new order
 * later through order_changed. Two timed guards, both started by a move, cover side effects of the
 * click: one ignores requests to close the list, the other puts the guarded profile back as the
 * current row.
 */
#include "ui/reorderable_profile_combo_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace qs::ui {

namespace {

constexpr int ROW_HEIGHT = 32;
constexpr int TEXT_LEFT_PADDING = 12;

// A row of the open list: the style's background, the text kept clear of the arrow buttons.
class ProfileRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // The style draws the row without its text, because it would lay the text out over the
        // full width and under the buttons. The text is drawn separately below.
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        const QString text = background.text;
        background.text.clear();
        const QWidget* widget = option.widget;
        if (widget != nullptr) {
            widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        }
        // In a row 200 px wide the text runs from 12 to 156, and longer names are elided to those
        // 144 px.
        const QRect text_rect =
            option.rect.adjusted(TEXT_LEFT_PADDING, 0, -ProfileComboListView::RIGHT_PADDING, 0);
        painter->save();
        painter->setFont(option.font);
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        painter->setPen(
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter,
                          option.fontMetrics.elidedText(text, Qt::ElideRight, text_rect.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), ROW_HEIGHT));
        size.setWidth(size.width() + ProfileComboListView::RIGHT_PADDING);
        return size;
    }
};

int button_side(const QRect& row)
{
    // A 32 px row gives 24, clamped to 16; a 22 px row gives 14.
    return std::clamp(row.height() - 8, 12, 16);
}

} // namespace

// --- the open list ------------------------------------------------------------------------------

ProfileComboListView::ProfileComboListView(QWidget* parent) : QListView(parent)
{
    setItemDelegate(new ProfileRowDelegate(this));
    setUniformItemSizes(true);
    setMouseTracking(true);
}

QRect ProfileComboListView::down_button_rect(const QRect& row)
{
    const int side = button_side(row);
    // Uses left + width because QRect::right() is one pixel less. For a 200 px row at x = 0 this
    // is 193, so a 16 px button starts at 177.
    const int right = row.left() + row.width() - BUTTON_RIGHT_INSET;
    return QRect(right - side, row.top() + (row.height() - side) / 2, side, side);
}

QRect ProfileComboListView::up_button_rect(const QRect& row)
{
    const QRect down = down_button_rect(row);
    // Continuing that example, the up button starts at 177 - 19 = 158, just clear of the text that
    // ends at 156. Larger buttons or gaps need a larger RIGHT_PADDING.
    return down.translated(-(down.width() + BUTTON_GAP), 0);
}

// Stores the row for any point on a valid row, even when the result is 0; off the rows, `row` is
// left untouched.
int ProfileComboListView::arrow_at(const QPoint& viewport_pos, int* row) const
{
    const QModelIndex index = indexAt(viewport_pos);
    if (!index.isValid()) {
        return 0;
    }
    const QRect rect = visualRect(index);
    if (row != nullptr) {
        *row = index.row();
    }
    if (up_button_rect(rect).contains(viewport_pos)) {
        return -1;
    }
    if (down_button_rect(rect).contains(viewport_pos)) {
        return 1;
    }
    return 0;
}

void ProfileComboListView::install_arrow_filter()
{
    // Event filters run newest first: this one sees the viewport's mouse events before the
    // combo box's pop-up container, which would select the row and close the list.
    viewport()->removeEventFilter(this);
    viewport()->installEventFilter(this);
}

bool ProfileComboListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != viewport()) {
        return QListView::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick double click arrives as this event type, so handling it makes
    // two fast clicks move the row twice.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        int row = -1;
        const int direction = arrow_at(mouse->position().toPoint(), &row);
        if (direction == 0) {
            arrow_press_ = false;
            plain_press_ = true;
            emit plain_pressed();
            break;
        }
        // Remembered so that the release is swallowed too, wherever the pointer is by then. The
        // end rows' dimmed buttons also come through here; move_row() rejects the move, but the
        // list still stays open.
        arrow_press_ = true;
        event->accept();
        emit move_requested(row, direction);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (arrow_press_) {
            arrow_press_ = false;
            event->accept();
            emit arrow_released();
            return true;
        }
        break;
    default:
        break;
    }
    return QListView::eventFilter(watched, event);
}

void ProfileComboListView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first, so the buttons land on top of their backgrounds.
    QListView::paintEvent(event);
    if (model() == nullptr) {
        return;
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const int rows = model()->rowCount(rootIndex());
    for (int row = 0; row < rows; ++row) {
        const QRect rect = visualRect(model()->index(row, modelColumn(), rootIndex()));
        if (!rect.isValid() || !rect.intersects(event->rect())) {
            continue;
        }
        // The first row's ▲ and the last row's ▼ are drawn dimmed, as they have nowhere to go.
        paint_button(painter, up_button_rect(rect), QStringLiteral("▲"), row > 0);
        paint_button(painter, down_button_rect(rect), QStringLiteral("▼"), row < rows - 1);
    }
}

void ProfileComboListView::paint_button(QPainter& painter, const QRect& rect, const QString& glyph,
                                        bool enabled) const
{
    painter.setPen(QPen(QColor(enabled ? "#4e4e4e" : "#2a2a2a"), 1));
    painter.setBrush(QColor(enabled ? "#343434" : "#1d1d1d"));
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // rectangle.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    QFont font = this->font();
    // pointSizeF() is -1 for a font sized in pixels, so 10 stands in and the glyph gets 9 points.
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(std::max(8.0, points - 1.0));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(enabled ? "#eeeeee" : "#5c5c5c"));
    painter.drawText(rect, Qt::AlignCenter, glyph);
}

// --- the box ------------------------------------------------------------------------------------

ReorderableProfileComboBox::ReorderableProfileComboBox(QWidget* parent) : QComboBox(parent)
{
    view_ = new ProfileComboListView(this);
    view_->setAccessibleName(QStringLiteral("프로필 목록"));
    setView(view_);
    // Has to follow setView(), so that this filter is newer than the container's.
    view_->install_arrow_filter();
    connect(view_, &ProfileComboListView::move_requested, this,
            &ReorderableProfileComboBox::move_row);
    connect(view_, &ProfileComboListView::arrow_released, this,
            &ReorderableProfileComboBox::restore_guarded_profile);
    // A press on a row's text is a real choice, so the guard is dropped; otherwise a delayed
    // restore could undo it.
    connect(view_, &ProfileComboListView::plain_pressed, this,
            [this] { arrow_guard_armed_ = false; });
}

QString ReorderableProfileComboBox::entry_text(int position, const QString& name)
{
    // The number is filled in first, so a "%1" inside a profile name is not taken for a
    // placeholder.
    return QStringLiteral("%1. %2").arg(position + 1).arg(name);
}

void ReorderableProfileComboBox::set_profiles(const std::vector<Entry>& entries,
                                              const QString& active_id)
{
    const QSignalBlocker blocker(this);
    clear();
    int active_row = 0;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        addItem(entry_text(i, entries[i].name), entries[i].id);
        // The bare name is kept apart from the numbered text, so renumber() can rebuild the text
        // after a move.
        setItemData(i, entries[i].name, NAME_ROLE);
        if (i < HOTKEY_PROFILES) {
            setItemData(i, QStringLiteral("Win+F%1").arg(i + 1), Qt::ToolTipRole);
        }
        if (entries[i].id == active_id) {
            active_row = i;
        }
    }
    setCurrentIndex(entries.empty() ? -1 : active_row);
}

QStringList ReorderableProfileComboBox::profile_ids() const
{
    QStringList ids;
    for (int i = 0; i < count(); ++i) {
        ids.append(itemData(i, ID_ROLE).toString());
    }
    return ids;
}

QString ReorderableProfileComboBox::current_profile_id() const
{
    return currentIndex() < 0 ? QString() : itemData(currentIndex(), ID_ROLE).toString();
}

void ReorderableProfileComboBox::select_profile_id(const QString& id)
{
    const int row = findData(id, ID_ROLE);
    if (row >= 0 && row != currentIndex()) {
        // Signals are blocked, so putting a profile back does not look like a switch to listeners.
        const QSignalBlocker blocker(this);
        setCurrentIndex(row);
    }
}

bool ReorderableProfileComboBox::arrow_guard_active() const
{
    return arrow_guard_armed_ && arrow_guard_clock_.isValid() &&
           arrow_guard_clock_.elapsed() < ARROW_GUARD_MS;
}

bool ReorderableProfileComboBox::keep_open_active() const
{
    return keep_open_armed_ && keep_open_clock_.isValid() &&
           keep_open_clock_.elapsed() < KEEP_OPEN_MS;
}

void ReorderableProfileComboBox::restore_guarded_profile()
{
    if (!guarded_id_.isEmpty()) {
        select_profile_id(guarded_id_);
    }
}

void ReorderableProfileComboBox::showPopup()
{
    // Taken before the list opens, as the profile that moves must preserve even if a click
    // disturbs the current row.
    opened_active_id_ = current_profile_id();
    // The rows' area, named for scripts that click the arrows (the combo box names its own
    // pop-up widgets).
    view_->viewport()->setObjectName(QStringLiteral("profileComboList"));
    QComboBox::showPopup();
}

void ReorderableProfileComboBox::hidePopup()
{
    // A close asked for right after an arrow press (the press's own release, a style that closes
    // on any click) is ignored; the list stays open for the next press.
    if (keep_open_active()) {
        return;
    }
    QComboBox::hidePopup();
}

void ReorderableProfileComboBox::move_row(int row, int direction)
{
    // Both guards are armed before the range check below, so a press on a dimmed arrow keeps the
    // list open as well.
    keep_open_armed_ = true;
    keep_open_clock_.start();
    // Runs 550 ms after the press. If a newer press restarted the clock, the guard is still active
    // and stays armed for that press's own timer.
    QTimer::singleShot(KEEP_OPEN_MS + 300, this, [this] {
        if (!keep_open_active()) {
            keep_open_armed_ = false;
        }
    });
    arrow_guard_armed_ = true;
    arrow_guard_clock_.start();
    guarded_id_ = opened_active_id_.isEmpty() ? current_profile_id() : opened_active_id_;
    restore_guarded_profile();
    // Repeats the restore shortly afterwards to catch a late change of the current row, unless a
    // plain press has ended the guard.
    for (const int delay : {40, 120}) {
        QTimer::singleShot(delay, this, [this] {
            if (arrow_guard_active()) {
                restore_guarded_profile();
            }
        });
    }

    const int target = row + direction;
    if (row < 0 || row >= count() || target < 0 || target >= count() || direction == 0) {
        return;
    }
    {
        // Taking a row out can shift the box's current index; listeners must not see that as a
        // profile switch.
        const QSignalBlocker blocker(this);
        auto* items = qobject_cast<QStandardItemModel*>(model());
        if (items != nullptr) {
            const QList<QStandardItem*> taken = items->takeRow(row);
            // The target index needs no correction for the removed row: moving B down in A, B, C,
            // D leaves A, C, D, and inserting at 2 gives A, C, B, D. insertRow() also takes back
            // ownership of the items that takeRow() released.
            items->insertRow(target, taken);
        }
        renumber();
        const int guarded_row = findData(guarded_id_, ID_ROLE);
        if (guarded_row >= 0) {
            setCurrentIndex(guarded_row);
        }
    }
    restore_guarded_profile();
    // Moves only the list's highlight to the moved row; the box's own current row stays on the
    // guarded profile.
    view_->setCurrentIndex(model()->index(target, modelColumn()));

    const QString opened = opened_active_id_.isEmpty() ? guarded_id_ : opened_active_id_;
    // Deferred until the mouse event has been handled, so a listener may rebuild the rows. The ids
    // are read when the timer fires, while `opened` is captured now because reopening the list
    // overwrites opened_active_id_.
    QTimer::singleShot(0, this, [this, opened] {
        emit order_changed(profile_ids(), opened);
        // Reopens the list if it was closed while the keep-open time is still running, for example
        // by a listener.
        if (!view_->isVisible() && keep_open_active()) {
            showPopup();
        }
    });
}

void ReorderableProfileComboBox::renumber()
{
    for (int i = 0; i < count(); ++i) {
        setItemText(i, entry_text(i, itemData(i, NAME_ROLE).toString()));
        // Shortcuts belong to positions, not profiles: a profile moved from 12th to 13th place
        // loses its "Win+F12" tooltip through the empty QVariant, and the one taking its place
        // gains it.
        setItemData(
            i, i < HOTKEY_PROFILES ? QVariant(QStringLiteral("Win+F%1").arg(i + 1)) : QVariant(),
            Qt::ToolTipRole);
    }
}

} // namespace qs::ui
