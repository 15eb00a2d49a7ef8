// The editor canvas's mouse and keyboard handling: presses, selection, drag, wheel, command keys.

#include "ui/macro_editor_canvas.h"

#include "engine/macro_controller.h"
#include "model/key_codes.h"
#include "model/key_names.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace qs::ui {

bool MacroEditorCanvas::shift_selection_pressed(Qt::KeyboardModifiers modifiers) const
{
    return modifiers.testFlag(Qt::ShiftModifier) ||
           QApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier) ||
           physical_command_key_pressed("shift");
}

bool MacroEditorCanvas::ctrl_shortcut_pressed(Qt::KeyboardModifiers modifiers) const
{
    return modifiers.testFlag(Qt::ControlModifier) ||
           QApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier) ||
           physical_command_key_pressed("ctrl");
}

std::optional<TrackKey> MacroEditorCanvas::track_at(QPoint point) const
{
    for (const TrackHit& track : hits_.tracks) {
        if (track.area.contains(point)) {
            return track.track;
        }
    }
    return std::nullopt;
}

int MacroEditorCanvas::insert_index_for(TrackKey track, QPoint point) const
{
    for (const NodeHit& hit : hits_.nodes) {
        if (hit.node.track != track) {
            continue;
        }
        const QRect& r = hit.rect;
        if (point.y() < r.y() + r.height() + 20 && point.x() < r.x() + r.width() / 2) {
            return hit.node.index;
        }
    }
    return static_cast<int>(model_.state().track(track).size());
}

void MacroEditorCanvas::clear_drag()
{
    drag_node_.reset();
    drag_nodes_.clear();
    drag_preview_offsets_.clear();
    drag_started_ = false;
}

void MacroEditorCanvas::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    if (title_edit_->isVisible() && !title_edit_->geometry().contains(pos)) {
        commit_title_inline_edit();
    }
    if (delay_edit_->isVisible() && !delay_edit_->geometry().contains(pos)) {
        commit_delay_inline_edit();
    }
    if (standard_delay_edit_->isVisible() && !standard_delay_edit_->geometry().contains(pos)) {
        commit_standard_delay_inline_edit();
    }
    if (coordinate_frame_->isVisible() && !coordinate_frame_->geometry().contains(pos)) {
        commit_coordinate_inline_edit();
    }
    if (coordinate_capture_track_) {
        return;
    }
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const bool recording = recording_track_.has_value();
    if (hits_.save.contains(pos)) {
        emit save_requested();
        return;
    }
    if (hits_.reset.contains(pos)) {
        reload_from_macro();
        return;
    }
    if (hits_.title.contains(pos)) {
        start_title_inline_edit();
        return;
    }
    if (!recording && hits_.standard_delay_value.contains(pos)) {
        start_standard_delay_inline_edit();
        return;
    }
    for (std::size_t i = 0; i < TYPE_DEFS.size(); ++i) {
        if (!recording && hits_.type_rects[i].contains(pos)) {
            const MacroEditorState before = model_.state();
            model_.state().type = TYPE_DEFS[i].type;
            record_edit(before);
            close_menu();
            clear_selection();
            // The tracks shown change with the type: the paste track moves to one that is
            // shown, so its label is lit at once rather than after the next click.
            current_paste_track();
            relayout();
            update();
            return;
        }
    }
    if (!recording) {
        const MacroEditorState before = model_.state();
        bool hit = true;
        if (hits_.option_standard.contains(pos)) {
            model_.state().standard_delay_enabled = !model_.state().standard_delay_enabled;
        } else if (hits_.option_jiggle.contains(pos)) {
            model_.state().mouse_jiggle_enabled = !model_.state().mouse_jiggle_enabled;
        } else {
            hit = false;
            for (std::size_t i = 0; i < MODIFIER_DEFS.size(); ++i) {
                if (hits_.modifier_rects[i].contains(pos)) {
                    model_.state().trigger_modifier =
                        model::normalize_trigger_modifier(MODIFIER_DEFS[i].value);
                    hit = true;
                }
            }
        }
        if (hit) {
            record_edit(before);
            update();
            return;
        }
    }
    if (!hits_.viewport.contains(pos)) {
        close_menu();
        update();
        return;
    }
    if (menu_track_) {
        for (const MenuItemHit& item : hits_.menu) {
            if (item.rect.contains(pos)) {
                handle_menu(item.kind);
                return;
            }
        }
        const TrackHit* own = hits_.track(*menu_track_);
        if (own == nullptr || !own->plus.contains(pos)) {
            close_menu();
        }
    }
    for (const TrackHit& track : hits_.tracks) {
        if (!track.plus.contains(pos)) {
            continue;
        }
        selected_track_ = track.track;
        if (recording_track_ == track.track) {
            stop_recording();
        } else if (!recording_track_) {
            if (menu_track_ == track.track) {
                close_menu();
            } else {
                menu_track_ = track.track;
            }
        }
        relayout();
        update();
        return;
    }
    if (recording) {
        return;
    }
    for (const TrackHit& track : hits_.tracks) {
        if (!track.label_rect.isNull() && track.label_rect.contains(pos)) {
            selected_track_ = track.track;
            close_menu();
            clear_selection();
            update();
            return;
        }
    }
    for (auto it = hits_.nodes.rbegin(); it != hits_.nodes.rend(); ++it) {
        if (!it->rect.contains(pos)) {
            continue;
        }
        const NodeRef node = it->node;
        const QRect rect = it->rect;
        const model::ActionModel* action = model_.state().action(node);
        if (action == nullptr) {
            return;
        }
        selected_track_ = node.track;
        const bool shift = shift_selection_pressed(event->modifiers());
        const model::ActionType type = action->action_type.value();
        if (!shift && type == model::ActionType::delay &&
            MacroEditorLayout::delay_number_hit_rect(*action, rect).contains(pos)) {
            start_delay_inline_edit(node, rect);
            return;
        }
        if (!shift &&
            (type == model::ActionType::mouse_move_abs ||
             type == model::ActionType::mouse_move_rel) &&
            MacroEditorLayout::coordinate_value_rect(rect).contains(pos)) {
            start_coordinate_inline_edit(node, rect);
            return;
        }
        if (shift || !is_selected(node.track, node.index)) {
            apply_node_selection(node, shift);
        } else {
            selected_node_ = node;
            last_selected_node_ = node;
        }
        drag_node_ = node;
        drag_nodes_ = normalized_selected_nodes();
        drag_preview_offsets_.clear();
        const QPoint centre = rect.center();
        for (const NodeRef& dragged : drag_nodes_) {
            if (const NodeHit* hit = hits_.node(dragged)) {
                drag_preview_offsets_.emplace_back(dragged, hit->rect.center() - centre);
            }
        }
        drag_offset_ = pos - centre;
        drag_pos_ = centre;
        press_pos_ = pos;
        drag_started_ = false;
        close_menu();
        update();
        return;
    }
    if (const auto track = track_at(pos)) {
        selected_track_ = *track;
    }
    clear_selection();
    update();
}

void MacroEditorCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (recording_track_) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (hits_.viewport.contains(pos)) {
        for (auto it = hits_.nodes.rbegin(); it != hits_.nodes.rend(); ++it) {
            if (!it->rect.contains(pos)) {
                continue;
            }
            const model::ActionModel* action = model_.state().action(it->node);
            if (action != nullptr && (action->action_type == model::ActionType::mouse_move_abs ||
                                      action->action_type == model::ActionType::mouse_move_rel)) {
                start_coordinate_inline_edit(it->node, it->rect);
                return;
            }
            break;
        }
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MacroEditorCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_node_) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (!drag_started_ && (pos - press_pos_).manhattanLength() > 5) {
        drag_started_ = true;
    }
    if (drag_started_) {
        const QRect before = drag_preview_bounds();
        drag_pos_ = pos - drag_offset_;
        update(before | drag_preview_bounds());
    }
}

QRect MacroEditorCanvas::drag_preview_bounds() const
{
    QRect bounds;
    if (!drag_started_) {
        return bounds;
    }
    for (const auto& [node, offset] : drag_preview_offsets_) {
        const model::ActionModel* action = model_.state().action(node);
        if (action == nullptr) {
            continue;
        }
        const QSize size = MacroEditorLayout::node_size(*action);
        const QPoint centre = drag_pos_ + offset;
        // The selection mark and direction marks reach past the node.
        bounds |= QRect(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                        size.height())
                      .adjusted(-20, -20, 20, 20);
    }
    return bounds;
}

void MacroEditorCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!drag_node_) {
        return;
    }
    if (!drag_started_) {
        clear_drag();
        update();
        return;
    }
    finish_drag(event->position().toPoint());
}

