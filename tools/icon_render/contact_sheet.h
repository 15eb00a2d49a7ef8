#pragma once

#include <QString>

namespace qs::icons {

// Draws the committed icon files as the program shows them, for looking at the set:
//   contact_sheet.png   every icon, normal and active, at 26 and 38 px (and 16, 22, 28) on the
//                       window colour, plus the PNG stand-ins at the size they are shown;
//   enlarged_26.png, enlarged_38.png   the 26 and 38 px renderings, four times, pixel for pixel;
//   in_context.png     the icons where the window shows them, loaded through QIcon;
//   mouse_panel.png     the mouse picture on the keyboard map's mouse panel with its callout dots.
bool write_contact_sheets(const QString& repo, const QString& out_dir);

} // namespace qs::icons
