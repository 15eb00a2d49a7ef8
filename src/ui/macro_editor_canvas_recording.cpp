// The editor canvas: live recording into a track and the coordinate capture.

#include "engine/macro_controller.h"
#include "model/key_codes.h"
#include "ui/macro_editor_canvas.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace qs::ui {

namespace {

#ifdef Q_OS_WIN
std::atomic<bool> default_global_input{true};
#else
std::atomic<bool> default_global_input{false};
#endif

// Sees every input event as it reaches one of the program's windows, before any widget does.
class LocalInputSource final : public QObject {
public:
    LocalInputSource(MacroEditorCanvas* canvas, std::function<void(QEvent*)> handler)
        : QObject(canvas), handler_(std::move(handler))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt hands an event to the window first and then to the widgets under it, each through
        // this filter: the window's turn sees every event exactly once.
        if (qobject_cast<QWindow*>(watched) != nullptr) {
            switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
                handler_(event);
                break;
            default:
                break;
            }
        }
        return false;
    }

private:
    std::function<void(QEvent*)> handler_;
};

// The US key that a shifted symbol is typed with.
char unshifted_symbol(int key)
{
    static constexpr std::pair<int, char> TABLE[] = {
        {Qt::Key_Exclam, '1'},     {Qt::Key_At, '2'},         {Qt::Key_NumberSign, '3'},
        {Qt::Key_Dollar, '4'},     {Qt::Key_Percent, '5'},    {Qt::Key_AsciiCircum, '6'},
        {Qt::Key_Ampersand, '7'},  {Qt::Key_Asterisk, '8'},   {Qt::Key_ParenLeft, '9'},
        {Qt::Key_ParenRight, '0'}, {Qt::Key_Underscore, '-'}, {Qt::Key_Plus, '='},
        {Qt::Key_BraceLeft, '['},  {Qt::Key_BraceRight, ']'}, {Qt::Key_Bar, '\\'},
        {Qt::Key_Colon, ';'},      {Qt::Key_QuoteDbl, '\''},  {Qt::Key_Less, ','},
        {Qt::Key_Greater, '.'},    {Qt::Key_Question, '/'},   {Qt::Key_AsciiTilde, '`'},
    };
    for (const auto& [qt_key, ch] : TABLE) {
        if (qt_key == key) {
            return ch;
        }
    }
    return 0;
}

} // namespace

// Key name of a key event of the program's own window; "" for keys that are not recorded.
std::string key_name_from_qt_key_event(const QKeyEvent& event)
{
    using model::ListenerSpecialKey;
    const int key = event.key();
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) {
        return "num " + std::to_string(key - Qt::Key_0);
    }
    if (key == Qt::Key_Enter) {
        return "num enter";
    }
    model::ListenerKeyEvent listener;
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        listener.special = static_cast<ListenerSpecialKey>(
            static_cast<int>(ListenerSpecialKey::f1) + key - Qt::Key_F1);
        return model::convert_listener_key(listener);
    }
    switch (key) {
    case Qt::Key_Escape:
        return "esc";
    case Qt::Key_Return:
        return "enter";
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return "tab";
    case Qt::Key_Space:
        return "space";
    case Qt::Key_Backspace:
        return "backspace";
    case Qt::Key_Delete:
        return "delete";
    case Qt::Key_Insert:
        return "insert";
    case Qt::Key_Home:
        return "home";
    case Qt::Key_End:
        return "end";
    case Qt::Key_PageUp:
        return "page up";
    case Qt::Key_PageDown:
        return "page down";
    case Qt::Key_Up:
        return "up";
    case Qt::Key_Down:
        return "down";
    case Qt::Key_Left:
        return "left";
    case Qt::Key_Right:
        return "right";
    case Qt::Key_Shift:
        return "shift";
    case Qt::Key_Control:
        return "ctrl";
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return "alt";
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return "win";
    default:
        break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    }
    if (key >= 0x20 && key < 0x7f) {
        const char shifted = unshifted_symbol(key);
        listener.character = std::string(1, shifted != 0 ? shifted : static_cast<char>(key));
        return model::convert_listener_key(listener);
    }
    return {};
}

