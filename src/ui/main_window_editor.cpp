// The inline macro editor on the stage's editor page, and the F1 help blocking.

#include "engine/macro_controller.h"
#include "input/trace_log.h"
#include "model/key_names.h"
#include "model/uuid.h"
#include "platform/win_values.h"
#include "ui/macro_editor_canvas.h"
#include "ui/main_window.h"
#include "ui/text_input_focus.h"

#include <QKeySequence>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qs::ui {

void MainWindow::open_macro_editor(const model::MacroModel& macro, std::optional<int> row)
{
    close_inline_macro_editor(true);
    editing_macro_index_ = row;
    editing_macro_id_.clear();
    if (row && *row >= 0 && *row < static_cast<int>(macros_.size())) {
        editing_macro_id_ = macros_[*row].id;
    }

    InlineMacroEditor* canvas = nullptr;
    if (options_.editor_factory) {
        canvas = options_.editor_factory(macro, editor_page);
    }
    if (canvas == nullptr) {
        auto* painted = new MacroEditorCanvas(macro, editor_page);
        connect(painted, &MacroEditorCanvas::notice, this, &MainWindow::log);
        canvas = painted;
    }
    canvas->set_recording_bypass_controller(controller_.get());
    connect(canvas, &InlineMacroEditor::save_requested, this,
            &MainWindow::save_inline_macro_editor);
    current_editor_canvas_ = canvas;
    editor_layout->addWidget(canvas, 1);
    stage_stack->setCurrentWidget(editor_page);
    canvas->setFocus(Qt::OtherFocusReason);
}

void MainWindow::save_inline_macro_editor()
{
    InlineMacroEditor* canvas = current_editor_canvas_;
    if (canvas == nullptr) {
        return;
    }
    const QString problem = canvas->validate_balanced_inputs();
    if (!problem.isEmpty()) {
        prompts_->warning(this, QStringLiteral("저장 불가"), problem);
        return;
    }
    model::MacroModel macro = canvas->get_macro();
    if (macro.id.empty()) {
        macro.id = model::new_uuid4();
    }
    const std::string trigger_key = model::normalize_key(macro.trigger_key);
    macro.trigger_key.clear();

    // The library with this macro must still be a file the next start reads back; otherwise the
    // editor stays open with the edit, and the file and the library stay as they are.
    {
        std::vector<model::MacroModel> library = macros_;
        auto same = std::find_if(library.begin(), library.end(), [&](const model::MacroModel& m) {
            return editing_macro_index_ && !editing_macro_id_.empty() && m.id == editing_macro_id_;
        });
        if (same != library.end()) {
            *same = macro;
        } else {
            library.push_back(macro);
        }
        std::string why;
        try {
            why = model::MacroStore::storable_problem(
                model::MacroStore::app_data_to_raw(library, profiles_, stored_profile_id()));
        } catch (const std::exception& e) {
            why = e.what();
        }
        if (!why.empty()) {
            log(QStringLiteral("매크로 저장 거부: ") + QString::fromStdString(why));
            prompts_->warning(this, QStringLiteral("저장 불가"),
                              QStringLiteral("이 매크로를 저장하면 매크로 파일을 다음 시작 때 "
                                             "읽을 수 없게 되어 저장하지 않았어. 동작을 줄인 "
                                             "뒤 다시 저장해 줘.\n") +
                                  QString::fromStdString(why));
            return;
        }
    }

    // The editor is remembered by its position, but the list beside it stays usable: the macro
    // it was opened on is found again by id, so a save never overwrites another macro.
    int stored_index = -1;
    if (editing_macro_index_) {
        auto it = std::find_if(macros_.begin(), macros_.end(), [&](const model::MacroModel& m) {
            return !editing_macro_id_.empty() && m.id == editing_macro_id_;
        });
        if (it != macros_.end()) {
            *it = macro;
            stored_index = static_cast<int>(it - macros_.begin());
        }
    }
    if (stored_index < 0) {
        macros_.push_back(macro);
        stored_index = static_cast<int>(macros_.size()) - 1;
    }

    if (!trigger_key.empty()) {
        auto& mappings = active_profile().mappings;
        std::erase_if(mappings, [&](const std::pair<std::string, std::string>& m) {
            return m.first == trigger_key || m.second == macro.id;
        });
        active_profile().set_mapping(trigger_key, macro.id);
        selected_key_ = trigger_key;
    }

    close_inline_macro_editor(true);
    save_macros();
    selected_macro_index_ = stored_index;
    select_macro_index(stored_index);
    stage_stack->setCurrentWidget(keyboard_page);
}

void MainWindow::close_inline_macro_editor(bool)
{
    // Closing never writes: every close discards the editor's changes.
    InlineMacroEditor* canvas = current_editor_canvas_;
    if (canvas == nullptr) {
        return;
    }
    canvas->stop_recording();
    canvas->stop_coordinate_capture();
    // The canvas goes later (deleteLater), perhaps after the engine: it asks nothing of it any
    // more.
    canvas->set_recording_bypass_controller(nullptr);
    canvas->disconnect(this);
    if (editor_layout != nullptr) {
        editor_layout->removeWidget(canvas);
    }
    canvas->hide();
    canvas->deleteLater();
    current_editor_canvas_ = nullptr;
    editing_macro_index_.reset();
    editing_macro_id_.clear();
    // The editor's fields may have had the focus: the text mode follows what has it now.
    refresh_text_input_focus(*controller_, "editor_closed");
}

// --- F1 -----------------------------------------------------------------------------------------

void MainWindow::install_f1_help_block_shortcuts()
{
    for (const char* sequence : {"F1", "Meta+F1"}) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(sequence)), this);
        f1_help_block_shortcuts_.push_back(shortcut);
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, &MainWindow::block_f1_help_shortcut);
        connect(shortcut, &QShortcut::activatedAmbiguously, this,
                &MainWindow::block_f1_help_shortcut);
    }
}

void MainWindow::set_f1_help_block_shortcuts_enabled(bool enabled)
{
    for (const QPointer<QShortcut>& shortcut : f1_help_block_shortcuts_) {
        if (shortcut) {
            shortcut->setEnabled(enabled);
        }
    }
}

void MainWindow::block_f1_help_shortcut()
{
    const bool modifier_down = own_app_profile_modifier_down();
    if (trace_ != nullptr && trace_->profile_trace_runtime_enabled()) {
        trace_->trace_profile_hotkey(std::string("qt_f1_shortcut_block modifier=") +
                                     (modifier_down ? "True" : "False") + " " +
                                     controller_->core().debug_state());
    }
    if (modifier_down) {
        // Win+F1 that no other layer took: the first profile's hotkey. The engine counts a press
        // of a hold that already switched as its follow-up, so a hold that several layers see
        // still switches once.
        controller_->handle_profile_function_key(platform::vk::F1, true);
    }
}

} // namespace qs::ui
