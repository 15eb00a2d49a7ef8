// The application shell around the main window: the tray icon and its menu, closing that only
// hides, the show request of a second start, the end of the Windows session (and the Linux
// equivalents), the orderly shutdown, and the settings with the autostart option.

#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "input/trace_log.h"
#include "model/app_settings.h"
#include "model/startup_setting_applier.h"
#include "platform/instance_api.h"
#include "platform/process_info.h"
#include "platform/task_scheduler_tool.h"
#include "platform/win_values.h"
#include "platform/window_messages.h"
#include "ui/app_native_event_filter.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#ifndef Q_OS_WIN
#include <QSessionManager>
#endif

#include <exception>

namespace qs::ui {

namespace {

const char* bool_text(bool value)
{
    return value ? "True" : "False";
}

// char8_t, so that the Hangul folder name is read as UTF-8 on Windows too (a plain char path is
// decoded in the ANSI code page there).
const char8_t* const APP_ICON_RELATIVE_PATH = u8"Q_크게채운_아이콘팩/Q_large_fill_max.ico";

// Registers or deletes the autostart task with the system's schtasks (recorded off Windows).
std::function<model::StartupTaskResult(bool)>
native_startup_task_change(const model::AppPaths& paths)
{
    model::StartupTaskRegistrar::Deps deps;
    deps.tool =
        std::shared_ptr<platform::TaskSchedulerTool>(platform::make_native_task_scheduler_tool());
    deps.data_dir = paths.app_data_dir();
    deps.executable = platform::executable_path();
    deps.process_id = platform::current_process_id();
    deps.env = [](const char* name) { return platform::environment_variable(name); };
    auto registrar = std::make_shared<model::StartupTaskRegistrar>(std::move(deps));
    return [registrar](bool enabled) {
        return enabled ? registrar->register_windows_startup_task()
                       : registrar->unregister_windows_startup_task();
    };
}

// Notices the application being asked to quit (QEvent::Quit: quit(), the session manager). Qt
// then closes every window first and gives up quitting if one refuses, as the main window does
// when it only hides in the tray; with this the close knows that a real exit is under way.
class QuitWatcher final : public QObject {
public:
    QuitWatcher(MainWindow* window, bool& quitting) : QObject(window), quitting_(quitting) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            quitting_ = true;
        }
        return false;
    }

private:
    bool& quitting_;
};

} // namespace

void MainWindow::trace_line(const std::string& message)
{
    if (trace_) {
        trace_->trace_profile_hotkey(message);
    }
}

// --- tray ------------------------------------------------------------------------------------

void MainWindow::setup_tray_icon()
{
    if (tray_icon != nullptr) {
        return;
    }
    const bool available = options_.system_tray_available
                               ? options_.system_tray_available()
                               : QSystemTrayIcon::isSystemTrayAvailable();
    if (!available) {
        // The shell's notification area may come up after this program (an early autostart).
        if (tray_retry_timer_ == nullptr) {
            tray_retry_timer_ = new QTimer(this);
            tray_retry_timer_->setSingleShot(true);
            tray_retry_timer_->setInterval(TRAY_RETRY_MS);
            connect(tray_retry_timer_, &QTimer::timeout, this, &MainWindow::setup_tray_icon);
        }
        if (!quitting_) {
            tray_retry_timer_->start();
        }
        return;
    }
    QIcon icon = windowIcon();
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        const auto file = options_.paths.resource_folder() / APP_ICON_RELATIVE_PATH;
        icon = QIcon(QString::fromStdU16String(file.u16string()));
    }
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        log(QStringLiteral("트레이 아이콘 없음: 아이콘 파일을 찾지 못했어."));
        return;
    }

    tray_menu = new QMenu(this);
    tray_menu->setAccessibleName(QStringLiteral("트레이 메뉴"));
    QAction* open_action = tray_menu->addAction(QStringLiteral("창 열기"));
    tray_menu->setDefaultAction(open_action);
    tray_menu->addSeparator();
    QAction* quit_action = tray_menu->addAction(QStringLiteral("종료"));
    connect(open_action, &QAction::triggered, this, &MainWindow::show_from_tray);
    connect(quit_action, &QAction::triggered, this, &MainWindow::quit_from_tray);

    tray_icon = new QSystemTrayIcon(icon, this);
    tray_icon->setContextMenu(tray_menu);
    tray_icon->setToolTip(device_title_text_);
    connect(tray_icon, &QSystemTrayIcon::activated, this, &MainWindow::handle_tray_icon_activated);
    tray_icon->show();
    trace_line("tray_icon_ready");
}

