// The editor canvas's four inline editors: title, standard delay, delay node, coordinates.

#include "ui/macro_editor_canvas.h"

#include "ui/inline_value_parsing.h"

#include <QFrame>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qs::ui {

namespace {

QString number_field_style(int pixels)
{
    return QStringLiteral(
               "QLineEdit { background: #050505; color: white; border: 1px solid #00c8ff;"
               " border-radius: 2px; font-family: 'Malgun Gothic'; font-size: %1px;"
               " font-weight: 700; padding: 0; selection-background-color: #005f73; }")
        .arg(pixels);
}

std::string text_of(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

} // namespace

void MacroEditorCanvas::create_inline_editors()
{
    title_edit_ = new QLineEdit(this);
    title_edit_->setObjectName(QStringLiteral("macroTitleEditor"));
    title_edit_->setAccessibleName(QStringLiteral("매크로 이름"));
    title_edit_->setAttribute(Qt::WA_InputMethodEnabled, true);
    title_edit_->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #050505; color: white; border: 1px solid #20c7e8;"
        " border-radius: 3px; font-family: 'Malgun Gothic'; font-size: 26px; font-weight: 800;"
        " padding: 0 8px; selection-background-color: #005f73; }"));
    title_edit_->hide();
    title_edit_->installEventFilter(this);
    connect(title_edit_, &QLineEdit::returnPressed, this,
            &MacroEditorCanvas::commit_title_inline_edit);

    standard_delay_edit_ = new QLineEdit(this);
    standard_delay_edit_->setObjectName(QStringLiteral("standardDelayEditor"));
    standard_delay_edit_->setAccessibleName(QStringLiteral("표준 지연(ms)"));
    standard_delay_edit_->setAlignment(Qt::AlignCenter);
    standard_delay_edit_->setStyleSheet(number_field_style(10));
    standard_delay_edit_->hide();
    standard_delay_edit_->installEventFilter(this);
    connect(standard_delay_edit_, &QLineEdit::returnPressed, this,
            &MacroEditorCanvas::commit_standard_delay_inline_edit);

    delay_edit_ = new QLineEdit(this);
    delay_edit_->setObjectName(QStringLiteral("delayEditor"));
    delay_edit_->setAccessibleName(QStringLiteral("지연 시간"));
    delay_edit_->setAlignment(Qt::AlignCenter);
    delay_edit_->setStyleSheet(number_field_style(13));
    delay_edit_->hide();
    delay_edit_->installEventFilter(this);
    connect(delay_edit_, &QLineEdit::returnPressed, this,
            &MacroEditorCanvas::commit_delay_inline_edit);

    coordinate_frame_ = new QFrame(this);
    coordinate_frame_->setObjectName(QStringLiteral("coordinateEditor"));
    coordinate_frame_->setAccessibleName(QStringLiteral("좌표"));
    coordinate_frame_->setStyleSheet(QStringLiteral(
        "QFrame#coordinateEditor { background: transparent; border: none; }"
        "QLineEdit { background: #2b2b2b; color: #d9d9d9; border: 1px solid #3f3f3f;"
        " border-radius: 2px; font-family: 'Malgun Gothic'; font-size: 9px; font-weight: 700;"
        " padding: 0 4px; selection-background-color: #005f73; }"
        "QLineEdit:focus { border: 1px solid #20c7e8; color: white; }"));
    auto* layout = new QVBoxLayout(coordinate_frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    coordinate_x_edit_ = new QLineEdit(coordinate_frame_);
    coordinate_x_edit_->setAccessibleName(QStringLiteral("x 좌표"));
    coordinate_y_edit_ = new QLineEdit(coordinate_frame_);
    coordinate_y_edit_->setAccessibleName(QStringLiteral("y 좌표"));
    for (QLineEdit* field : {coordinate_x_edit_, coordinate_y_edit_}) {
        field->setAlignment(Qt::AlignCenter);
        field->setFixedHeight(18);
        layout->addWidget(field);
        connect(field, &QLineEdit::returnPressed, this,
                &MacroEditorCanvas::commit_coordinate_inline_edit);
    }
    coordinate_frame_->hide();
}

void MacroEditorCanvas::follow_nodes_with_editors()
{
    if (title_edit_->isVisible()) {
        title_edit_->setGeometry(hits_.title.adjusted(0, 2, 40, -2));
    }
    if (standard_delay_edit_->isVisible()) {
        standard_delay_edit_->setGeometry(hits_.standard_delay_value);
    }
    const auto follow = [this](QWidget* editor, const std::optional<NodeRef>& node, bool delay) {
        if (!editor->isVisible() || !node) {
            return;
        }
        const NodeHit* hit = hits_.node(*node);
        if (hit == nullptr) {
            return;
        }
        const QRect value = delay ? MacroEditorLayout::delay_value_rect(hit->rect)
                                  : MacroEditorLayout::coordinate_value_rect(hit->rect);
        if (value.intersects(hits_.viewport)) {
            editor->setGeometry(value);
        }
    };
    follow(delay_edit_, delay_edit_node_, true);
    follow(coordinate_frame_, coordinate_edit_node_, false);
}

