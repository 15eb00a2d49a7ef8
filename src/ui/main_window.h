#pragma once

#include <QMainWindow>

namespace qs::ui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int DEFAULT_WIDTH = 1360;
    static constexpr int DEFAULT_HEIGHT = 868;
    static constexpr int MINIMUM_WIDTH = 1220;
    static constexpr int MINIMUM_HEIGHT = 720;

    explicit MainWindow(QWidget* parent = nullptr);

public slots:
    // Makes the window visible, restored if it was minimised, and brings it to the front.
    void show_from_tray();

signals:
    // Emitted from any thread when another start of the program asks this one to show itself;
    // the queued connection carries it to the GUI thread.
    void external_show_requested();
};

} // namespace qs::ui
