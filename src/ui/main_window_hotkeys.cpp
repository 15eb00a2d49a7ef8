// The window's own profile-hotkey layers: Qt's key, shortcut-override and help events (in the
// window and in the application-wide filter), and focus and activation.

#include "engine/macro_controller.h"
#include "input/keyboard_trace_filter.h"
#include "input/trace_log.h"
#include "model/key_codes.h"
#include "platform/input_hooks.h"
#include "platform/win_values.h"
#include "ui/main_window.h"
#include "ui/text_input_focus.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QWindowStateChangeEvent>

#include <cstdio>
#include <exception>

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

bool MainWindow::selective_native_key_layer_active() const
{
    return controller_ != nullptr && controller_->rp_trigger_pipeline_enabled();
}

bool MainWindow::handle_selective_native_key(int vk_code, bool pressed, const std::string& source,
                                             int scan_code, std::uint32_t hook_flags)
{
    const std::string p = bool_word(pressed);
    std::string key =
        model::key_name_from_vk_scan(vk_code, scan_code, static_cast<int>(hook_flags));
    const bool is_win = vk_code == platform::vk::LWIN || vk_code == platform::vk::RWIN;
    if (is_win) {
        key = "win";
    }
    const std::string edge = " source=" + source + " key=" + key + " pressed=" + p;
    if (!key.empty()) {
        // The board's own output (a queued edge's echo) reaches the widgets unchanged.
        if (controller_->raw_keyboard_input().match_rp_raw_keyboard_audit("native", key, pressed, 0,
                                                                          0.025)) {
            trace_hotkey("native_rp_output_echo_bypass" + edge);
            return false;
        }
        if (key == "win" && controller_->rp_trigger_output().rp_output_win_echo_guard_active()) {
            trace_hotkey("native_rp_win_echo_guard_bypass" + edge);
            return false;
        }
    }
    if (key == "win") {
        const bool consumed =
            controller_->handle_rp_trigger_keyboard_event("win", vk_code, pressed);
        qt_win_key_down_ = pressed;
        trace_hotkey("native_rp_win_owned" + edge + " consumed=" + bool_word(consumed));
        return consumed;
    }
    const bool is_f_key = vk_code >= platform::vk::F1 && vk_code <= platform::vk::F12;
    input::WinKeyState& win = controller_->win_key_state();
    if ((win.win_key_down.load() || win.profile_win_latch_down.load()) && !key.empty()) {
        if (is_f_key) {
            const bool consumed = controller_->handle_profile_function_key(vk_code, pressed);
            trace_hotkey("native_rp_win_profile_key" + edge + " consumed=" + bool_word(consumed));
            if (consumed) {
                return true;
            }
        }
        const bool consumed = controller_->handle_rp_trigger_keyboard_event(key, vk_code, pressed);
        trace_hotkey("native_rp_win_combo_owned" + edge + " consumed=" + bool_word(consumed));
        return consumed;
    }
    if (!is_f_key) {
        if (key.empty() || focused_widget_accepts_direct_text_input()) {
            return false;
        }
        const bool consumed = controller_->handle_rp_trigger_keyboard_event(key, vk_code, pressed);
        if (consumed) {
            trace_hotkey("native_rp_macro_owned" + edge);
        } else if (input::profile_trace_vk(vk_code, key)) {
            trace_hotkey("native_rp_trigger_passthrough" + edge);
        }
        return consumed;
    }
    const bool consumed = controller_->handle_profile_function_key(vk_code, pressed);
    trace_hotkey("native_rp_profile_key" + edge + " consumed=" + bool_word(consumed));
    if (consumed) {
        return true;
    }
    if (vk_code == platform::vk::F1) {
        trace_hotkey("native_rp_f1_block_without_profile" + edge);
        return true;
    }
    return false;
}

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

// --- the system's hotkeys -------------------------------------------------------------------

