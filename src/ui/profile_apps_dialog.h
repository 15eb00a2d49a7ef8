#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qs::ui {

// "앱 연결…": the program names of one profile. Lists them, adds the program that was in front
// before this window with one click, adds a name typed by hand and removes names. A name that
// another profile (or this one) has already is refused with a message that names the owner.
class ProfileAppsDialog : public QDialog {
    Q_OBJECT
public:
    // Why `name` cannot be linked to this profile ("" when it can), asked before each addition.
    using Refusal = std::function<QString(const QString& name)>;

    ProfileAppsDialog(const QString& profile_name, const QStringList& apps,
                      const QString& previous_app, Refusal refusal, QWidget* parent = nullptr);

    QStringList apps() const { return apps_; }
    // Adds `name` (trimmed) unless it is empty or refused; the refusal shows in the dialog.
    bool add_app(const QString& name);

    QListWidget* list() const { return list_; }
    QPushButton* add_previous_button() const { return add_previous_; }
    QLineEdit* name_field() const { return name_field_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QLabel* message_label() const { return message_; }

private:
    void refresh();
    void remove_selected();

    QStringList apps_;
    const QString previous_app_;
    const Refusal refusal_;
    QListWidget* list_ = nullptr;
    QPushButton* add_previous_ = nullptr;
    QLineEdit* name_field_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace qs::ui