void MacroEditorCanvas::set_default_global_recording_input(bool global)
{
    default_global_input.store(global);
}

bool MacroEditorCanvas::default_global_recording_input()
{
    return default_global_input.load();
}

QString MacroEditorCanvas::record_menu_tooltip() const
{
    if (global_recording_input_) {
        return QStringLiteral("키 입력 기록: 화면 어디서든 누른 키, 마우스 버튼과 휠을 "
                              "기록해. Esc나 기록 중지로 끝내.");
    }
    return QStringLiteral("키 입력 기록: 이 시스템에는 전역 키보드/마우스 후크가 없어 이 "
                          "프로그램 창 안에서 누른 키와 클릭만 기록해. Esc나 기록 중지로 끝내.");
}

void MacroEditorCanvas::make_recorder(MacroRecorder::Options options)
{
    if (recorder_) {
        recorder_->detach_sinks();
    }
    MacroRecorder::Sinks sinks;
    // Called on event threads: the signals are connected with queued delivery, so the track
    // changes on the GUI thread only.
    sinks.action_recorded = [this](const model::ActionModel& action, double at) {
        emit action_recorded(action, at);
    };
    sinks.stop_requested = [this] { emit stop_requested(); };
    sinks.coordinate_captured = [this](const model::ActionModel& action) {
        emit coordinate_captured(action);
    };
    recorder_ = std::make_shared<MacroRecorder>(std::move(sinks), options);
}

void MacroEditorCanvas::set_recorder_options(MacroRecorder::Options options)
{
    stop_recording();
    stop_coordinate_capture();
    make_recorder(options);
}

void MacroEditorCanvas::create_coordinate_capture_overlay()
{
    auto* overlay =
        new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    overlay->setObjectName(QStringLiteral("coordinateCaptureOverlay"));
    overlay->setAccessibleName(QStringLiteral("좌표 선택"));
    overlay->setAttribute(Qt::WA_ShowWithoutActivating, true);
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    overlay->setFixedSize(138, 52);
    overlay->setStyleSheet(QStringLiteral(
        "QFrame#coordinateCaptureOverlay { background: #101010; border: 1px solid #20c7e8;"
        " border-radius: 4px; }"
        "QLabel { color: white; background: transparent; font-family: 'Malgun Gothic'; }"
        "QLabel#coordinateCaptureTitle { font-size: 8px; font-weight: 800; }"
        "QLabel#coordinateCaptureValue { font-size: 10px; font-weight: 800; }"));
    auto* layout = new QVBoxLayout(overlay);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(2);
    overlay_title_ = new QLabel(QStringLiteral("좌표 선택"), overlay);
    overlay_title_->setObjectName(QStringLiteral("coordinateCaptureTitle"));
    overlay_value_ = new QLabel(QStringLiteral("0, 0"), overlay);
    overlay_value_->setObjectName(QStringLiteral("coordinateCaptureValue"));
    overlay_value_->setAccessibleName(QStringLiteral("선택할 좌표"));
    layout->addWidget(overlay_title_);
    layout->addWidget(overlay_value_);
    overlay->hide();
    coordinate_capture_overlay_ = overlay;

    coordinate_capture_timer_ = new QTimer(this);
    coordinate_capture_timer_->setTimerType(Qt::PreciseTimer);
    coordinate_capture_timer_->setInterval(16);
    connect(coordinate_capture_timer_, &QTimer::timeout, this,
            &MacroEditorCanvas::update_coordinate_capture);
}

// --- screen pixels ----------------------------------------------------------------------------

platform::ScreenPoint MacroEditorCanvas::to_input_pixels(QPoint global) const
{
    // The global listeners report physical pixels (the process is per-monitor DPI aware); Qt's
    // global positions are scaled by the screen's ratio from the screen's own origin.
    if (!global_recording_input_) {
        return {global.x(), global.y()};
    }
    const QScreen* screen = QGuiApplication::screenAt(global);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return {global.x(), global.y()};
    }
    const qreal ratio = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    return {origin.x() + static_cast<int>(std::lround((global.x() - origin.x()) * ratio)),
            origin.y() + static_cast<int>(std::lround((global.y() - origin.y()) * ratio))};
}