void MainWindow::handle_tray_icon_activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick) {
        show_from_tray();
    }
}

void MainWindow::show_from_tray()
{
    const bool was_visible = isVisible();
    const bool minimized = isMinimized();
    if (minimized) {
        showNormal();
    } else {
        show();
    }
    setVisible(true);
    // A window shown from hidden may come up with a stale layout; the next turn of the event
    // loop lays it out again and brings it to the front.
    QTimer::singleShot(0, this, [this] {
        if (QWidget* central = centralWidget()) {
            if (central->layout() != nullptr) {
                central->layout()->activate();
            }
            central->update();
        }
        update();
        raise();
        activateWindow();
    });
    trace_line(std::string("show_from_tray was_visible=") + bool_text(was_visible) +
               " minimized=" + bool_text(minimized));
    qInfo("show request served: window visible");
}

void MainWindow::quit_from_tray()
{
    quitting_ = true;
    close();
    QCoreApplication::quit();
}

// --- the show request of a second start --------------------------------------------------------

void MainWindow::handle_external_show_request()
{
    trace_line("external_show_request received source=event");
    show_from_tray();
}

void MainWindow::allow_external_show_message()
{
    std::string error;
#ifdef Q_OS_WIN
    // The window needs its handle now: a copy started hidden in the tray must still be found.
    auto window = reinterpret_cast<platform::NativeWindow>(winId());
#else
    platform::NativeWindow window = nullptr;
#endif
    const bool allowed = platform::change_window_message_filter(
        window, WINDOWS_SHOW_EXISTING_MESSAGE, platform::MSGFLT_ALLOW_ACTION, &error);
    trace_line(std::string("external_show_message_filter allowed=") + bool_text(allowed) +
               " error=" + (error.empty() ? std::string("-") : error));
}

void MainWindow::install_native_event_filter()
{
    native_event_filter_ = std::make_unique<AppNativeEventFilter>(this);
    qApp->installNativeEventFilter(native_event_filter_.get());
    allow_external_show_message();
    install_session_end_handling();
}

std::optional<std::intptr_t> MainWindow::handle_native_help_message(const QString& source)
{
    // Help never opens; with Win held it is the first profile's hotkey.
    const bool modifier_down = own_app_profile_modifier_down();
    trace_line("native_WM_HELP source=" + source.toStdString() +
               " modifier=" + (modifier_down ? "True" : "False"));
    if (modifier_down) {
        handle_window_profile_function_key(platform::vk::F1, true);
    }
    trace_line("native_WM_HELP_handled source=" + source.toStdString());
    return 1;
}

// --- session end and shutdown -----------------------------------------------------------------

void MainWindow::install_session_end_handling()
{
    qApp->installEventFilter(new QuitWatcher(this, quitting_));
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { run_orderly_shutdown("about_to_quit"); });
#ifndef Q_OS_WIN
    // Off Windows the desktop's session manager asks for the data first (Windows sends
    // WM_QUERYENDSESSION, which the native filter answers), then ends the program.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        prepare_windows_shutdown();
        retry_pending_saves();
    });
#endif
}

void MainWindow::prepare_windows_shutdown()
{
    windows_session_ending_ = true;
    trace_line("windows_session_ending=True");
}