void MacroEditorCanvas::commit_all_inline_editors()
{
    commit_title_inline_edit();
    commit_delay_inline_edit();
    commit_standard_delay_inline_edit();
    commit_coordinate_inline_edit();
}

void MacroEditorCanvas::hide_all_inline_editors()
{
    title_edit_->hide();
    standard_delay_edit_->hide();
    delay_edit_->hide();
    coordinate_frame_->hide();
    delay_edit_node_.reset();
    coordinate_edit_node_.reset();
}

// --- title ---------------------------------------------------------------------------------------

void MacroEditorCanvas::start_title_inline_edit()
{
    title_edit_->setText(QString::fromStdString(model_.state().name));
    title_edit_->setGeometry(hits_.title.adjusted(0, 2, 40, -2));
    title_edit_->show();
    title_edit_->raise();
    title_edit_->setFocus(Qt::OtherFocusReason);
    title_edit_->selectAll();
    refresh_text_input_passthrough_mode(QStringLiteral("title_start"));
    close_menu();
    clear_selection();
    update();
}

void MacroEditorCanvas::commit_title_inline_edit()
{
    if (!title_edit_->isVisible() || title_committing_) {
        return;
    }
    title_committing_ = true;
    const QString text = title_edit_->text().trimmed();
    if (!text.isEmpty()) {
        const MacroEditorState before = model_.state();
        model_.state().name = text.toStdString();
        record_edit(before);
    }
    const bool had_focus = title_edit_->hasFocus();
    title_edit_->hide();
    if (had_focus) {
        setFocus(Qt::OtherFocusReason);
    }
    refresh_text_input_passthrough_mode(QStringLiteral("title_commit"));
    title_committing_ = false;
    update();
}

// --- standard delay ------------------------------------------------------------------------------

void MacroEditorCanvas::start_standard_delay_inline_edit()
{
    standard_delay_edit_->setText(QString::number(model_.state().standard_delay_ms));
    standard_delay_edit_->setGeometry(hits_.standard_delay_value);
    standard_delay_edit_->show();
    standard_delay_edit_->raise();
    standard_delay_edit_->setFocus(Qt::OtherFocusReason);
    standard_delay_edit_->selectAll();
    refresh_text_input_passthrough_mode(QStringLiteral("standard_delay_start"));
    close_menu();
    clear_selection();
    update();
}

void MacroEditorCanvas::commit_standard_delay_inline_edit()
{
    if (!standard_delay_edit_->isVisible()) {
        return;
    }
    if (const auto ms = parse_standard_delay(text_of(standard_delay_edit_))) {
        const MacroEditorState before = model_.state();
        model_.state().standard_delay_ms = *ms;
        record_edit(before);
    }
    const bool had_focus = standard_delay_edit_->hasFocus();
    standard_delay_edit_->hide();
    if (had_focus) {
        setFocus(Qt::OtherFocusReason);
    }
    refresh_text_input_passthrough_mode(QStringLiteral("standard_delay_commit"));
    update();
}

// --- delay node ----------------------------------------------------------------------------------

void MacroEditorCanvas::start_delay_inline_edit(const NodeRef& node, QRect rect)
{
    const model::ActionModel* action = model_.state().action(node);
    if (action == nullptr || action->action_type != model::ActionType::delay) {
        return;
    }
    rect = scroll_node_rect_into_view(rect);
    delay_edit_node_ = node;
    delay_edit_seconds_ = action->ms >= 1000;
    delay_edit_->setText(delay_edit_seconds_
                             ? QString::number(static_cast<double>(action->ms) / 1000.0, 'f', 1)
                             : QString::number(action->ms));
    delay_edit_->setGeometry(MacroEditorLayout::delay_value_rect(rect));
    delay_edit_->show();
    delay_edit_->raise();
    delay_edit_->setFocus(Qt::OtherFocusReason);
    delay_edit_->selectAll();
    refresh_text_input_passthrough_mode(QStringLiteral("delay_start"));
    close_menu();
    clear_drag();
    coordinate_frame_->hide();
    coordinate_edit_node_.reset();
    update();
}

