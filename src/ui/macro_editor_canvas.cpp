// The editor canvas: state, scrolling, selection, commands and the result.

#include "ui/macro_editor_canvas.h"

#include "engine/macro_controller.h"
#include "model/key_codes.h"
#include "model/macro_store.h"
#include "ui/action_clipboard_codec.h"
#include "ui/text_input_focus.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace qs::ui {

MacroEditorCanvas::MacroEditorCanvas(const model::MacroModel& macro, QWidget* parent)
    : InlineMacroEditor(parent), model_(macro)
{
    // Before anything that may ask for this widget's accessible interface (a name change does
    // when a screen reader is active): Qt keeps the first interface it made for an object.
    MacroEditorAccessible::install_factory();
    setObjectName(QStringLiteral("macroEditorCanvas"));
    setAccessibleName(QStringLiteral("매크로 편집기"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMinimumSize(640, 480);
    selected_track_ =
        model_.state().type == model::MacroType::sequence ? TrackKey::press : TrackKey::single;

    scroll_bar_ = new QScrollBar(Qt::Vertical, this);
    scroll_bar_->setObjectName(QStringLiteral("macroEditorScrollBar"));
    scroll_bar_->setAccessibleName(QStringLiteral("동작 스크롤"));
    scroll_bar_->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: #080808; width: 10px; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: #555; min-height: 42px; border-radius: 4px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none;"
        " background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    scroll_bar_->hide();
    scroll_bar_->installEventFilter(this);
    connect(scroll_bar_, &QScrollBar::valueChanged, this, &MacroEditorCanvas::set_scroll_offset);

    create_inline_editors();

    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(30);
    connect(poll_timer_, &QTimer::timeout, this, &MacroEditorCanvas::poll_editor_command_keys);
    poll_timer_->start();

    make_recorder({});
    create_coordinate_capture_overlay();
    connect(this, &MacroEditorCanvas::action_recorded, this,
            &MacroEditorCanvas::_append_recorded_action, Qt::QueuedConnection);
    connect(this, &MacroEditorCanvas::stop_requested, this, &MacroEditorCanvas::stop_recording,
            Qt::QueuedConnection);
    connect(this, &MacroEditorCanvas::coordinate_captured, this,
            &MacroEditorCanvas::finish_coordinate_capture, Qt::QueuedConnection);

    delay_prompt_ = [](QWidget* parent) -> std::optional<int> {
        bool ok = false;
        const int value = QInputDialog::getInt(
            parent, QStringLiteral("지연"), QStringLiteral("지연 시간(ms)"), 50, 0, 100000, 1, &ok);
        return ok ? std::optional<int>(value) : std::nullopt;
    };
    relayout();
}

MacroEditorCanvas::~MacroEditorCanvas()
{
    // Nothing may reach this object from an event thread once it goes.
    stop_recording();
    stop_coordinate_capture();
    recorder_->detach_sinks();
    delete coordinate_capture_overlay_;
}

// --- the window's interface --------------------------------------------------------------------

model::MacroModel MacroEditorCanvas::get_macro()
{
    commit_all_inline_editors();
    return model_.result();
}

QString MacroEditorCanvas::validate_balanced_inputs()
{
    commit_all_inline_editors();
    return QString::fromStdString(model_.validate_balanced_inputs());
}

void MacroEditorCanvas::set_recording_bypass_controller(engine::MacroController* controller)
{
    controller_ = controller;
}

engine::MacroController* MacroEditorCanvas::recording_controller() const
{
    return controller_;
}

void MacroEditorCanvas::refresh_text_input_passthrough_mode(const QString& reason)
{
    // An inline field opened or closed: the engine hears of it now, before the next key, rather
    // than at the focus change that follows. The reason is kept for the state report.
    last_passthrough_reason_ =
        QStringLiteral("editor:") + (reason.isEmpty() ? QStringLiteral("-") : reason);
    if (controller_ != nullptr) {
        refresh_text_input_focus(*controller_, last_passthrough_reason_.toStdString());
    }
}

// --- layout and scrolling ----------------------------------------------------------------------

void MacroEditorCanvas::relayout()
{
    hits_ = MacroEditorLayout::compute(model_, size(), scroll_offset_, menu_track_);
    scroll_offset_ = hits_.scroll_offset;
    content_height_ = hits_.content_height;
}

TrackKey MacroEditorCanvas::current_paste_track()
{
    if (!model_.track_visible(selected_track_)) {
        selected_track_ = model_.visible_tracks().front().first;
    }
    return selected_track_;
}

QRect MacroEditorCanvas::track_viewport_rect() const
{
    return MacroEditorLayout::track_viewport_rect(size());
}

int MacroEditorCanvas::track_content_y(TrackKey track) const
{
    return MacroEditorLayout::track_content_y(model_, track, width());
}

void MacroEditorCanvas::refresh_scroll_metrics()
{
    content_height_ = MacroEditorLayout::content_height(model_, size());
    update_scrollbar();
}

void MacroEditorCanvas::update_scrollbar()
{
    const QRect viewport = track_viewport_rect();
    const int maximum = std::max(0, content_height_ - (viewport.y() + viewport.height()));
    scroll_offset_ = std::clamp(scroll_offset_, 0, maximum);
    const QSignalBlocker block(scroll_bar_);
    scroll_bar_->setGeometry(viewport.x() + viewport.width() - 10, viewport.y(), 10,
                             viewport.height());
    scroll_bar_->setPageStep(std::max(1, viewport.height()));
    scroll_bar_->setSingleStep(ROW_HEIGHT);
    scroll_bar_->setRange(0, maximum);
    scroll_bar_->setValue(scroll_offset_);
    scroll_bar_->setVisible(maximum > 0);
}

void MacroEditorCanvas::set_scroll_offset(int value)
{
    value = std::max(0, value);
    if (value == scroll_offset_) {
        return;
    }
    commit_all_inline_editors();
    scroll_offset_ = value;
    close_menu();
    update();
}

QRect MacroEditorCanvas::scroll_node_rect_into_view(QRect rect)
{
    refresh_scroll_metrics();
    const QRect viewport = track_viewport_rect();
    const int maximum = scroll_bar_->maximum();
    constexpr int MARGIN = 18;
    int offset = scroll_offset_;
    if (rect.y() < viewport.y() + MARGIN) {
        offset -= viewport.y() + MARGIN - rect.y();
    } else if (rect.y() + rect.height() > viewport.y() + viewport.height() - MARGIN) {
        offset += rect.y() + rect.height() - (viewport.y() + viewport.height() - MARGIN);
    }
    offset = std::clamp(offset, 0, maximum);
    if (offset != scroll_offset_) {
        const int delta = offset - scroll_offset_;
        scroll_offset_ = offset;
        {
            const QSignalBlocker block(scroll_bar_);
            scroll_bar_->setValue(offset);
        }
        rect.translate(0, -delta);
        relayout();
        update();
    }
    return rect;
}

// --- selection ---------------------------------------------------------------------------------

void MacroEditorCanvas::clear_selection()
{
    selected_node_.reset();
    selected_nodes_.clear();
    last_selected_node_.reset();
}

bool MacroEditorCanvas::is_selected(TrackKey track, int index) const
{
    const NodeRef node{track, index};
    return selected_nodes_.count(node) != 0 || selected_node_ == node;
}

void MacroEditorCanvas::apply_node_selection(const NodeRef& node, bool shift)
{
    if (!shift) {
        selected_nodes_ = {node};
    } else if (last_selected_node_ && last_selected_node_->track == node.track) {
        const int low = std::min(last_selected_node_->index, node.index);
        const int high = std::max(last_selected_node_->index, node.index);
        for (int i = low; i <= high; ++i) {
            selected_nodes_.insert({node.track, i});
        }
    } else {
        selected_nodes_.insert(node);
    }
    selected_node_ = node;
    last_selected_node_ = node;
}

std::vector<NodeRef> MacroEditorCanvas::normalized_selected_nodes() const
{
    std::set<NodeRef> wanted = selected_nodes_;
    if (selected_node_) {
        wanted.insert(*selected_node_);
    }
    std::vector<NodeRef> ordered;
    for (const NodeHit& hit : hits_.nodes) {
        if (wanted.erase(hit.node) != 0 && model_.state().valid(hit.node)) {
            ordered.push_back(hit.node);
        }
    }
    std::vector<NodeRef> rest;
    for (const NodeRef& node : wanted) {
        if (model_.state().valid(node)) {
            rest.push_back(node);
        }
    }
    std::stable_sort(rest.begin(), rest.end(), [this](const NodeRef& a, const NodeRef& b) {
        const int pa = model_.visible_position(a.track);
        const int pb = model_.visible_position(b.track);
        return pa != pb ? pa < pb : a.index < b.index;
    });
    ordered.insert(ordered.end(), rest.begin(), rest.end());
    return ordered;
}

// --- commands ----------------------------------------------------------------------------------

void MacroEditorCanvas::record_edit(const MacroEditorState& before)
{
    undo_stack_.record(before, model_.state());
}

void MacroEditorCanvas::restore_state(MacroEditorState state)
{
    hide_all_inline_editors();
    close_menu();
    clear_drag();
    model_.state() = std::move(state);
    clear_selection();
    current_paste_track();
    relayout();
    update();
}

bool MacroEditorCanvas::undo()
{
    commit_all_inline_editors();
    auto previous = undo_stack_.undo(model_.state());
    if (!previous) {
        return false;
    }
    restore_state(std::move(*previous));
    return true;
}

bool MacroEditorCanvas::redo()
{
    commit_all_inline_editors();
    auto next = undo_stack_.redo(model_.state());
    if (!next) {
        return false;
    }
    restore_state(std::move(*next));
    return true;
}

std::vector<model::ActionModel> MacroEditorCanvas::take_selected_actions()
{
    return model_.take(normalized_selected_nodes());
}

bool MacroEditorCanvas::copy_selected_nodes()
{
    const auto nodes = normalized_selected_nodes();
    if (nodes.empty()) {
        return false;
    }
    std::vector<model::ActionModel> actions;
    for (const NodeRef& node : nodes) {
        actions.push_back(*model_.state().action(node));
    }
    const QByteArray text = QByteArray::fromStdString(ActionClipboardCodec::encode(actions));
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(ACTION_CLIPBOARD_MIME), text);
    mime->setText(QString::fromUtf8(text));
    QApplication::clipboard()->setMimeData(mime);
    return true;
}

bool MacroEditorCanvas::cut_selected_nodes()
{
    if (!copy_selected_nodes()) {
        return false;
    }
    return delete_selected_nodes();
}

bool MacroEditorCanvas::delete_selected_nodes()
{
    const auto nodes = normalized_selected_nodes();
    if (nodes.empty()) {
        return false;
    }
    const MacroEditorState before = model_.state();
    model_.take(nodes);
    clear_selection();
    record_edit(before);
    relayout();
    update();
    return true;
}

std::vector<model::ActionModel> MacroEditorCanvas::clipboard_actions(bool* refused)
{
    *refused = false;
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (mime == nullptr) {
        return {};
    }
    QByteArray bytes;
    const QString custom = QString::fromLatin1(ACTION_CLIPBOARD_MIME);
    if (mime->hasFormat(custom)) {
        bytes = mime->data(custom);
        if (QString::fromUtf8(bytes).toUtf8() != bytes) {
            bytes.clear(); // not UTF-8: fall back to the plain text
        }
    }
    if (bytes.isEmpty()) {
        if (!mime->hasText()) {
            return {};
        }
        bytes = mime->text().toUtf8();
    }
    auto decoded = ActionClipboardCodec::decode(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (decoded.status != ActionClipboardCodec::Status::ok) {
        *refused = true;
        emit notice(QStringLiteral("붙여넣기: 클립보드 내용을 동작으로 읽을 수 없습니다 (%1)")
                        .arg(QString::fromStdString(decoded.reason)));
        return {};
    }
    if (decoded.skipped > 0) {
        emit notice(QStringLiteral("붙여넣기: 읽을 수 없는 항목 %1개를 건너뛰었습니다")
                        .arg(decoded.skipped));
    }
    return std::move(decoded.actions);
}

std::pair<TrackKey, int> MacroEditorCanvas::paste_insert_location()
{
    const auto nodes = normalized_selected_nodes();
    if (nodes.empty()) {
        const TrackKey track = current_paste_track();
        return {track, static_cast<int>(model_.state().track(track).size())};
    }
    const TrackKey track = nodes.back().track;
    int highest = -1;
    for (const NodeRef& node : nodes) {
        if (node.track == track) {
            highest = std::max(highest, node.index);
        }
    }
    return {track, highest + 1};
}

bool MacroEditorCanvas::paste_clipboard_nodes()
{
    bool refused = false;
    const auto actions = clipboard_actions(&refused);
    if (actions.empty()) {
        return false;
    }
    const auto [track, index] = paste_insert_location();
    MacroEditorState before = model_.state();
    const auto inserted = model_.insert(track, index, actions);
    // The macro must still fit in a file the next start reads: refused here, with the reason,
    // rather than at a save that would leave an editor whose macro cannot be stored.
    std::uintmax_t stored = 0;
    try {
        stored = model::MacroStore::stored_macro_bytes(model_.result());
    } catch (const std::exception&) {
        stored = model::JSON_FILE_SIZE_LIMIT + 1; // text the file cannot hold at all
    }
    if (stored > model::JSON_FILE_SIZE_LIMIT) {
        model_.state() = std::move(before);
        emit notice(QStringLiteral("붙여넣기 거부: 붙여넣으면 이 매크로만으로 저장 파일이 "
                                   "%1 MiB를 넘어 다음 시작 때 읽을 수 없게 됩니다 (%2 MiB)")
                        .arg(model::JSON_FILE_SIZE_LIMIT >> 20)
                        .arg(static_cast<double>(stored) / (1024.0 * 1024.0), 0, 'f', 1));
        return false;
    }
    selected_track_ = track;
    selected_nodes_ = std::set<NodeRef>(inserted.begin(), inserted.end());
    selected_node_ = inserted.front();
    last_selected_node_ = inserted.back();
    record_edit(before);
    relayout();
    update();
    return true;
}

bool MacroEditorCanvas::run_editor_command(const std::string& name)
{
    if (name == "copy") {
        return copy_selected_nodes();
    }
    if (name == "cut") {
        return cut_selected_nodes();
    }
    if (name == "paste") {
        return paste_clipboard_nodes();
    }
    if (name == "delete") {
        return delete_selected_nodes();
    }
    if (name == "undo") {
        return undo();
    }
    if (name == "redo") {
        return redo();
    }
    return false;
}

void MacroEditorCanvas::close_menu()
{
    if (menu_track_) {
        menu_track_.reset();
        relayout();
    }
}

void MacroEditorCanvas::handle_menu(const std::string& kind)
{
    const std::optional<TrackKey> track = menu_track_;
    close_menu();
    if (!track) {
        return;
    }
    if (kind == "record") {
        start_recording(*track);
    } else if (kind == "delay") {
        const std::optional<int> ms = delay_prompt_ ? delay_prompt_(this) : std::nullopt;
        if (ms) {
            const MacroEditorState before = model_.state();
            model::ActionModel action;
            action.action_type = model::ActionType::delay;
            action.ms = std::clamp(*ms, 0, 100000);
            model_.state().track(*track).push_back(action);
            record_edit(before);
        }
    } else if (kind == "move_abs") {
        start_coordinate_capture(*track);
    }
    relayout();
    update();
}

void MacroEditorCanvas::reload_from_macro()
{
    stop_recording();
    stop_coordinate_capture();
    hide_all_inline_editors();
    close_menu();
    clear_drag();
    gate_.clear();
    const MacroEditorState before = model_.state();
    model_.load(false);
    record_edit(before);
    selected_track_ =
        model_.state().type == model::MacroType::sequence ? TrackKey::press : TrackKey::single;
    clear_selection();
    scroll_offset_ = 0;
    relayout();
    update_scrollbar();
    update();
}

// --- command keys ------------------------------------------------------------------------------

bool MacroEditorCanvas::physical_command_key_pressed(const std::string& key_name) const
{
    if (physical_probe_) {
        return physical_probe_(key_name);
    }
    if (controller_ != nullptr &&
        controller_->keyboard_passthrough_state().keyboard_physical_key_down(key_name)) {
        return true;
    }
    return model::key_physically_down(key_name);
}

bool MacroEditorCanvas::editor_command_shortcuts_enabled() const
{
    if (!isVisible() || window() == nullptr || !window()->isActiveWindow()) {
        return false;
    }
    if (recording_track_ || coordinate_capture_track_) {
        return false;
    }
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) == nullptr &&
           qobject_cast<QTextEdit*>(focus) == nullptr &&
           qobject_cast<QPlainTextEdit*>(focus) == nullptr;
}

void MacroEditorCanvas::poll_editor_command_keys()
{
    if (!editor_command_shortcuts_enabled()) {
        gate_.clear();
        return;
    }
    const bool ctrl = ctrl_shortcut_pressed(QApplication::queryKeyboardModifiers());
    const bool shift = physical_command_key_pressed("shift");
    const auto key = [this](const char* name) { return physical_command_key_pressed(name); };
    const std::pair<const char*, bool> readings[] = {
        {"copy", ctrl && key("c")},
        {"cut", ctrl && key("x")},
        {"paste", ctrl && key("v")},
        {"delete", !ctrl && (key("delete") || key("backspace"))},
        {"undo", ctrl && !shift && key("z")},
        {"redo", ctrl && (key("y") || (shift && key("z")))},
    };
    for (const auto& [command, pressed] : readings) {
        if (gate_.polled(command, pressed)) {
            run_editor_command(command);
        }
    }
}

// --- state report ------------------------------------------------------------------------------

QString MacroEditorCanvas::editor_report() const
{
    const auto rect_json = [](const QRect& r) {
        return QJsonArray{r.x(), r.y(), r.width(), r.height()};
    };
    QJsonObject report;
    report.insert(QStringLiteral("type"), QString::fromUtf8(model::to_string(model_.state().type)));
    report.insert(QStringLiteral("name"), QString::fromStdString(model_.state().name));
    QJsonObject tracks;
    QJsonObject plus;
    for (const auto& [track, label] : model_.visible_tracks()) {
        QJsonArray nodes;
        for (const model::ActionModel& action : model_.state().track(track)) {
            QString text = QString::fromUtf8(action.action_type.text());
            if (action.action_type == model::ActionType::delay) {
                text += QStringLiteral(":%1").arg(action.ms);
            } else if (action.action_type == model::ActionType::mouse_move_abs) {
                text += QStringLiteral(":%1,%2").arg(action.x).arg(action.y);
            } else if (!action.key.empty()) {
                text += QStringLiteral(":") + QString::fromStdString(action.key);
            }
            nodes.append(text);
        }
        const QString key = QString::fromUtf8(track_key_name(track));
        tracks.insert(key, nodes);
        if (const TrackHit* hit = hits_.track(track)) {
            plus.insert(key, rect_json(hit->plus));
        }
    }
    report.insert(QStringLiteral("tracks"), tracks);
    report.insert(QStringLiteral("recording"),
                  recording_track_ ? QString::fromUtf8(track_key_name(*recording_track_))
                                   : QString());
    report.insert(QStringLiteral("capture"),
                  coordinate_capture_track_
                      ? QString::fromUtf8(track_key_name(*coordinate_capture_track_))
                      : QString());
    if (coordinate_capture_overlay_ != nullptr && coordinate_capture_overlay_->isVisible()) {
        report.insert(QStringLiteral("overlay"),
                      QJsonArray{coordinate_capture_overlay_->x(), coordinate_capture_overlay_->y(),
                                 coordinate_capture_overlay_->width(),
                                 coordinate_capture_overlay_->height(), overlay_value_->text()});
    }
    QJsonObject hits;
    hits.insert(QStringLiteral("title"), rect_json(hits_.title));
    hits.insert(QStringLiteral("save"), rect_json(hits_.save));
    hits.insert(QStringLiteral("reset"), rect_json(hits_.reset));
    QJsonArray types;
    for (const QRect& r : hits_.type_rects) {
        types.append(rect_json(r));
    }
    hits.insert(QStringLiteral("types"), types);
    hits.insert(QStringLiteral("plus"), plus);
    QJsonObject menu;
    for (const MenuItemHit& item : hits_.menu) {
        menu.insert(QString::fromUtf8(item.kind), rect_json(item.rect));
    }
    hits.insert(QStringLiteral("menu"), menu);
    QJsonArray nodes;
    for (const NodeHit& node : hits_.nodes) {
        nodes.append(rect_json(node.rect));
    }
    hits.insert(QStringLiteral("nodes"), nodes);
    report.insert(QStringLiteral("hits"), hits);
    return QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

std::vector<PaintedControl> MacroEditorCanvas::painted_controls() const
{
    const MacroEditorState& s = model_.state();
    std::vector<PaintedControl> out;
    const auto add = [&](QString name, const QRect& rect,
                         QAccessible::Role role = QAccessible::Button,
                         std::optional<bool> checked = std::nullopt) {
        PaintedControl c;
        c.name = std::move(name);
        c.rect = rect;
        c.role = role;
        c.checkable = checked.has_value();
        c.checked = checked.value_or(false);
        out.push_back(std::move(c));
    };
    add(QStringLiteral("매크로 이름: ") + QString::fromStdString(s.name), hits_.title,
        QAccessible::EditableText);
    for (std::size_t i = 0; i < TYPE_DEFS.size(); ++i) {
        add(QStringLiteral("매크로 유형 ") + QString::fromUtf8(TYPE_DEFS[i].label),
            hits_.type_rects[i], QAccessible::RadioButton, TYPE_DEFS[i].type == s.type);
    }
    add(QStringLiteral("표준 지연 사용"), hits_.option_standard, QAccessible::CheckBox,
        s.standard_delay_enabled);
    add(QStringLiteral("표준 지연 %1 ms").arg(s.standard_delay_ms), hits_.standard_delay_value,
        QAccessible::EditableText);
    add(QStringLiteral("매크로 사용중 마우스 무빙"), hits_.option_jiggle, QAccessible::CheckBox,
        s.mouse_jiggle_enabled);
    for (std::size_t i = 0; i < MODIFIER_DEFS.size(); ++i) {
        add(QStringLiteral("복합키 ") + QString::fromUtf8(MODIFIER_DEFS[i].label),
            hits_.modifier_rects[i], QAccessible::RadioButton,
            s.trigger_modifier == MODIFIER_DEFS[i].value);
    }
    for (const TrackHit& track : hits_.tracks) {
        const QString track_name =
            track.label[0] != '\0' ? QString::fromUtf8(track.label) : QStringLiteral("동작 줄");
        if (track.label[0] != '\0') {
            add(track_name, track.label_rect, QAccessible::PageTab,
                model_.track_visible(selected_track_) && selected_track_ == track.track);
        }
        for (const NodeHit& node : hits_.nodes) {
            if (node.node.track != track.track) {
                continue;
            }
            const model::ActionModel* action = s.action(node.node);
            QString label = QString::fromStdString(action != nullptr ? action->label() : "");
            label.replace(QLatin1Char('\n'), QLatin1Char(' '));
            add(QStringLiteral("%1 %2: %3").arg(track_name).arg(node.node.index + 1).arg(label),
                node.rect, QAccessible::ListItem, is_selected(node.node.track, node.node.index));
        }
        add(track_name + (recording_track_ == track.track ? QStringLiteral(" 기록 중지")
                                                          : QStringLiteral(" 동작 추가")),
            track.plus);
    }
    for (std::size_t i = 0; i < hits_.menu.size(); ++i) {
        add(QString::fromUtf8(MENU_ITEMS[i].label), hits_.menu[i].rect, QAccessible::MenuItem);
    }
    add(QStringLiteral("재설정"), hits_.reset);
    add(QStringLiteral("저장"), hits_.save);
    return out;
}

} // namespace qs::ui