QPoint MacroEditorCanvas::from_input_pixels(platform::ScreenPoint point) const
{
    if (!global_recording_input_) {
        return {point.x, point.y};
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        const qreal ratio = screen->devicePixelRatio();
        const QPoint origin = screen->geometry().topLeft();
        const QPoint logical(
            origin.x() + static_cast<int>(std::lround((point.x - origin.x()) / ratio)),
            origin.y() + static_cast<int>(std::lround((point.y - origin.y()) / ratio)));
        if (screen->geometry().contains(logical)) {
            return logical;
        }
    }
    return {point.x, point.y};
}

platform::ScreenPoint MacroEditorCanvas::current_pointer_pos() const
{
    if (!global_recording_input_) {
        const QPoint pos = QCursor::pos();
        return {pos.x(), pos.y()};
    }
    return recorder_->cursor_pos();
}

// --- recording ----------------------------------------------------------------------------------

void MacroEditorCanvas::start_recording(TrackKey track)
{
    stop_coordinate_capture();
    if (recording_track_) {
        stop_recording();
    }
    recording_track_ = track;
    selected_track_ = track;
    clear_selection();
    last_event_time_.reset();
    // The whole recording is one edit for undo.
    recording_undo_base_ = model_.state();
    close_menu();
    recorder_->begin_recording();
    if (controller_ != nullptr) {
        std::weak_ptr<MacroRecorder> weak = recorder_;
        // Called on the controller's hook thread (and on the GUI thread for Raw Input); while
        // registered, the controller lets every key through instead of triggering macros.
        controller_->keyboard_hook().set_keyboard_recording_active(
            true, [weak](const std::string& key_name, bool pressed, double late_seconds) {
                if (auto recorder = weak.lock()) {
                    recorder->on_controller_keyboard_event(key_name, pressed, late_seconds);
                }
            });
        controller_recording_registered_ = true;
    }
    if (global_recording_input_) {
        if (!recorder_->start_recording_listeners()) {
            emit notice(QStringLiteral("키 입력 기록: 전역 키보드 후크를 설치하지 못해 다른 "
                                       "경로로만 기록합니다"));
        }
    } else {
        install_local_input_source();
        emit notice(QStringLiteral("키 입력 기록: 이 시스템에서는 프로그램 창 안의 키 입력과 "
                                   "클릭만 기록합니다"));
    }
    relayout();
    refresh_stop_control_snapshot();
    update();
    QTimer::singleShot(0, this, [this] {
        if (recording_track_) {
            scroll_to_recording_end();
        }
    });
}

void MacroEditorCanvas::stop_recording()
{
    if (!recording_track_) {
        return;
    }
    if (controller_recording_registered_ && controller_ != nullptr) {
        controller_->keyboard_hook().set_keyboard_recording_active(false);
    }
    controller_recording_registered_ = false;
    recording_track_.reset();
    if (recording_undo_base_) {
        record_edit(*recording_undo_base_);
        recording_undo_base_.reset();
    }
    recorder_->end_recording();
    recorder_->stop_recording_listeners();
    remove_local_input_source();
    update();
}

void MacroEditorCanvas::_append_recorded_action(const model::ActionModel& action, double at)
{
    if (!recording_track_) {
        return; // arrived after the recording ended
    }
    const double now = at;
    auto& list = model_.state().track(*recording_track_);
    if (last_event_time_) {
        const MacroEditorState& s = model_.state();
        const double gap = s.standard_delay_enabled
                               ? static_cast<double>(s.standard_delay_ms)
                               : std::nearbyint((now - *last_event_time_) * 1000.0);
        if (gap > 0) {
            model::ActionModel delay;
            delay.action_type = model::ActionType::delay;
            delay.ms = static_cast<int>(std::min(gap, 2147483647.0));
            list.push_back(delay);
        }
    }
    // Stamps from two threads (the hooks and the window) may arrive out of order.
    last_event_time_ = last_event_time_ ? std::max(*last_event_time_, now) : now;
    list.push_back(action);
    relayout();
    update();
    scroll_to_recording_end();
}