void MainWindow::register_profile_hotkeys()
{
    unregister_profile_hotkeys();
    set_f1_help_block_shortcuts_enabled(true);
    input::WinKeyState& win = controller_->win_key_state();
    win.clear_profile_hotkey_down();
    win.clear_profile_hotkey_swallow_keyup();

    const platform::NativeWindow window = native_window_handle();
    platform::InputHooks& hooks = platform::input_hooks();
    std::vector<int> failed;
    for (int index = 0; index < PROFILE_HOTKEY_COUNT; ++index) {
        const int id = PROFILE_HOTKEY_ID_BASE + index;
        bool ok = false;
        try {
            ok = hooks.register_hot_key(window, id,
                                        platform::hotkey_mod::WIN | platform::hotkey_mod::NOREPEAT,
                                        static_cast<std::uint32_t>(platform::vk::F1 + index));
        } catch (const std::exception&) {
            ok = false;
        }
        if (ok) {
            registered_profile_hotkeys_.insert(id);
        } else {
            failed.push_back(index);
        }
        trace_line("global_hotkey_register profile=" + std::to_string(index + 1) +
                   " ok=" + bool_word(ok));
    }

    // Whatever the system would not give us is left to the keyboard hook.
    if (controller_->listener_started()) {
        controller_->ensure_keyboard_hook_running();
    }

    if (!failed.empty()) {
        QStringList labels;
        for (const int index : failed) {
            labels << QStringLiteral("Win+F%1").arg(index + 1);
        }
        log(QStringLiteral("Win+F profile global hotkeys: %1/%2 registered, fallback active: %3")
                .arg(static_cast<int>(registered_profile_hotkeys_.size()))
                .arg(PROFILE_HOTKEY_COUNT)
                .arg(labels.join(QStringLiteral(", "))));
    } else {
        log(QStringLiteral("Win+F1~F12 profile global hotkeys registered"));
    }
    log(QStringLiteral("Win+F1~F12 profile hotkeys handled by global hotkey + keyboard filter"));
    log(QStringLiteral("Profile switching is direct; Arduino F24 is not emitted"));
}

void MainWindow::unregister_os_profile_hotkeys()
{
    if (registered_profile_hotkeys_.empty()) {
        return;
    }
    const platform::NativeWindow window = native_window_handle();
    platform::InputHooks& hooks = platform::input_hooks();
    for (const int id : registered_profile_hotkeys_) {
        try {
            hooks.unregister_hot_key(window, id);
        } catch (...) {
        }
    }
    registered_profile_hotkeys_.clear();
}

void MainWindow::unregister_profile_hotkeys()
{
    // The engine keeps no switch of its own for the profile hotkeys: the hook handles Win+F keys
    // whenever it runs, so withdrawing the system's layer is all there is to do here.
    unregister_os_profile_hotkeys();
}

void MainWindow::suspend_os_profile_hotkey_layer()
{
    unregister_os_profile_hotkeys();
    set_f1_help_block_shortcuts_enabled(true);
    trace_line("rp_os_profile_layer_suspended hotkeys=off qt_f1_guard=on");
}

void MainWindow::resume_os_profile_hotkey_layer()
{
    if (registered_profile_hotkeys_.empty()) {
        register_profile_hotkeys();
    } else {
        set_f1_help_block_shortcuts_enabled(true);
    }
}

void MainWindow::switch_local_profile_hotkey(int profile_index)
{
    const std::string n = std::to_string(profile_index + 1);
    trace_hotkey("local_profile_switch profile=" + n + " before");
    input::WinKeyState& win = controller_->win_key_state();
    win.win_profile_hotkey_active.store(true);
    win.set_win_hotkey_mode(input::WinHotkeyMode::profile);
    controller_->profile_hotkeys().drop_swallow_deadline(profile_index);
    controller_->request_profile_switch(profile_index);
    trace_hotkey("local_profile_switch profile=" + n + " after");
}

// --- the window's native messages -------------------------------------------------------------

void MainWindow::handle_native_raw_input(std::intptr_t lparam)
{
    controller_->handle_raw_keyboard_input(lparam);
}

bool MainWindow::handle_native_profile_hotkey(std::uintptr_t hotkey_id)
{
    if (hotkey_id < static_cast<std::uintptr_t>(PROFILE_HOTKEY_ID_BASE) ||
        hotkey_id >= static_cast<std::uintptr_t>(PROFILE_HOTKEY_ID_BASE + PROFILE_HOTKEY_COUNT)) {
        return false;
    }
    const int index = static_cast<int>(hotkey_id) - PROFILE_HOTKEY_ID_BASE;
    trace_hotkey("native_WM_HOTKEY profile=" + std::to_string(index + 1));
    switch_local_profile_hotkey(index);
    return true;
}

bool MainWindow::handle_native_key_message(const platform::WindowMessage& message)
{
    // Only the main window's own messages: other windows of the program have their own help
    // blocking in the Qt layer.
    if (message.window != native_window_handle()) {
        return false;
    }
    const int vk_code = static_cast<int>(message.wparam & 0xFFFFU);
    const bool pressed =
        message.message == platform::wm::KEYDOWN || message.message == platform::wm::SYSKEYDOWN;
    const auto bits = static_cast<std::uint32_t>(message.lparam);
    const int scan_code = static_cast<int>((bits >> 16) & 0xFFU);
    const std::uint32_t flags =
        (bits & platform::WINDOW_MESSAGE_EXTENDED_BIT) != 0 ? platform::llkhf_bits::EXTENDED : 0U;
    if (input::profile_trace_vk(vk_code, {})) {
        char text[64];
        std::snprintf(text, sizeof(text), "native_key msg=0x%04X vk=0x%02X pressed=%s",
                      static_cast<unsigned>(message.message), static_cast<unsigned>(vk_code),
                      bool_word(pressed));
        trace_hotkey(text);
    }
    return handle_native_local_profile_key(vk_code, pressed, "nativeEvent", scan_code, flags);
}

