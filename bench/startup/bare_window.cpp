// The start-up benchmark's yardstick: a bare Qt Widgets window of the program's size that reports
// its first paint exactly as the program does, so that what the program adds before its first
// frame is what the two differ by.
#include "app/first_paint_report.h"

#include <QApplication>
#include <QWidget>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qs::app::FirstPaintReport::install_if_asked();
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(argc > 2 ? std::atoi(argv[1]) : 1360, argc > 2 ? std::atoi(argv[2]) : 868);
    window.show();
    return QApplication::exec();
}
