#pragma once

#include <QImage>
#include <QString>

namespace qs::icons {

// A mock of the places the window shows its icons (left column, settings button, help panel),
// with the icons loaded through QIcon as the program loads them, at the program's sizes.
QImage context_preview(const QString& repo);

} // namespace qs::icons