void MacroEditorCanvas::finish_drag(QPoint release)
{
    const NodeRef held = *drag_node_;
    const std::vector<NodeRef> moving = normalized_selected_nodes();
    TrackKey target = held.track;
    if (const auto track = track_at(release)) {
        target = *track;
    }
    int index = insert_index_for(target, release);
    const int stop = index;
    for (const NodeRef& node : moving) {
        if (node.track == target && node.index < stop) {
            --index;
        }
    }
    const MacroEditorState before = model_.state();
    const auto taken = model_.take(moving);
    index = std::clamp(index, 0, static_cast<int>(model_.state().track(target).size()));
    if (taken.empty()) {
        clear_drag();
        update();
        return;
    }
    const auto inserted = model_.insert(target, index, taken);
    selected_track_ = target;
    selected_nodes_ = std::set<NodeRef>(inserted.begin(), inserted.end());
    selected_node_ = inserted.front();
    last_selected_node_ = inserted.front();
    record_edit(before);
    clear_drag();
    relayout();
    update();
}

void MacroEditorCanvas::wheelEvent(QWheelEvent* event)
{
    if (recording_track_) {
        event->accept();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (scroll_bar_->isVisible() && hits_.viewport.contains(pos)) {
        const int delta = static_cast<int>(-(event->angleDelta().y() / 120.0) * ROW_HEIGHT);
        scroll_bar_->setValue(scroll_bar_->value() + delta);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void MacroEditorCanvas::resizeEvent(QResizeEvent* event)
{
    commit_delay_inline_edit();
    commit_coordinate_inline_edit();
    QWidget::resizeEvent(event);
    relayout();
    update_scrollbar();
    follow_nodes_with_editors();
    update();
}

std::string MacroEditorCanvas::command_for_key(int key, Qt::KeyboardModifiers modifiers) const
{
    const bool ctrl = ctrl_shortcut_pressed(modifiers);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    if (ctrl) {
        switch (key) {
        case Qt::Key_C:
            return "copy";
        case Qt::Key_X:
            return "cut";
        case Qt::Key_V:
            return "paste";
        case Qt::Key_Z:
            return shift ? "redo" : "undo";
        case Qt::Key_Y:
            return "redo";
        default:
            return {};
        }
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        return "delete";
    }
    return {};
}

void MacroEditorCanvas::keyPressEvent(QKeyEvent* event)
{
    // While recording or capturing, keys are input to record, not editing commands.
    const bool live = recording_track_.has_value() || coordinate_capture_track_.has_value();
    const std::string command =
        live ? std::string() : command_for_key(event->key(), event->modifiers());
    if (!command.empty()) {
        if (gate_.key_pressed(command, event->isAutoRepeat())) {
            run_editor_command(command);
        }
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (title_edit_->isVisible()) {
            title_edit_->hide();
            update();
        } else if (standard_delay_edit_->isVisible()) {
            standard_delay_edit_->hide();
            update();
        } else if (coordinate_capture_track_) {
            stop_coordinate_capture();
        } else if (coordinate_frame_->isVisible()) {
            coordinate_frame_->hide();
            coordinate_edit_node_.reset();
            update();
        } else if (recording_track_) {
            stop_recording();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MacroEditorCanvas::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat()) {
        const auto release = [this](const char* command, std::initializer_list<const char*> keys) {
            bool down = false;
            for (const char* key : keys) {
                down = down || physical_command_key_pressed(key);
            }
            gate_.key_released(command, down);
        };
        switch (event->key()) {
        case Qt::Key_C:
            release("copy", {"c"});
            break;
        case Qt::Key_X:
            release("cut", {"x"});
            break;
        case Qt::Key_V:
            release("paste", {"v"});
            break;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            release("delete", {"delete", "backspace"});
            break;
        case Qt::Key_Z:
            release("undo", {"z"});
            release("redo", {"z", "y"});
            break;
        case Qt::Key_Y:
            release("redo", {"z", "y"});
            break;
        default:
            break;
        }
    }
    QWidget::keyReleaseEvent(event);
}

bool MacroEditorCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_bar_ && event->type() == QEvent::Wheel && recording_track_) {
        return true; // recording owns the wheel
    }
    if (watched == delay_edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            const bool back =
                key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            move_delay_inline_edit(back ? -1 : 1);
            return true;
        }
    }
    if (watched == delay_edit_ && event->type() == QEvent::FocusOut) {
        commit_delay_inline_edit();
    }
    if ((watched == title_edit_ || watched == standard_delay_edit_) &&
        event->type() == QEvent::FocusOut) {
        if (watched == title_edit_) {
            commit_title_inline_edit();
        } else {
            commit_standard_delay_inline_edit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qs::ui
