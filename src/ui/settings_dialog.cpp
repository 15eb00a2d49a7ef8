#include "ui/settings_dialog.h"

#include "model/app_version.h"
#include "ui/main_window.h"
#include "ui/toggle_switch.h"
#include "ui/ui_theme.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace qs::ui {

namespace {

constexpr int ACTION_WIDTH = 150;
constexpr int CLOSE_WIDTH = 92;
constexpr int BUTTON_ICON_SIZE = 22;

QString c(const char* key)
{
    return UITheme::color(QString::fromLatin1(key));
}

} // namespace

QString SettingsDialog::style_sheet()
{
    const QString button_shape =
        QStringLiteral("min-height: 38px; border-radius: 7px; font-size: 13px; font-weight: 900; "
                       "padding: 0px 14px;");
    return QStringLiteral(
               "QDialog { background: %1; color: %2; }"
               "QLabel { color: %2; background: transparent; }"
               "QLabel#settingsTitle { font-size: 21px; font-weight: 900; }"
               "QLabel#settingsSection { font-size: 16px; font-weight: 900; }"
               "QLabel#settingsDescription { font-size: 12px; color: %3; }"
               "QLabel#settingsStatus { font-size: 12px; font-weight: 700; color: %3; }"
               "QLabel#settingsOptionTitle { font-size: 14px; font-weight: 800; }"
               "QFrame#settingsCard { background: %4; border: 1px solid %5; border-radius: 10px; }"
               "QPushButton#settingsAction, QPushButton#settingsClose { %6 border: 1px solid %7; "
               "background: %8; color: %2; }"
               "QPushButton#settingsAction:hover, QPushButton#settingsClose:hover { "
               "border: 1px solid %9; background: %10; }"
               "QPushButton#settingsAction:disabled, QPushButton#settingsClose:disabled { "
               "color: %11; border: 1px solid %5; }"
               "QPushButton#dangerAction { %6 border: 1px solid %12; color: %12; "
               "background: transparent; }"
               "QPushButton#dangerAction:hover { background: rgba(255, 77, 109, 32); }"
               "QPushButton#dangerAction:disabled { color: %11; border: 1px solid %5; }")
        .arg(c("window"), c("textPrimary"), c("textSecondary"), c("surface"), c("borderSoft"),
             button_shape, c("border"), c("surfaceRaised"), c("accent"))
        .arg(c("surfaceHover"), c("textMuted"), c("danger"));
}