void MainWindow::cancel_windows_shutdown()
{
    windows_session_ending_ = false;
    trace_line("windows_session_ending=False");
}

void MainWindow::handle_windows_end_session()
{
    windows_session_ending_ = true;
    quitting_ = true;
    trace_line("windows_end_session");
    // The process ends right after this message: everything is released and saved now.
    run_orderly_shutdown("windows_end_session");
}

void MainWindow::handle_termination_request(const QString& source)
{
    trace_line("termination_request source=" + source.toStdString());
    log(QStringLiteral("종료 요청: ") + source);
    // No message box may hold the exit up.
    windows_session_ending_ = true;
    quitting_ = true;
    close();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!quitting_ && !QCoreApplication::closingDown() && tray_icon != nullptr &&
        tray_icon->isVisible()) {
        event->ignore();
        // A recording hears the whole desktop and lets every trigger through; hidden in the
        // tray nobody could see or stop it, so it ends as its stop control would end it. The
        // same holds for a coordinate capture. Minimising leaves both running.
        if (current_editor_canvas_ != nullptr) {
            current_editor_canvas_->stop_recording();
            current_editor_canvas_->stop_coordinate_capture();
        }
        hide();
        trace_line("window_close_to_tray");
        return;
    }
    const bool exit_already_requested = quitting_;
    run_orderly_shutdown("close");
    event->accept();
    QMainWindow::closeEvent(event);
    // Without a tray icon nothing could bring a hidden window back: this close is the exit.
    if (!exit_already_requested) {
        QCoreApplication::quit();
    }
}

void MainWindow::run_orderly_shutdown(const char* reason)
{
    if (shutdown_completed_) {
        return;
    }
    shutdown_completed_ = true;
    quitting_ = true;
    trace_line(std::string("application_shutdown reason=") + reason);
    try {
        stop_update_thread();
    } catch (...) {
    }
    if (tray_retry_timer_ != nullptr) {
        tray_retry_timer_->stop();
    }
    // Each step on its own: a failing one must not keep the board held or the data unsaved.
    try {
        retry_pending_saves();
    } catch (...) {
    }
    if (controller_) {
        try {
            controller_->reset_simple_keyboard_input("application_close", false);
        } catch (...) {
        }
        try {
            controller_->publish_text_input_focus(false);
            controller_->raw_keyboard_input().set_text_input_passthrough_mode(false, "close");
        } catch (...) {
        }
        try {
            controller_->echo().queue_keyboard_release_all_ignores();
        } catch (...) {
        }
        try {
            controller_->keyboard_passthrough_state().with_lock([](auto& sets) {
                sets.keyboard_passthrough_down.clear();
                sets.keyboard_physical_down.clear();
                sets.keyboard_physical_repeat_suppressed_logged.clear();
                sets.win_hold_passthrough_keys.clear();
                sets.win_combo_suppressed_until_keyup.clear();
            });
        } catch (...) {
        }
        try {
            controller_->stop_all_macros();
        } catch (...) {
        }
        try {
            controller_->echo().queue_keyboard_release_all_ignores();
        } catch (...) {
        }
    }
    if (device_) {
        try {
            const bool neutralized = device_->release_all_and_settle();
            trace_line(std::string("application_close_rp_neutral_settle ok=") +
                       bool_text(neutralized));
        } catch (...) {
        }
    }
    try {
        finish_manual_device_operation_before_exit();
    } catch (const std::exception& e) {
        log(QStringLiteral("종료 중 장치 작업 대기 실패: ") + QString::fromUtf8(e.what()));
    }
    if (controller_) {
        try {
            controller_->stop_keyboard_hook();
        } catch (...) {
        }
        try {
            controller_->stop_mouse_hook();
        } catch (...) {
        }
    }
    try {
        unregister_profile_hotkeys();
    } catch (...) {
    }
    if (trace_) {
        trace_->shutdown_profile_trace();
    }
    if (tray_icon != nullptr) {
        tray_icon->hide();
    }
}