int MacroEditorCanvas::recording_end_content_bottom() const
{
    if (!recording_track_) {
        return 0;
    }
    const int w = width();
    const int left = 60;
    const int limit = w - 64;
    int x = left;
    int row = 0;
    for (const model::ActionModel& action : model_.state().track(*recording_track_)) {
        const int node_width = MacroEditorLayout::node_size(action).width();
        if (x + node_width > limit) {
            x = left;
            ++row;
        }
        x += node_width + NODE_GAP;
    }
    if (x + 48 + 90 > limit) {
        ++row;
    }
    return track_content_y(*recording_track_) + 8 + row * ROW_HEIGHT + 5 + 48;
}

void MacroEditorCanvas::scroll_to_recording_end()
{
    refresh_scroll_metrics();
    const QRect viewport = track_viewport_rect();
    const int bottom = recording_end_content_bottom();
    const int desired =
        std::clamp(bottom - (viewport.y() + viewport.height()) + 18, 0, scroll_bar_->maximum());
    if (scroll_bar_->value() != desired) {
        scroll_bar_->setValue(desired);
    } else if (scroll_offset_ != desired) {
        scroll_offset_ = desired;
        update();
    }
}

void MacroEditorCanvas::refresh_stop_control_snapshot()
{
    if (!recording_track_) {
        recorder_->set_stop_control_snapshot(std::nullopt);
        return;
    }
    const TrackHit* hit = hits_.track(*recording_track_);
    if (hit == nullptr || hit->plus.isNull()) {
        recorder_->set_stop_control_snapshot(std::nullopt);
        return;
    }
    constexpr int M = MacroRecorder::STOP_CONTROL_MARGIN;
    const QRect grown = hit->plus.adjusted(-M, -M, M, M);
    const platform::ScreenPoint top_left = to_input_pixels(mapToGlobal(grown.topLeft()));
    const platform::ScreenPoint bottom_right =
        to_input_pixels(mapToGlobal(grown.bottomRight() + QPoint(1, 1)));
    recorder_->set_stop_control_snapshot(
        platform::ScreenRect{top_left.x, top_left.y, bottom_right.x, bottom_right.y});
}

// --- the program's own window as the input source
// -------------------------------------------------

void MacroEditorCanvas::install_local_input_source()
{
    if (local_input_source_ != nullptr || qApp == nullptr) {
        return;
    }
    local_input_source_ =
        new LocalInputSource(this, [this](QEvent* event) { handle_local_input_event(event); });
    qApp->installEventFilter(local_input_source_);
}

void MacroEditorCanvas::remove_local_input_source()
{
    if (local_input_source_ == nullptr || recording_track_ || coordinate_capture_track_) {
        return;
    }
    if (qApp != nullptr) {
        qApp->removeEventFilter(local_input_source_);
    }
    local_input_source_->deleteLater();
    local_input_source_ = nullptr;
}

void MacroEditorCanvas::handle_local_input_event(QEvent* event)
{
    const auto button_name = [](Qt::MouseButton button) {
        switch (button) {
        case Qt::LeftButton:
            return "left";
        case Qt::RightButton:
            return "right";
        default:
            return "middle";
        }
    };
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const std::string name = key_name_from_qt_key_event(*key);
        if (event->type() == QEvent::KeyPress) {
            recorder_->record_key_press_name(name);
        } else if (!key->isAutoRepeat()) {
            recorder_->record_key_release_name(name);
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        const bool pressed = event->type() != QEvent::MouseButtonRelease;
        if (coordinate_capture_track_) {
            recorder_->on_coordinate_capture_click(global.x(), global.y(),
                                                   button_name(mouse->button()), pressed);
        } else {
            recorder_->on_mouse_click(global.x(), global.y(), button_name(mouse->button()),
                                      pressed);
        }
        break;
    }
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint global = wheel->globalPosition().toPoint();
        recorder_->on_mouse_scroll(global.x(), global.y(), wheel->angleDelta().x(),
                                   wheel->angleDelta().y());
        break;
    }
    default:
        break;
    }
}

// --- coordinate capture
// ----------------------------------------------------------------------------