SettingsDialog::SettingsDialog(MainWindow* owner) : QDialog(owner), owner_(owner)
{
    setWindowTitle(QStringLiteral("설정"));
    setAccessibleName(QStringLiteral("설정"));
    setMinimumWidth(MINIMUM_WIDTH);
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, true);
    setStyleSheet(style_sheet());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(22, 20, 22, 18);
    root->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("설정"), this);
    title->setObjectName(QStringLiteral("settingsTitle"));
    root->addWidget(title);

    // Options.
    QBoxLayout* options = nullptr;
    root->addWidget(card(QStringLiteral("프로그램"), options));
    options->setSpacing(13);
    const model::AppSettings& settings = owner_->app_settings();
    startup_check = add_toggle_setting(
        options, QStringLiteral("Windows 시작 시 자동 실행"),
        QStringLiteral("컴퓨터를 켜면 Quillstream가 자동으로 실행되어 트레이에서 대기합니다."),
        settings.windows_startup_enabled);
    debug_check = add_toggle_setting(
        options, QStringLiteral("문제 확인용 로그 저장"),
        QStringLiteral("문제가 생겼을 때 원인을 찾을 수 있도록 프로그램의 동작 기록을 저장합니다."),
        settings.debug_logging_enabled);
    connect(startup_check, &QCheckBox::toggled, owner_, &MainWindow::set_windows_startup_enabled);
    connect(debug_check, &QCheckBox::toggled, owner_, &MainWindow::set_debug_logging_enabled);

    // Updates.
    QBoxLayout* updates = nullptr;
    root->addWidget(card(QStringLiteral("앱 업데이트"), updates));
    updates->setSpacing(10);
    update_status = new QLabel(this);
    update_status->setObjectName(QStringLiteral("settingsStatus"));
    update_status->setAccessibleName(QStringLiteral("업데이트 상태"));
    updates->addWidget(update_status);
    update_button =
        action_button(QStringLiteral("업데이트 확인"), QString(), QStringLiteral("settingsAction"));
    update_button->setFixedWidth(ACTION_WIDTH);
    updates->addWidget(update_button, 0, Qt::AlignRight);
    connect(update_button, &QPushButton::clicked, this, [this] {
        owner_->check_for_updates(true);
        refresh_update_section();
    });

    // The board's store.
    device_card = new QFrame(this);
    device_card->setObjectName(QStringLiteral("settingsCard"));
    auto* device = new QVBoxLayout(device_card);
    device->setContentsMargins(18, 16, 18, 16);
    device->setSpacing(12);
    device_title = new QLabel(QStringLiteral("Corvid 장치"), device_card);
    device_title->setObjectName(QStringLiteral("settingsSection"));
    device->addWidget(device_title);
    device_status = new QLabel(device_card);
    device_status->setObjectName(QStringLiteral("settingsStatus"));
    device_status->setWordWrap(true);
    device_status->setAccessibleName(QStringLiteral("장치 상태"));
    device->addWidget(device_status);
    auto* exchange = new QHBoxLayout;
    exchange->setContentsMargins(0, 0, 0, 0);
    exchange->setSpacing(10);
    device_load_button = action_button(QStringLiteral("장치에서 불러오기"),
                                       QStringLiteral("refresh"), QStringLiteral("settingsAction"));
    device_save_button = action_button(QStringLiteral("장치로 내보내기"), QStringLiteral("save"),
                                       QStringLiteral("settingsAction"));
    exchange->addWidget(device_load_button, 1);
    exchange->addWidget(device_save_button, 1);
    device->addLayout(exchange);
    device_reset_button = action_button(QStringLiteral("장치 초기화"), QStringLiteral("reset"),
                                        QStringLiteral("dangerAction"));
    device_reset_button->setFixedWidth(ACTION_WIDTH);
    device->addWidget(device_reset_button, 0, Qt::AlignRight);
    root->addWidget(device_card);
    connect(device_save_button, &QPushButton::clicked, this,
            [this] { owner_->start_device_settings_operation(QStringLiteral("save")); });
    connect(device_load_button, &QPushButton::clicked, this, &SettingsDialog::confirm_device_load);
    connect(device_reset_button, &QPushButton::clicked, this,
            &SettingsDialog::confirm_device_reset);

    // Close.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    close_button =
        action_button(QStringLiteral("닫기"), QString(), QStringLiteral("settingsClose"));
    close_button->setFixedWidth(CLOSE_WIDTH);
    close_button->setDefault(false);
    close_button->setAutoDefault(false);
    bottom->addWidget(close_button);
    root->addLayout(bottom);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);

    refresh_timer = new QTimer(this);
    refresh_timer->setInterval(REFRESH_MS);
    connect(refresh_timer, &QTimer::timeout, this, &SettingsDialog::refresh_device_section);
    refresh_timer->start();

    refresh_update_section();
    refresh_device_section();
}

QFrame* SettingsDialog::card(const QString& title, QBoxLayout*& content)
{
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("settingsCard"));
    content = new QVBoxLayout(frame);
    content->setContentsMargins(18, 16, 18, 16);
    auto* label = new QLabel(title, frame);
    label->setObjectName(QStringLiteral("settingsSection"));
    content->addWidget(label);
    return frame;
}

