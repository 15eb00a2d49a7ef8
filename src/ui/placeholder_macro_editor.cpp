/*
 * Shows a small form for one macro: an editable name, its trigger key as plain text and a save
 * button. The constructor copies the macro into macro_ and fills the widgets from it. Saving only
 * raises save_requested; the edited result leaves through get_macro(), which lays the typed name
 * over that copy.
 */
#include "ui/placeholder_macro_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qs::ui {

PlaceholderMacroEditor::PlaceholderMacroEditor(const model::MacroModel& macro, QWidget* parent)
    : InlineMacroEditor(parent), macro_(macro)
{
    // The style sheet below selects by this object name, so a rename here has to be repeated in
    // each selector or the styling is lost.
    setObjectName(QStringLiteral("macroEditorPlaceholder"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#macroEditorPlaceholder { background: #100918; }"
        "#macroEditorPlaceholder QLabel { color: #E9DDF7; font-size: 15px; font-weight: 800; }"
        "#macroEditorPlaceholder QLineEdit { background: #1B1029; color: #F4ECFF;"
        " border: 1px solid #3A2857; border-radius: 7px; padding: 0 12px; font-size: 17px;"
        " font-weight: 800; min-height: 40px; }"
        "#macroEditorPlaceholder QLineEdit:focus { border: 1px solid #B36BFF; }"
        "#macroEditorPlaceholder QPushButton { background: #7B3FE4; color: #F8F2FF; border: none;"
        " border-radius: 7px; font-size: 16px; font-weight: 900; min-width: 96px;"
        " min-height: 40px; }"
        "#macroEditorPlaceholder QPushButton:hover { background: #6A2FD0; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 84, 40, 40);
    layout->setSpacing(14);

    auto* name_label = new QLabel(QStringLiteral("매크로 이름"), this);
    name_edit_ = new QLineEdit(QString::fromStdString(macro.name), this);
    name_edit_->setAccessibleName(name_label->text());
    name_label->setBuddy(name_edit_);

    const QString key = QString::fromStdString(macro.trigger_key);
    auto* key_label = new QLabel(
        key.isEmpty() ? QStringLiteral("키: 미지정") : QStringLiteral("키: ") + key, this);
    key_label->setObjectName(QStringLiteral("editorTriggerKey"));

    save_button_ = new QPushButton(QStringLiteral("저장"), this);
    save_button_->setAccessibleName(save_button_->text());
    save_button_->setCursor(Qt::PointingHandCursor);
    // The button and Return in the name field lead to the same signal, and neither writes to
    // macro_.
    connect(save_button_, &QPushButton::clicked, this, &InlineMacroEditor::save_requested);
    connect(name_edit_, &QLineEdit::returnPressed, this, &InlineMacroEditor::save_requested);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save_button_);

    layout->addWidget(name_label);
    layout->addWidget(name_edit_);
    layout->addWidget(key_label);
    layout->addLayout(buttons);
    layout->addStretch(1);
    setFocusProxy(name_edit_);
}

model::MacroModel PlaceholderMacroEditor::get_macro()
{
    // Works on a copy, so macro_ keeps the name it was opened with and repeated calls start from
    // the same state.
    model::MacroModel result = macro_;
    const QString name = name_edit_->text().trimmed();
    // A name of only spaces trims to empty and gets the default name, while "  boss  " comes back
    // as "boss".
    result.name = name.isEmpty() ? std::string("새 매크로") : name.toStdString();
    return result;
}

} // namespace qs::ui
