#pragma once

#include "model/macro_model.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace qs::engine {
class MacroController;
}

namespace qs::ui {

// What the main window needs of the editor it places on its editor page: the edited macro, the
// key and button pairing check that guards saving, the save request, and the stops the window
// runs when it closes the editor. The painted macro editor canvas implements it.
class InlineMacroEditor : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // The macro as edited (a new record; the one handed in at creation stays unchanged).
    virtual model::MacroModel get_macro() = 0;
    // "" when every pressed key and button is released again; otherwise the user's message.
    virtual QString validate_balanced_inputs() = 0;
    virtual void stop_recording() = 0;
    virtual void stop_coordinate_capture() = 0;
    // The controller that recording and the editor's key polling go through.
    virtual void set_recording_bypass_controller(engine::MacroController* controller) = 0;

signals:
    // The editor's save button was pressed; the main window validates and stores.
    void save_requested();
};

// Makes the editor for a macro, as a child of `parent`.
using InlineMacroEditorFactory =
    std::function<InlineMacroEditor*(const model::MacroModel& macro, QWidget* parent)>;

} // namespace qs::ui
