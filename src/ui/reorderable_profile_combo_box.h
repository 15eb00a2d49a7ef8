#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QListView>
#include <QStringList>

namespace qs::ui {

// The open list of the profile box: each row carries a small ▲ and ▼ button at its right end.
// A left press on a button asks for the row to move and is consumed together with its release,
// so the press neither selects the row nor closes the list.
class ProfileComboListView final : public QListView {
    Q_OBJECT
public:
    static constexpr int RIGHT_PADDING = 44;
    static constexpr int BUTTON_RIGHT_INSET = 7;
    static constexpr int BUTTON_GAP = 3;

    explicit ProfileComboListView(QWidget* parent = nullptr);

    // The up and down buttons of a row (viewport coordinates).
    static QRect up_button_rect(const QRect& row);
    static QRect down_button_rect(const QRect& row);
    // −1 (up), +1 (down) or 0 for a viewport point over the buttons of `row`.
    int arrow_at(const QPoint& viewport_pos, int* row) const;

    // Filters the viewport ahead of the combo box's pop-up container (installed after it).
    void install_arrow_filter();
    // Set by a press on an arrow until its release has been consumed.
    bool arrow_press_pending() const { return arrow_press_; }
    // A press elsewhere ended the arrow guard.
    bool take_plain_press() { return std::exchange(plain_press_, false); }

signals:
    void move_requested(int row, int direction);
    // The release of an arrow press was consumed.
    void arrow_released();
    // A left press outside the buttons.
    void plain_pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paint_button(QPainter& painter, const QRect& rect, const QString& glyph,
                      bool enabled) const;
    bool arrow_press_ = false;
    bool plain_press_ = false;
};

// The profile box: rows "{number}. {name}" carrying the profile id, with ▲/▼ buttons in its open
// list that reorder the profiles without switching the active one and without closing the list.
class ReorderableProfileComboBox final : public QComboBox {
    Q_OBJECT
public:
    static constexpr int ID_ROLE = Qt::UserRole;
    static constexpr int NAME_ROLE = Qt::UserRole + 1;
    static constexpr int KEEP_OPEN_MS = 250;
    static constexpr int ARROW_GUARD_MS = 450;
    static constexpr int HOTKEY_PROFILES = 12;

    struct Entry {
        QString id;
        QString name;
    };

    explicit ReorderableProfileComboBox(QWidget* parent = nullptr);

    ProfileComboListView* list_view() const { return view_; }

    // Rebuilds the rows (signals blocked) and selects the active id (the first row without it).
    void set_profiles(const std::vector<Entry>& entries, const QString& active_id);
    QStringList profile_ids() const;
    QString current_profile_id() const;
    void select_profile_id(const QString& id);

    // While active, a change of the current row is answered by putting the guarded profile back.
    bool arrow_guard_active() const;
    void restore_guarded_profile();
    bool keep_open_active() const;

    void showPopup() override;
    void hidePopup() override;

    // Moves a row up (−1) or down (+1) as an arrow press does.
    void move_row(int row, int direction);

signals:
    // The profile ids in their new order and the profile active when the list was opened ("" if
    // none).
    void order_changed(const QStringList& ordered_ids, const QString& active_profile_id);

private:
    void renumber();
    static QString entry_text(int position, const QString& name);

    ProfileComboListView* view_ = nullptr;
    QString opened_active_id_;
    QString guarded_id_;
    QElapsedTimer keep_open_clock_;
    QElapsedTimer arrow_guard_clock_;
    bool keep_open_armed_ = false;
    bool arrow_guard_armed_ = false;
};

} // namespace qs::ui
