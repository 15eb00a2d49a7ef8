/*
 * Lets the user edit the list of program names linked to one profile. Both ways of adding, the
 * previous app's button and the typed name, go through add_app(), which checks the name, appends
 * it to apps_ and calls refresh(). apps_ is the master copy and the list widget mirrors it row by
 * row, so a row number is valid in both. Edits reach apps_ at once, whether the dialog is later
 * accepted or cancelled, so a caller must check the dialog's result before using apps().
 */
#include "ui/profile_apps_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qs::ui {

ProfileAppsDialog::ProfileAppsDialog(const QString& profile_name, const QStringList& apps,
                                     const QString& previous_app, Refusal refusal, QWidget* parent)
    : QDialog(parent), apps_(apps), previous_app_(previous_app), refusal_(std::move(refusal))
{
    setObjectName(QStringLiteral("profileAppsDialog"));
    setWindowTitle(QStringLiteral("앱 연결 - %1").arg(profile_name));
    setAccessibleName(windowTitle());

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("목록의 프로그램이 앞에 오면 \"%1\" 프로필로 전환합니다.").arg(profile_name),
        this);
    intro->setWordWrap(true);
    intro->setAccessibleName(intro->text());
    layout->addWidget(intro);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("profileAppsList"));
    list_->setAccessibleName(QStringLiteral("연결된 앱"));
    list_->setMinimumHeight(120);
    layout->addWidget(list_);

    add_previous_ = new QPushButton(this);
    add_previous_->setObjectName(QStringLiteral("profileAppsAddPrevious"));
    if (previous_app_.isEmpty()) {
        add_previous_->setText(QStringLiteral("앞에 있던 앱 추가 (없음)"));
        add_previous_->setEnabled(false);
    } else {
        add_previous_->setText(QStringLiteral("앞에 있던 앱 추가: %1").arg(previous_app_));
    }
    add_previous_->setAccessibleName(add_previous_->text());
    layout->addWidget(add_previous_);

    auto* by_hand = new QHBoxLayout();
    name_field_ = new QLineEdit(this);
    name_field_->setObjectName(QStringLiteral("profileAppsName"));
    name_field_->setPlaceholderText(QStringLiteral("프로그램 이름 (예: game.exe)"));
    name_field_->setAccessibleName(QStringLiteral("프로그램 이름"));
    by_hand->addWidget(name_field_, 1);
    add_ = new QPushButton(QStringLiteral("추가"), this);
    add_->setObjectName(QStringLiteral("profileAppsAdd"));
    add_->setAccessibleName(QStringLiteral("이름으로 추가"));
    by_hand->addWidget(add_);
    layout->addLayout(by_hand);

    remove_ = new QPushButton(QStringLiteral("선택한 앱 삭제"), this);
    remove_->setObjectName(QStringLiteral("profileAppsRemove"));
    remove_->setAccessibleName(remove_->text());
    layout->addWidget(remove_);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("profileAppsMessage"));
    message_->setWordWrap(true);
    message_->setAccessibleName(QStringLiteral("알림"));
    layout->addWidget(message_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("확인"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("확인"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("취소"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("취소"));
    layout->addWidget(buttons);

    connect(add_previous_, &QPushButton::clicked, this, [this] { add_app(previous_app_); });
    connect(add_, &QPushButton::clicked, this, [this] {
        // The field is cleared only after a successful addition, so a refused name stays there to
        // be corrected.
        if (add_app(name_field_->text())) {
            name_field_->clear();
        }
    });
    connect(name_field_, &QLineEdit::returnPressed, add_, &QPushButton::click);
    connect(remove_, &QPushButton::clicked, this, &ProfileAppsDialog::remove_selected);
    connect(list_, &QListWidget::currentRowChanged, this, [this] { refresh(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Return in the name field adds the name; it never closes the dialog.
    add_->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    // Fills the list for the first time. No row is current yet, so nothing is selected and the
    // remove button starts disabled.
    refresh();
}

// Checks run from cheap to costly: empty, already listed, then the caller's refusal. Each failure
// leaves apps_ as it was, shows its reason and returns false.
bool ProfileAppsDialog::add_app(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        message_->setText(QStringLiteral("프로그램 이름을 입력하세요."));
        return false;
    }
    for (const QString& listed : apps_) {
        // Case is ignored: with "Game.exe" listed, " game.exe " is turned down and the message
        // shows the listed spelling.
        if (listed.compare(trimmed, Qt::CaseInsensitive) == 0) {
            message_->setText(
                QStringLiteral("\"%1\"은(는) 이미 이 프로필에 연결되어 있습니다.").arg(listed));
            return false;
        }
    }
    // Without a refusal callback, any name that got this far is accepted.
    const QString refused = refusal_ ? refusal_(trimmed) : QString();
    if (!refused.isEmpty()) {
        message_->setText(refused);
        return false;
    }
    apps_.append(trimmed);
    message_->setText(QStringLiteral("\"%1\" 추가됨").arg(trimmed));
    refresh();
    // The new name is the last row. Selecting it fires currentRowChanged, which runs refresh()
    // again; the counts now match, so that pass only enables the remove button.
    list_->setCurrentRow(static_cast<int>(apps_.size()) - 1);
    return true;
}

void ProfileAppsDialog::remove_selected()
{
    const int row = list_->currentRow();
    // The row is -1 when nothing is selected.
    if (row < 0 || row >= apps_.size()) {
        return;
    }
    const QString removed = apps_.takeAt(row);
    message_->setText(QStringLiteral("\"%1\" 삭제됨").arg(removed));
    refresh();
}

void ProfileAppsDialog::refresh()
{
    // Read before clear(), which resets the current row.
    const int row = list_->currentRow();
    // A differing count is the only sign of a change, so an edit that keeps the length, such as a
    // rename in place, would not show up here.
    if (list_->count() != apps_.size()) {
        // Without the blocker, clear() could emit currentRowChanged and re-enter refresh() while
        // the list is half built.
        const QSignalBlocker blocker(list_);
        list_->clear();
        list_->addItems(apps_);
        // Keeps the selection near a removed row: removing row 2 of three gives min(2, 1) = 1, the
        // new last row. Removing the only entry gives -1, no selection.
        list_->setCurrentRow(std::min(row, static_cast<int>(apps_.size()) - 1));
    }
    remove_->setEnabled(list_->currentRow() >= 0);
}

} // namespace qs::ui
