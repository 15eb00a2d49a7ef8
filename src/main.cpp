#include "app/app_paths.h"
#include "app/desktop_backend.h"
#include "app/display_loss_guard.h"
#include "app/first_paint_report.h"
#include "app/quit_request.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "model/runtime_data_layout.h"
#include "platform/instance_api.h"
#include "ui/main_window.h"
#include "ui/ui_state_report.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// Runs while the program loads, before main and before any Qt object exists.
const bool process_set_up = [] {
    qs::platform::restrict_library_search_to_program_folder();
    qs::platform::enable_dpi_awareness();
    return true;
}();

// A char8_t literal: a path made from a plain char string is decoded in the ANSI code page on
// Windows, which turns the Hangul folder name into a folder that does not exist.
const char8_t* const APP_ICON_RELATIVE_PATH = u8"Q_크게채운_아이콘팩/Q_large_fill_max.ico";

QString to_qstring(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// A problem at start-up reaches the user: on Windows the program has no console, so it is shown
// in a message box (once Qt is up); elsewhere it goes to stderr, where a start from a terminal or
// a test sees it.
void report_startup_problem(const std::string& text, bool qt_ready)
{
    std::fprintf(stderr, "quillstream: %s\n", text.c_str());
#ifdef Q_OS_WIN
    if (qt_ready) {
        QMessageBox::critical(nullptr, QStringLiteral("Quillstream"), QString::fromStdString(text));
    }
#else
    (void)qt_ready;
#endif
}

// Qt's own Korean texts (standard buttons, file dialogs), shipped beside the Windows program.
void install_qt_translation(QApplication& app, const std::filesystem::path& root)
{
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ko"), to_qstring(root / "translations"))) {
        QApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

int run(int argc, char** argv)
{
    const auto root = qs::app::application_root();
    // Plugins come from the program's folder alone: a Qt installed elsewhere on the machine (or
    // QT_PLUGIN_PATH) never mixes its plugins into this one.
#ifdef Q_OS_WIN
    QCoreApplication::setLibraryPaths({to_qstring(root)});
#endif
    qs::model::AppPaths paths;
    paths.app_root = root;
    std::string layout_error;
    if (!qs::model::ensure_runtime_data_layout(paths, &layout_error) && layout_error.empty()) {
        layout_error = "the data folder could not be prepared";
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
    qs::app::FirstPaintReport::install_if_asked();
    QApplication::setQuitOnLastWindowClosed(false);
    install_qt_translation(app, root);
    if (!layout_error.empty()) {
        report_startup_problem(layout_error, true);
    }
    // The interface font is Windows' own; where it is missing (Linux, Wine) a Korean font of the
    // same weight stands in, so Hangul renders the same on every run instead of by per-glyph
    // fallback. Where Malgun Gothic exists the substitution has no effect.
    QFont::insertSubstitution(QStringLiteral("Malgun Gothic"), QStringLiteral("NanumGothic"));
    QApplication::setFont(QFont(QStringLiteral("Malgun Gothic"), 10));

    QIcon icon(to_qstring(qs::app::resource_path(APP_ICON_RELATIVE_PATH)));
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

#ifdef Q_OS_WIN
    // The installer ends a running copy through the quit event, by the tray's exit. (Only on
    // Windows: elsewhere a named event is tied to the single-instance claim.)
    qs::app::QuitRequestListener quit_requests(
        qs::platform::make_native_instance_api(paths.app_data_dir()));
    quit_requests.start([&window] {
        QMetaObject::invokeMethod(
            &window, [&window] { window.handle_termination_request(QStringLiteral("installer")); },
            Qt::QueuedConnection);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
                     [&quit_requests] { quit_requests.stop(); });
#endif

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

} // namespace

int main(int argc, char** argv)
{
    (void)process_set_up;
    try {
        const int code = run(argc, argv);
        // Everything is released and written by now (the window's close, then its destructor).
        qs::platform::end_process_after_shutdown(code);
        return code;
    } catch (const std::exception& e) {
        // The window and its QApplication are gone by now; one of its own carries the message.
        QApplication app(argc, argv);
        report_startup_problem(std::string("could not start: ") + e.what(), true);
        return 1;
    }
}