void MacroEditorCanvas::start_coordinate_capture(TrackKey track)
{
    if (recording_track_ || !model_.track_visible(track)) {
        return;
    }
    stop_coordinate_capture();
    commit_delay_inline_edit();
    commit_coordinate_inline_edit();
    coordinate_capture_track_ = track;
    coordinate_capture_pos_ = current_pointer_pos();
    recorder_->begin_coordinate_capture(global_recording_input_);
    close_menu();
    clear_selection();
    setCursor(Qt::CrossCursor);
    update_coordinate_capture_overlay();
    if (global_recording_input_) {
        if (!recorder_->start_capture_listener()) {
            emit notice(QStringLiteral("좌표로 이동: 전역 마우스 후크를 설치하지 못했습니다"));
        }
    } else {
        install_local_input_source();
    }
    coordinate_capture_timer_->start();
    update();
}

void MacroEditorCanvas::update_coordinate_capture()
{
    if (!coordinate_capture_track_) {
        return;
    }
    coordinate_capture_pos_ = current_pointer_pos();
    update_coordinate_capture_overlay();
}

void MacroEditorCanvas::update_coordinate_capture_overlay()
{
    if (coordinate_capture_overlay_ == nullptr) {
        return;
    }
    if (!coordinate_capture_track_) {
        coordinate_capture_overlay_->hide();
        return;
    }
    overlay_value_->setText(
        QStringLiteral("%1, %2").arg(coordinate_capture_pos_.x).arg(coordinate_capture_pos_.y));
    const QPoint pointer = from_input_pixels(coordinate_capture_pos_);
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    QPoint at = pointer + QPoint(18, 18);
    if (screen != nullptr) {
        const QRect area = screen->availableGeometry();
        const QSize size = coordinate_capture_overlay_->size();
        at.setX(std::max(area.left() + 6,
                         std::min(at.x(), area.left() + area.width() - size.width() - 6)));
        at.setY(std::max(area.top() + 6,
                         std::min(at.y(), area.top() + area.height() - size.height() - 6)));
    }
    coordinate_capture_overlay_->move(at);
    if (!coordinate_capture_overlay_->isVisible()) {
        coordinate_capture_overlay_->show();
        coordinate_capture_overlay_->raise();
    }
}

void MacroEditorCanvas::finish_coordinate_capture(const model::ActionModel& action)
{
    if (!coordinate_capture_track_) {
        return;
    }
    const TrackKey track = *coordinate_capture_track_;
    stop_coordinate_capture();
    const MacroEditorState before = model_.state();
    model_.state().track(track).push_back(action);
    record_edit(before);
    relayout();
    update();
}

void MacroEditorCanvas::stop_coordinate_capture()
{
    if (!coordinate_capture_track_ && !recorder_->capture_listener_running()) {
        return;
    }
    coordinate_capture_track_.reset();
    recorder_->end_coordinate_capture();
    if (coordinate_capture_timer_ != nullptr) {
        coordinate_capture_timer_->stop();
    }
    recorder_->stop_capture_listener();
    remove_local_input_source();
    if (coordinate_capture_overlay_ != nullptr) {
        coordinate_capture_overlay_->hide();
    }
    unsetCursor();
    update();
}

// --- tooltips ------------------------------------------------------------------------------------

bool MacroEditorCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QPoint pos = help->pos();
        QString text;
        for (const MenuItemHit& item : hits_.menu) {
            if (item.rect.contains(pos)) {
                text = std::string_view(item.kind) == "record"
                           ? record_menu_tooltip()
                           : QString::fromUtf8(std::string_view(item.kind) == "move_abs"
                                                   ? "좌표로 이동: 다음 클릭 위치를 기록해"
                                                   : "지연: 기다릴 시간을 넣어");
            }
        }
        for (const TrackHit& track : hits_.tracks) {
            if (text.isEmpty() && track.plus.contains(pos)) {
                text = recording_track_ == track.track
                           ? QStringLiteral("기록 중지 (Esc)")
                           : QStringLiteral("동작 추가 — ") + record_menu_tooltip();
            }
        }
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return InlineMacroEditor::event(event);
}

} // namespace qs::ui
