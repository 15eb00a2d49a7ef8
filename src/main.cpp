#include "app/app_paths.h"
#include "app/desktop_backend.h"
#include "app/display_loss_guard.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "model/runtime_data_layout.h"
#include "platform/instance_api.h"
#include "ui/main_window.h"
#include "ui/ui_state_report.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs while the program loads, before main and before any Qt object exists.
const bool dpi_awareness_enabled = [] {
    qs::platform::enable_dpi_awareness();
    return true;
}();

const char* const APP_ICON_RELATIVE_PATH = "Q_크게채운_아이콘팩/Q_large_fill_max.ico";

} // namespace

int main(int argc, char** argv)
{
    (void)dpi_awareness_enabled;
    const auto root = qs::app::application_root();
    qs::model::AppPaths paths;
    paths.app_root = root;
    std::string layout_error;
    if (!qs::model::ensure_runtime_data_layout(paths, &layout_error)) {
        std::fprintf(stderr, "quillstream: %s\n", layout_error.c_str());
    }

    qs::app::SingleInstance instance(qs::platform::make_native_instance_api(paths.app_data_dir()));
    std::vector<std::string> args(argv, argv + argc);
    const bool tray = qs::app::startup_tray_requested(args);
    if (!instance.claim_single_instance(tray)) {
        return 0;
    }

    qs::platform::set_app_user_model_id(qs::app::WINDOWS_APP_USER_MODEL_ID);

    // Before Qt and the window: Xlib must hear of threads before its first connection, and the
    // window's engine installs its hooks on whatever desktop is in force.
    const qs::app::DesktopBackend desktop(
        [](const std::string& line) { std::fprintf(stderr, "quillstream: %s\n", line.c_str()); });

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
#ifndef Q_OS_WIN
    // The interface font only exists on Windows; a Korean font of the same weight stands in so
    // Hangul renders the same on every run instead of by per-glyph fallback.
    QFont::insertSubstitution(QStringLiteral("Malgun Gothic"), QStringLiteral("NanumGothic"));
#endif
    QApplication::setFont(QFont(QStringLiteral("Malgun Gothic"), 10));

    QIcon icon(QString::fromStdString(qs::app::resource_path(APP_ICON_RELATIVE_PATH).string()));
    const bool icon_loaded = !icon.isNull() && !icon.availableSizes().isEmpty();
    if (icon_loaded) {
        QApplication::setWindowIcon(icon);
    }

    qs::ui::MainWindowOptions options;
    options.paths = paths;
    options.started_in_tray = tray;
    // The hooks run wherever the desktop has them: Windows, and an X11 session.
    options.global_hooks = desktop.name() != "quiet";
    qs::ui::MainWindow window(std::move(options));
    if (const char* report = std::getenv("QUILLSTREAM_UI_STATE_FILE"); report && *report) {
        qs::ui::start_ui_state_report(&window, QString::fromLocal8Bit(report));
    }
    if (icon_loaded) {
        window.setWindowIcon(icon);
    }

    // A dead X server ends the program; the board must not go on with a running loop.
    const qs::app::DisplayLossGuard display_loss(window.device());

    instance.start_show_existing_event_listener(
        [&window] { emit window.external_show_requested(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&instance] { instance.stop_show_existing_event_listener(); });

    // A request from the system to end (SIGTERM, Ctrl+C) runs the same exit as the tray's.
    qs::app::TerminationSignals termination;
    QObject::connect(&termination, &qs::app::TerminationSignals::termination_requested, &window,
                     &qs::ui::MainWindow::handle_termination_request);
    termination.install();

    if (!tray) {
        window.show();
    }
    return QApplication::exec();
}