// --- settings ------------------------------------------------------------------------------------

void MainWindow::open_settings_dialog()
{
    if (settings_dialog && settings_dialog->isVisible()) {
        settings_dialog->raise();
        settings_dialog->activateWindow();
        return;
    }
    auto* dialog = new SettingsDialog(this);
    connect(dialog, &QObject::destroyed, this, &MainWindow::handle_settings_dialog_destroyed);
    settings_dialog = dialog;
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::handle_settings_dialog_destroyed()
{
    settings_dialog = nullptr;
}

void MainWindow::refresh_settings_device_section()
{
    if (settings_dialog) {
        settings_dialog->refresh_device_section();
    }
}

bool MainWindow::persist_app_settings()
{
    std::string error;
    if (!model::save_app_settings(options_.paths, app_settings_, &error)) {
        prompts_->warning(this, QStringLiteral("설정 저장 실패"),
                          QStringLiteral("설정 파일을 저장하지 못했습니다.\n") +
                              QString::fromStdString(error));
        return false;
    }
    // The file now holds what the user sees in the dialog: the task may follow it again.
    startup_task_held_ = false;
    return true;
}

void MainWindow::set_windows_startup_enabled(bool enabled)
{
    const bool previous = app_settings_.windows_startup_enabled;
    app_settings_.windows_startup_enabled = enabled;
    if (!persist_app_settings()) {
        app_settings_.windows_startup_enabled = previous;
        return;
    }
    apply_windows_startup_setting_async(enabled);
}

void MainWindow::set_debug_logging_enabled(bool enabled)
{
    const bool previous = app_settings_.debug_logging_enabled;
    app_settings_.debug_logging_enabled = enabled;
    if (!persist_app_settings()) {
        app_settings_.debug_logging_enabled = previous;
        return;
    }
    trace_->set_profile_trace_enabled(enabled);
    if (enabled) {
        trace_line("debug_logging_enabled");
    }
}

void MainWindow::ensure_startup_task_async()
{
    // A start by the task itself leaves the task as it is; a start by hand registers it again,
    // so that it names the program where it now lies.
    if (options_.started_in_tray) {
        return;
    }
    // Unreadable settings read as the defaults, whose autostart is on: registering now would
    // undo a user's "off" that the damaged file held.
    if (startup_task_held_) {
        trace_line("startup_task_held reason=settings_unreadable");
        return;
    }
    apply_windows_startup_setting_async(app_settings_.windows_startup_enabled);
}

void MainWindow::apply_windows_startup_setting_async(bool enabled)
{
    if (!startup_setting_applier_) {
        auto change = options_.startup_task_change ? options_.startup_task_change
                                                   : native_startup_task_change(options_.paths);
        startup_setting_applier_ = std::make_unique<model::StartupSettingApplier>(
            std::move(change), [this](bool on, bool succeeded, const std::string& detail) {
                // Queued to the GUI thread by the connection made at start.
                emit startup_task_finished(on, succeeded, QString::fromStdString(detail));
            });
    }
    startup_setting_applier_->apply_async(enabled);
}

void MainWindow::handle_startup_task_finished(bool enabled, bool succeeded, const QString& detail)
{
    trace_line(std::string("startup_task_") + (enabled ? "register" : "unregister") +
               " ok=" + bool_text(succeeded) +
               " detail=" + (detail.isEmpty() ? std::string("-") : detail.toStdString()));
    if (succeeded || windows_session_ending_ || quitting_) {
        return;
    }
    prompts_->warning(this, QStringLiteral("자동 실행 설정 실패"),
                      QStringLiteral("Windows 자동 실행 설정을 적용하지 못했습니다.\n") +
                          (detail.isEmpty() ? QStringLiteral("작업 스케줄러 응답 없음") : detail));
}

} // namespace qs::ui
