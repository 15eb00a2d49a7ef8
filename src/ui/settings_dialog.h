#pragma once

#include <QDialog>

class QBoxLayout;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace qs::ui {

class MainWindow;
class ToggleSwitch;

// The settings: start with Windows and the diagnostic log (switches that save at once), the
// update check, and the board's configuration store (import, export, clear), shown only while a
// Corvid board (kind "R") is connected. Modal; refuses to close while a storage operation runs.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MINIMUM_WIDTH = 470;
    static constexpr int REFRESH_MS = 500;

    explicit SettingsDialog(MainWindow* owner);

    static QString style_sheet();

    // The update card: button and status follow the owner's update operation.
    void refresh_update_section();
    // The device card: visible for a kind-"R" board; buttons and status follow its storage.
    void refresh_device_section();
    void confirm_device_load();
    void confirm_device_reset();
    // One option row: the switch (named after `title`) beside its title and description.
    ToggleSwitch* add_toggle_setting(QBoxLayout* layout, const QString& title,
                                     const QString& description, bool checked);

    ToggleSwitch* startup_check = nullptr;
    ToggleSwitch* debug_check = nullptr;
    QLabel* update_status = nullptr;
    QPushButton* update_button = nullptr;
    QFrame* device_card = nullptr;
    QLabel* device_title = nullptr;
    QLabel* device_status = nullptr;
    QPushButton* device_load_button = nullptr;
    QPushButton* device_save_button = nullptr;
    QPushButton* device_reset_button = nullptr;
    QPushButton* close_button = nullptr;
    QTimer* refresh_timer = nullptr;

public slots:
    // Every way of closing ends here (the close button, the window's X, Escape).
    void done(int result) override;

private:
    QFrame* card(const QString& title, QBoxLayout*& content);
    QPushButton* action_button(const QString& text, const QString& icon_name,
                               const QString& object_name);

    MainWindow* owner_;
};

} // namespace qs::ui
