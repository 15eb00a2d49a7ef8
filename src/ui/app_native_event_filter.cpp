#include "ui/app_native_event_filter.h"

#include "engine/macro_controller.h"
#include "platform/win_values.h"
#include "ui/main_window.h"

#include <QByteArray>
#include <QTimer>

#include <exception>

namespace qs::ui {

AppNativeEventFilter::AppNativeEventFilter(MainWindow* window) : window_(window) {}

bool AppNativeEventFilter::window_input_message(std::uint32_t message)
{
    switch (message) {
    case platform::wm::INPUT:
    case platform::wm::HOTKEY:
    case platform::wm::KEYDOWN:
    case platform::wm::KEYUP:
    case platform::wm::SYSKEYDOWN:
    case platform::wm::SYSKEYUP:
        return true;
    default:
        return false;
    }
}

bool AppNativeEventFilter::nativeEventFilter(const QByteArray& event_type, void* message,
                                             qintptr* result)
{
    platform::WindowMessage decoded;
    if (!platform::decode_native_window_message(event_type.toStdString(), message, decoded)) {
        return false;
    }
    // A posted message passes here twice: once as the event dispatcher takes it from the queue
    // and once from the window procedure. The window's own input messages are read once, from
    // the window procedure (a Raw Input record read twice would be two key events).
    if (event_type == QByteArrayLiteral("windows_dispatcher_MSG") &&
        window_input_message(decoded.message)) {
        return false;
    }
    const auto handled = handle_window_message(decoded);
    if (!handled) {
        return false;
    }
    if (result != nullptr) {
        *result = static_cast<qintptr>(*handled);
    }
    return true;
}

std::optional<std::intptr_t>
AppNativeEventFilter::handle_window_message(const platform::WindowMessage& message)
{
    MainWindow* window = window_.data();
    if (window == nullptr) {
        return std::nullopt;
    }
    try {
        switch (message.message) {
        case MainWindow::WINDOWS_SHOW_EXISTING_MESSAGE:
            window->trace_line("external_show_request received");
            // Showing activates windows and may pump messages; not from inside the filter.
            QTimer::singleShot(0, window, &MainWindow::show_from_tray);
            return 0;
        case platform::wm::QUERYENDSESSION:
            window->prepare_windows_shutdown();
            return 1; // the application agrees to end the session
        case platform::wm::ENDSESSION:
            if (message.wparam != 0) {
                window->handle_windows_end_session();
            } else {
                window->cancel_windows_shutdown();
            }
            return std::nullopt;
        case platform::wm::HELP:
            return window->handle_native_help_message(QStringLiteral("nativeEvent"));
        case platform::wm::INPUT:
            // Raw Input reads the record; the default processing must still run.
            window->handle_native_raw_input(message.lparam);
            return std::nullopt;
        case platform::wm::HOTKEY:
            if (window->handle_native_profile_hotkey(message.wparam)) {
                return 0;
            }
            return std::nullopt;
        case platform::wm::KEYDOWN:
        case platform::wm::KEYUP:
        case platform::wm::SYSKEYDOWN:
        case platform::wm::SYSKEYUP:
            if (window->handle_native_key_message(message)) {
                return 0;
            }
            return std::nullopt;
        default:
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qs::ui