void MacroEditorCanvas::commit_delay_inline_edit()
{
    if (!delay_edit_->isVisible() || delay_committing_) {
        return;
    }
    delay_committing_ = true;
    const auto ms = parse_delay_field(text_of(delay_edit_), delay_edit_seconds_);
    model::ActionModel* action =
        delay_edit_node_ ? model_.state().action(*delay_edit_node_) : nullptr;
    if (ms && action != nullptr && action->action_type == model::ActionType::delay) {
        const MacroEditorState before = model_.state();
        model_.state().action(*delay_edit_node_)->ms = *ms;
        record_edit(before);
    }
    const bool had_focus = delay_edit_->hasFocus();
    delay_edit_->hide();
    delay_edit_node_.reset();
    if (had_focus) {
        setFocus(Qt::OtherFocusReason);
    }
    refresh_text_input_passthrough_mode(QStringLiteral("delay_commit"));
    delay_committing_ = false;
    relayout();
    update();
}

void MacroEditorCanvas::move_delay_inline_edit(int step)
{
    std::vector<NodeHit> delays;
    for (const NodeHit& hit : hits_.nodes) {
        const model::ActionModel* action = model_.state().action(hit.node);
        if (action != nullptr && action->action_type == model::ActionType::delay) {
            delays.push_back(hit);
        }
    }
    if (delays.empty()) {
        commit_delay_inline_edit();
        return;
    }
    const int count = static_cast<int>(delays.size());
    int target = step > 0 ? 0 : count - 1;
    if (delay_edit_node_) {
        for (int i = 0; i < count; ++i) {
            if (delays[static_cast<std::size_t>(i)].node == *delay_edit_node_) {
                target = ((i + (step > 0 ? 1 : -1)) % count + count) % count;
                break;
            }
        }
    }
    const NodeRef node = delays[static_cast<std::size_t>(target)].node;
    commit_delay_inline_edit();
    selected_track_ = node.track;
    selected_nodes_ = {node};
    selected_node_ = node;
    last_selected_node_ = node;
    relayout();
    const NodeHit* hit = hits_.node(node);
    if (hit == nullptr) {
        return;
    }
    start_delay_inline_edit(node, hit->rect);
}

// --- coordinates ---------------------------------------------------------------------------------

void MacroEditorCanvas::start_coordinate_inline_edit(const NodeRef& node, QRect rect)
{
    const model::ActionModel* action = model_.state().action(node);
    if (action == nullptr || (action->action_type != model::ActionType::mouse_move_abs &&
                              action->action_type != model::ActionType::mouse_move_rel)) {
        return;
    }
    rect = scroll_node_rect_into_view(rect);
    coordinate_edit_node_ = node;
    coordinate_x_edit_->setText(QStringLiteral("x = %1").arg(action->x));
    coordinate_y_edit_->setText(QStringLiteral("y = %1").arg(action->y));
    coordinate_frame_->setGeometry(MacroEditorLayout::coordinate_value_rect(rect));
    coordinate_frame_->show();
    coordinate_frame_->raise();
    coordinate_x_edit_->setFocus(Qt::OtherFocusReason);
    coordinate_x_edit_->selectAll();
    refresh_text_input_passthrough_mode(QStringLiteral("coordinate_start"));
    close_menu();
    clear_drag();
    delay_edit_->hide();
    delay_edit_node_.reset();
    update();
}

void MacroEditorCanvas::commit_coordinate_inline_edit()
{
    if (!coordinate_frame_->isVisible() || coordinate_committing_) {
        return;
    }
    coordinate_committing_ = true;
    const auto x = parse_coordinate_field(text_of(coordinate_x_edit_));
    const auto y = parse_coordinate_field(text_of(coordinate_y_edit_));
    model::ActionModel* action =
        coordinate_edit_node_ ? model_.state().action(*coordinate_edit_node_) : nullptr;
    if (x && y && action != nullptr &&
        (action->action_type == model::ActionType::mouse_move_abs ||
         action->action_type == model::ActionType::mouse_move_rel)) {
        const MacroEditorState before = model_.state();
        action = model_.state().action(*coordinate_edit_node_);
        action->x = *x;
        action->y = *y;
        if (action->action_type == model::ActionType::mouse_move_abs) {
            action->coord_meta = nlohmann::ordered_json::object();
        }
        record_edit(before);
    }
    const bool had_focus = coordinate_x_edit_->hasFocus() || coordinate_y_edit_->hasFocus();
    coordinate_frame_->hide();
    coordinate_edit_node_.reset();
    if (had_focus) {
        setFocus(Qt::OtherFocusReason);
    }
    refresh_text_input_passthrough_mode(QStringLiteral("coordinate_commit"));
    coordinate_committing_ = false;
    update();
}

} // namespace qs::ui
