// The window's own profile-hotkey layers: Qt's key, shortcut-override and help events (in the
// window and in the application-wide filter), and focus and activation.

#include "engine/macro_controller.h"
#include "input/trace_log.h"
#include "model/key_codes.h"
#include "platform/win_values.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QWindowStateChangeEvent>

#include <string>

namespace qs::ui {

namespace {

const char* bool_word(bool value)
{
    return value ? "True" : "False";
}

std::string event_type_name(QEvent::Type type)
{
    const char* name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return name != nullptr ? std::string(name) : std::to_string(static_cast<int>(type));
}

bool help_event(QEvent::Type type)
{
    switch (type) {
    case QEvent::HelpRequest:
    case QEvent::QueryWhatsThis:
    case QEvent::WhatsThis:
    case QEvent::WhatsThisClicked:
    case QEvent::EnterWhatsThisMode:
        return true;
    default:
        return false;
    }
}

} // namespace

bool MainWindow::qt_key_is_win(int key)
{
    return key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

int MainWindow::qt_profile_index_from_key(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F12 ? key - Qt::Key_F1 : -1;
}

void MainWindow::trace_hotkey(const std::string& message)
{
    if (trace_ != nullptr && trace_->profile_trace_runtime_enabled()) {
        trace_->trace_profile_hotkey(message + " " + controller_->core().debug_state());
    }
}

bool MainWindow::own_app_profile_modifier_down() const
{
    input::WinKeyState& win = controller_->win_key_state();
    return qt_win_key_down_ || win.profile_win_latch_down.load() || win.win_key_down.load() ||
           controller_->keyboard_passthrough_state().keyboard_physical_key_down("win") ||
           model::win_modifier_down();
}

bool MainWindow::handle_window_profile_function_key(int vk_code, bool pressed)
{
    if (vk_code < platform::vk::F1 || vk_code > platform::vk::F12) {
        return false;
    }
    const int index = vk_code - platform::vk::F1;
    const std::string n = std::to_string(index + 1);
    input::WinKeyState& win = controller_->win_key_state();
    // The key that switched stays down: its repeats and its release belong to that switch.
    if (win.profile_hotkey_is_down(index)) {
        if (!pressed) {
            win.remove_profile_hotkey_down(index);
            controller_->profile_hotkeys().drop_swallow_deadline(index);
            release_board_win_hold();
            trace_hotkey("profile_key_followup_keyup profile=" + n + " handled=True");
        } else {
            trace_hotkey("profile_key_followup_repeat profile=" + n + " handled=True");
        }
        return true;
    }
    const bool modifier_down = own_app_profile_modifier_down();
    trace_hotkey("profile_key_modifier profile=" + n + " pressed=" + bool_word(pressed) +
                 " modifier_down=" + bool_word(modifier_down));
    if (modifier_down) {
        if (win.win_passthrough_forwarded.load()) {
            release_board_win_hold();
        }
        win.win_profile_hotkey_active.store(true);
        win.set_win_hotkey_mode(input::WinHotkeyMode::profile);
        if (pressed) {
            win.add_profile_hotkey_down(index);
        } else {
            win.remove_profile_hotkey_down(index);
        }
        controller_->profile_hotkeys().drop_swallow_deadline(index);
        trace_hotkey("profile_key_switch profile=" + n + " handled=True");
        controller_->request_profile_switch(index);
        return true;
    }
    if (index == 0) {
        trace_hotkey("profile_key_block_f1_help profile=1 handled=True");
        return true;
    }
    return false;
}

bool MainWindow::local_profile_hotkey_followup_active(int profile_index)
{
    if (controller_->win_key_state().profile_hotkey_is_down(profile_index)) {
        return true;
    }
    const auto until = controller_->profile_hotkeys().swallow_keyup_until(profile_index);
    return until && controller_->core().now() <= *until;
}

void MainWindow::release_board_win_hold()
{
    trace_hotkey("window_release_board_win_hold");
    controller_->release_win_everywhere();
}

void MainWindow::release_win_hold_on_focus_loss(const std::string& source)
{
    // The window will not see the release of a key that is held while it loses the focus; the
    // engine lets go of whatever the board holds for the user and forgets the Win hold.
    qt_win_key_down_ = false;
    trace_hotkey("window_focus_loss source=" + source);
    controller_->release_win_hold_on_focus_loss(source);
}

bool MainWindow::handle_local_profile_hotkey_event(QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool key_event =
        type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
    if (!key_event && !help_event(type)) {
        return false;
    }
    const std::string type_name = event_type_name(type);
    if (help_event(type)) {
        const bool modifier_down = own_app_profile_modifier_down();
        trace_hotkey("qt_help_event type=" + type_name + " modifier=" + bool_word(modifier_down));
        if (modifier_down) {
            handle_window_profile_function_key(platform::vk::F1, true);
        }
        event->accept();
        return true;
    }
    auto* key_event_ptr = static_cast<QKeyEvent*>(event);
    const int key = key_event_ptr->key();
    const bool pressed = type != QEvent::KeyRelease;
    input::WinKeyState& win = controller_->win_key_state();
    if (qt_key_is_win(key)) {
        trace_hotkey("qt_win_key type=" + type_name + " pressed=" + bool_word(pressed) + " before");
        qt_win_key_down_ = pressed;
        win.win_key_down.store(pressed);
        win.profile_win_latch_down.store(pressed);
        if (pressed) {
            win.set_win_hotkey_mode(win.win_profile_hotkey_active.load()
                                        ? input::WinHotkeyMode::profile
                                        : input::WinHotkeyMode::pending);
        } else {
            if (win.win_profile_hotkey_active.load() || win.win_passthrough_forwarded.load()) {
                release_board_win_hold();
            }
            win.win_passthrough_forwarded.store(false);
            win.win_profile_hotkey_active.store(false);
            win.set_win_hotkey_mode(input::WinHotkeyMode::idle);
        }
        trace_hotkey("qt_win_key type=" + type_name + " pressed=" + bool_word(pressed) + " after");
        event->accept();
        return true;
    }
    const int index = qt_profile_index_from_key(key);
    if (index < 0) {
        return false;
    }
    const std::string n = std::to_string(index + 1);
    trace_hotkey("qt_profile_key type=" + type_name + " profile=" + n +
                 " pressed=" + bool_word(pressed) + " before");
    const bool consumed = handle_window_profile_function_key(platform::vk::F1 + index, pressed);
    trace_hotkey("qt_profile_key type=" + type_name + " profile=" + n +
                 " consumed=" + bool_word(consumed) + " after");
    if (consumed) {
        event->accept();
        return true;
    }
    return false;
}

void MainWindow::handle_focus_state_event(const QString& source, QEvent* event)
{
    if (event->type() == QEvent::WindowDeactivate) {
        const std::string reason = source.toStdString() + ":" + event_type_name(event->type());
        trace_hotkey("qt_focus_loss source=" + source.toStdString() +
                     " type=" + event_type_name(event->type()));
        release_win_hold_on_focus_loss(reason);
    } else if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        trace_hotkey("qt_window_minimized source=" + source.toStdString());
        release_win_hold_on_focus_loss(source.toStdString() + ":minimized");
    }
}

void MainWindow::handle_application_state_changed(Qt::ApplicationState state)
{
    const char* name = QMetaEnum::fromType<Qt::ApplicationState>().valueToKey(state);
    const std::string state_name = name != nullptr ? name : std::to_string(static_cast<int>(state));
    trace_hotkey("qt_application_state state=" + state_name);
    if (state != Qt::ApplicationActive) {
        release_win_hold_on_focus_loss("application_state:" + state_name);
    }
}

void MainWindow::handle_focus_widget_changed(QWidget*, QWidget* now)
{
    // The engine's text-input mode follows the focused widget once Raw Input tells the
    // keyboards apart; the reason is traced so the hand-over can be followed meanwhile.
    const std::string reason =
        std::string("focus:") + (now != nullptr ? now->metaObject()->className() : "-");
    trace_hotkey("qt_focus_widget_changed reason=" + reason);
}

bool MainWindow::event(QEvent* event)
{
    handle_focus_state_event(QStringLiteral("window_event"), event);
    if (handle_local_profile_hotkey_event(event)) {
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::install_local_profile_hotkey_layer()
{
    if (qApp == nullptr) {
        return;
    }
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &MainWindow::handle_application_state_changed);
    connect(qApp, &QApplication::focusChanged, this, &MainWindow::handle_focus_widget_changed);
}

} // namespace qs::ui