QPushButton* SettingsDialog::action_button(const QString& text, const QString& icon_name,
                                           const QString& object_name)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(object_name);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    if (!icon_name.isEmpty()) {
        button->setIcon(ui_icon(icon_name));
        button->setIconSize(QSize(BUTTON_ICON_SIZE, BUTTON_ICON_SIZE));
    }
    return button;
}

ToggleSwitch* SettingsDialog::add_toggle_setting(QBoxLayout* layout, const QString& title,
                                                 const QString& description, bool checked)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    auto* toggle = new ToggleSwitch(this);
    toggle->setChecked(checked);
    toggle->setAccessibleName(title);
    toggle->setAccessibleDescription(description);
    row->addWidget(toggle, 0, Qt::AlignLeft | Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto* title_label = new QLabel(title, this);
    title_label->setObjectName(QStringLiteral("settingsOptionTitle"));
    title_label->setBuddy(toggle);
    auto* description_label = new QLabel(description, this);
    description_label->setObjectName(QStringLiteral("settingsDescription"));
    description_label->setWordWrap(true);
    texts->addWidget(title_label);
    texts->addWidget(description_label);
    row->addLayout(texts, 1);
    layout->addLayout(row);
    return toggle;
}

void SettingsDialog::refresh_update_section()
{
    const QString version = QString::fromLatin1(model::APP_VERSION);
    if (owner_->update_operation_running()) {
        update_button->setEnabled(false);
        update_button->setText(QStringLiteral("확인 중..."));
        update_status->setText(QStringLiteral("현재 버전  v%1  ·  업데이트 작업 중").arg(version));
    } else {
        update_button->setEnabled(true);
        update_button->setText(QStringLiteral("업데이트 확인"));
        update_status->setText(QStringLiteral("현재 버전  v%1").arg(version));
    }
    update_button->setAccessibleName(update_button->text());
}

void SettingsDialog::refresh_device_section()
{
    if (owner_->connected_kind_code() != QLatin1String("R")) {
        device_card->hide();
        return;
    }
    device_card->show();
    const bool ready = owner_->connected_storage_ready();
    const bool busy = owner_->device_operation_running();
    for (auto* button : {device_load_button, device_save_button, device_reset_button}) {
        button->setEnabled(ready && !busy);
    }
    QString status;
    if (busy) {
        status = QStringLiteral("장치 작업을 처리하고 있습니다…");
    } else if (ready) {
        status =
            QStringLiteral("설정은 PC에 자동 저장됩니다.\n기기에 저장하거나 기기에서 불러올 수 "
                           "있습니다.");
    } else {
        status = QStringLiteral("이 Corvid 펌웨어에서는 장치 저장 기능을 사용할 수 없습니다.");
    }
    if (device_status->text() != status) {
        device_status->setText(status);
    }
}

void SettingsDialog::confirm_device_load()
{
    if (owner_->prompts().question(
            this, QStringLiteral("장치에서 불러오기"),
            QStringLiteral("Corvid의 매크로·프로필·키 매핑으로 현재 PC 저장파일을 바꿀까?\n기존 PC "
                           "파일은 먼저 백업됩니다."))) {
        owner_->start_device_settings_operation(QStringLiteral("load"));
    }
}

void SettingsDialog::confirm_device_reset()
{
    if (owner_->prompts().question(
            this, QStringLiteral("장치 초기화"),
            QStringLiteral("Corvid 장치에 저장된 설정만 지울까?\nPC에 저장된 매크로와 프로필은 "
                           "그대로 유지됩니다."))) {
        owner_->start_device_settings_operation(QStringLiteral("reset"));
    }
}

void SettingsDialog::done(int result)
{
    if (owner_->device_operation_running()) {
        device_status->setText(QStringLiteral("장치 작업이 끝난 뒤 닫을 수 있습니다."));
        return;
    }
    refresh_timer->stop();
    QDialog::done(result);
    // The dialog is thrown away however it was closed; deleting twice is harmless.
    deleteLater();
}

} // namespace qs::ui
