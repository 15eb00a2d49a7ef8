#include "ui/main_window.h"

#include <QDebug>

namespace qs::ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quillstream"));
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);
    connect(this, &MainWindow::external_show_requested, this, &MainWindow::show_from_tray,
            Qt::QueuedConnection);
}

void MainWindow::show_from_tray()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    qInfo("show request served: window visible");
}

} // namespace qs::ui