bool MainWindow::handle_native_local_profile_key(int vk_code, bool pressed,
                                                 const std::string& source, int scan_code,
                                                 std::uint32_t hook_flags)
{
    if (selective_native_key_layer_active()) {
        return handle_selective_native_key(vk_code, pressed, source, scan_code, hook_flags);
    }
    input::WinKeyLogic& logic = controller_->win_key_logic();
    input::WinKeyState& win = controller_->win_key_state();
    const bool is_win = vk_code == platform::vk::LWIN || vk_code == platform::vk::RWIN;
    const std::string p = bool_word(pressed);

    // The program's own shell combination or Start-menu tap reaches the widgets untouched.
    if (logic.os_win_combo_passthrough_active()) {
        if (is_win || input::profile_trace_vk(vk_code, {})) {
            trace_hotkey("native_os_combo_passthrough source=" + source +
                         " vk=" + std::to_string(vk_code) + " pressed=" + p);
        }
        return false;
    }

    if (is_win) {
        if (!pressed && logic.os_win_release_guard_active() &&
            controller_->keyboard_passthrough_state().keyboard_physical_key_down("win")) {
            trace_hotkey("native_win_key source=" + source + " synthetic_keyup_ignored");
            return true;
        }
        trace_hotkey("native_win_key source=" + source + " pressed=" + p + " before");
        const bool tap = !pressed && logic.lone_win_tap_ready();
        qt_win_key_down_ = pressed;
        win.win_key_down.store(pressed);
        win.profile_win_latch_down.store(pressed);
        if (pressed) {
            win.set_win_hotkey_mode(logic.win_profile_hotkey_consumed()
                                        ? input::WinHotkeyMode::profile
                                        : input::WinHotkeyMode::pending);
        } else {
            if (logic.win_profile_hotkey_consumed()) {
                controller_->release_win_everywhere();
            } else if (tap) {
                // The tap holds Win and then settles for a while: not on the GUI thread.
                logic.start_win_tap();
            } else if (win.win_passthrough_forwarded.load()) {
                controller_->release_hid_win_passthrough();
            }
            win.win_passthrough_forwarded.store(false);
            win.win_profile_hotkey_active.store(false);
            win.set_win_hotkey_mode(input::WinHotkeyMode::idle);
        }
        trace_hotkey("native_win_key source=" + source + " pressed=" + p + " after");
        return true;
    }

    if (vk_code < platform::vk::F1 || vk_code > platform::vk::F12) {
        return false;
    }
    const std::string n = std::to_string(vk_code - platform::vk::F1 + 1);
    const bool consumed = controller_->handle_profile_function_key(vk_code, pressed);
    trace_hotkey("native_profile_key source=" + source + " profile=" + n + " pressed=" + p +
                 " consumed=" + bool_word(consumed));
    if (consumed) {
        return true;
    }
    if (vk_code == platform::vk::F1) {
        trace_hotkey("native_f1_block_without_profile source=" + source + " pressed=" + p);
        return true;
    }
    return false;
}

bool MainWindow::handle_local_profile_hotkey_event(QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool key_event =
        type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
    if (!key_event && !help_event(type)) {
        return false;
    }
    // In the selective pipeline the window's native layer owns the keys that reach it.
    if (key_event && selective_native_key_layer_active()) {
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
    if (!controller_) {
        return; // the window is being torn down
    }
    trace_hotkey("qt_application_state state=" + state_name);
    if (state != Qt::ApplicationActive) {
        // No window of the program is in front: the hook must not keep passing keys to a text
        // field that no longer receives them.
        controller_->publish_text_input_focus(false);
        controller_->raw_keyboard_input().set_text_input_passthrough_mode(
            false, "application_state:" + state_name);
        release_win_hold_on_focus_loss("application_state:" + state_name);
    } else {
        refresh_text_input_focus(*controller_, "application_state:" + state_name);
    }
}

void MainWindow::handle_focus_widget_changed(QWidget*, QWidget* now)
{
    if (!controller_) {
        return; // the window is being torn down: its widgets give the focus away
    }
    const std::string reason =
        std::string("focus:") + (now != nullptr ? now->metaObject()->className() : "-");
    const bool text_mode = refresh_text_input_focus(*controller_, reason);
    trace_hotkey("qt_focus_widget_changed reason=" + reason +
                 " published=" + bool_word(controller_->text_input_focus_published()) +
                 " text_mode=" + bool_word(text_mode));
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
