#pragma once

#include "ui/inline_macro_editor.h"

class QLineEdit;
class QPushButton;

namespace qs::ui {

// A plain editor that stands in until the painted canvas exists: it edits the macro's name
// only and keeps everything else as handed in, so opening, saving and closing work end to end.
class PlaceholderMacroEditor final : public InlineMacroEditor {
    Q_OBJECT
public:
    PlaceholderMacroEditor(const model::MacroModel& macro, QWidget* parent = nullptr);

    model::MacroModel get_macro() override;
    QString validate_balanced_inputs() override { return {}; }
    // Nothing is recorded or captured here.
    void stop_recording() override {}
    void stop_coordinate_capture() override {}
    void set_recording_bypass_controller(engine::MacroController* controller) override
    {
        controller_ = controller;
    }
    engine::MacroController* recording_bypass_controller() const { return controller_; }

    QLineEdit* name_edit() const { return name_edit_; }
    QPushButton* save_button() const { return save_button_; }

private:
    model::MacroModel macro_;
    engine::MacroController* controller_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

} // namespace qs::ui
