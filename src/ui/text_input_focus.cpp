#include "ui/text_input_focus.h"

#include "engine/macro_controller.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <exception>

namespace qs::ui {

bool focused_widget_accepts_direct_text_input()
{
    if (QApplication::activeWindow() == nullptr) {
        return false;
    }
    for (QWidget* widget = QApplication::focusWidget(); widget != nullptr;
         widget = widget->parentWidget()) {
        if (qobject_cast<QLineEdit*>(widget) != nullptr ||
            qobject_cast<QTextEdit*>(widget) != nullptr ||
            qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
            qobject_cast<QAbstractSpinBox*>(widget) != nullptr) {
            return widget->isVisible() && widget->isEnabled();
        }
    }
    return false;
}

bool refresh_text_input_focus(engine::MacroController& controller, const std::string& reason)
{
    bool focused = false;
    try {
        focused = focused_widget_accepts_direct_text_input();
    } catch (const std::exception&) {
        focused = false;
    }
    controller.publish_text_input_focus(focused);
    try {
        return controller.raw_keyboard_input().refresh_text_input_passthrough_mode(reason);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace qs::ui
