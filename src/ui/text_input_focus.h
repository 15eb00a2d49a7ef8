#pragma once

#include <string>

namespace qs::engine {
class MacroController;
}

namespace qs::ui {

// One of the program's own text fields (a single-line edit, a text edit or a spin box, the
// nearest one from the focus widget up) has the focus while a window of the program is active,
// and it is visible and enabled. Reads widgets: the GUI thread only.
bool focused_widget_accepts_direct_text_input();

// Evaluates the focus test, publishes the answer to the engine (whose hook thread reads it
// instead of the widgets) and enters or leaves the text mode at once, so that the next key
// already finds it; answers whether the text mode is in force now.
bool refresh_text_input_focus(engine::MacroController& controller, const std::string& reason);

} // namespace qs::ui
