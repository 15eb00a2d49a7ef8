#pragma once

#include <QString>

class QWidget;

namespace qs::ui {

// For scripted checks of the whole program: while the window lives, writes a small JSON file
// (replaced whole on every write) with the stage's current page, whether an editor is open, and
// the screen rectangle of each named control, so a script can click real controls with X input
// and see where they led. The program turns it on with QUILLSTREAM_UI_STATE_FILE.
void start_ui_state_report(QWidget* window, const QString& path, int interval_ms = 150);

// The JSON text of one report.
QByteArray ui_state_report_json(QWidget* window);

} // namespace qs::ui
