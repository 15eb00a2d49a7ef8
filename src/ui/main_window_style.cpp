#include "platform/window_chrome.h"
#include "ui/main_window.h"
#include "ui/ui_theme.h"

#include <QApplication>
#include <QPalette>

namespace qs::ui {

namespace {

QString c(const char* key)
{
    return UITheme::color(QString::fromLatin1(key));
}
QString px(const char* key)
{
    return QString::number(UITheme::metric(QString::fromLatin1(key)));
}

} // namespace

QString MainWindow::main_window_style_sheet()
{
    const QString field_min_height =
        QString::number(UITheme::metric(QStringLiteral("controlHeight")) - 10);
    QString sheet;
    sheet += QStringLiteral("* { font-family: \"Malgun Gothic\", \"Segoe UI\", sans-serif;"
                            " letter-spacing: 0px; }\n");
    sheet += QStringLiteral("QMainWindow { background: %1; }\n").arg(c("window"));
    sheet += QStringLiteral("QWidget#appRoot, QWidget#appPage, QWidget#keyboardStage,"
                            " QStackedWidget#keyboardStage { background: %1; color: %2;"
                            " border: none; }\n")
                 .arg(c("window"), c("textPrimary"));
    sheet += QStringLiteral("QWidget#keyboardStage[stagePage=\"editor\"] { background: #100918;"
                            " border: none; }\n");
    sheet += QStringLiteral("QWidget#leftColumn { background: %1; border-right: 1px solid %2; }\n")
                 .arg(c("sidebar"), c("borderSoft"));
    sheet += QStringLiteral("QFrame#sidePanel { background: qlineargradient(x1:0, y1:0, x2:0,"
                            " y2:1, stop:0 %1, stop:1 %2); border: 1px solid %3;"
                            " border-radius: %4px; }\n")
                 .arg(c("surfaceRaised"), c("surface"), c("borderSoft"), px("radiusPanel"));
    sheet += QStringLiteral("QWidget#sectionHeader, QLabel#sectionIcon { background: transparent;"
                            " }\n");
    sheet += QStringLiteral("QLabel#sectionTitle { color: %1; font-size: 17px; font-weight: 900;"
                            " background: transparent; }\n")
                 .arg(c("textPrimary"));
    sheet += QStringLiteral("QLabel#deviceStatus { color: %1; font-size: 15px; font-weight: 800;"
                            " background: transparent; }\n")
                 .arg(c("textSecondary"));
    sheet += QStringLiteral("QLabel#deviceStatusIcon { background: transparent; }\n");
    sheet += QStringLiteral("QLabel#countLabel { color: %1; font-size: 15px; font-weight: 900;"
                            " background: %2; border: 1px solid %3; border-radius: %4px;"
                            " padding: 2px 8px; }\n")
                 .arg(c("accent"), c("surfaceHover"), c("border"), px("radiusSmall"));
    sheet += QStringLiteral("QComboBox#profileCombo { background: qlineargradient(x1:0, y1:0,"
                            " x2:0, y2:1, stop:0 %1, stop:1 %2); color: %3; border: 1px solid %4;"
                            " border-radius: %5px; padding-left: 12px; padding-right: 28px;"
                            " font-size: 15px; font-weight: 800; min-height: %6px; }\n")
                 .arg(c("surfaceHover"), c("surface"), c("textPrimary"), c("border"),
                      px("radiusControl"), field_min_height);
    sheet +=
        QStringLiteral("QComboBox#profileCombo:hover { border: 1px solid %1; }\n").arg(c("accent"));
    sheet += QStringLiteral("QComboBox#profileCombo::drop-down { border: none; width: 28px; }\n");
    sheet += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2;"
                            " border: 1px solid %3; selection-background-color: %4;"
                            " font-size: 15px; outline: none; }\n")
                 .arg(c("surface"), c("textPrimary"), c("border"), c("surfaceHover"));
    sheet += QStringLiteral("QLineEdit#macroSearch { background: %1; color: %2;"
                            " border: 1px solid %3; border-radius: %4px; padding: 0px 12px;"
                            " font-size: 15px; min-height: %5px; }\n")
                 .arg(c("surface"), c("textPrimary"), c("borderSoft"), px("radiusControl"),
                      field_min_height);
    sheet +=
        QStringLiteral("QLineEdit#macroSearch:focus { border: 1px solid %1; }\n").arg(c("accent"));
    sheet += QStringLiteral("QPushButton#newMacroButton { background: %1; color: #F8F2FF;"
                            " border: none; border-radius: %2px; font-size: 17px;"
                            " font-weight: 900; text-align: center; padding: 0px; }\n")
                 .arg(c("accent"), px("radiusControl"));
    sheet += QStringLiteral("QPushButton#newMacroButton:hover { background: %1; }\n")
                 .arg(c("accentPressed"));
    sheet += QStringLiteral("QPushButton#smallIconButton { background: qlineargradient(x1:0,"
                            " y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); color: %3;"
                            " border: 1px solid %4; border-radius: %5px; font-size: 15px;"
                            " font-weight: 800; }\n")
                 .arg(c("surfaceHover"), c("surface"), c("textPrimary"), c("border"),
                      px("radiusControl"));
    sheet += QStringLiteral("QPushButton#smallIconButton:hover { border: 1px solid %1;"
                            " background: %2; }\n")
                 .arg(c("accent"), c("surfaceRaised"));
    sheet += QStringLiteral("QPushButton#homeIconButton, QPushButton#homeIconButton:hover {"
                            " background: transparent; border: none; padding: 0px; }\n");
    sheet += QStringLiteral("QListWidget#macroList { background: transparent; color: %1;"
                            " border: none; outline: none; font-size: 15px; font-weight: 800; }\n")
                 .arg(c("textPrimary"));
    sheet += QStringLiteral("QListWidget#macroList::item { min-height: %1px; padding: 0px;"
                            " margin: 0px; border-radius: %2px; }\n")
                 .arg(px("listItemHeight"), px("radiusControl"));
    sheet += QStringLiteral("QListWidget#macroList::item:selected { background:"
                            " qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2);"
                            " border-left: 3px solid %3; }\n")
                 .arg(c("surfaceHover"), c("surfaceRaised"), c("accent"));
    sheet += QStringLiteral("QLabel#macroItemName { color: %1; font-size: 15px; font-weight: 900;"
                            " background: transparent; }\n")
                 .arg(c("textPrimary"));
    sheet += QStringLiteral("QLabel#macroItemKey { color: %1; font-size: 14px; font-weight: 900;"
                            " background: transparent; border: none; padding: 0px; }\n")
                 .arg(c("textPrimary"));
    sheet += QStringLiteral("QTextEdit, QPlainTextEdit { background: %1; color: %2;"
                            " border: 1px solid %3; border-radius: %4px; }\n")
                 .arg(c("surface"), c("textSecondary"), c("borderSoft"), px("radiusControl"));
    // Pop-ups and the small dialogs made on the window (the profile, mapping and list menus,
    // the tray's menu, the name and question boxes) take the theme's colours; left to the
    // system's style they would draw dark text on the dark window colour.
    sheet += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3;"
                            " padding: 4px; font-size: 14px; }\n")
                 .arg(c("surfaceRaised"), c("textPrimary"), c("border"));
    sheet += QStringLiteral("QMenu::item { background: transparent; color: %1;"
                            " padding: 7px 28px 7px 14px; border-radius: %2px; }\n")
                 .arg(c("textPrimary"), px("radiusSmall"));
    sheet += QStringLiteral("QMenu::item:selected { background: %1; color: %2; }\n")
                 .arg(c("surfaceHover"), c("accent"));
    sheet += QStringLiteral("QMenu::item:disabled { background: transparent; color: %1; }\n")
                 .arg(c("textSecondary"));
    sheet += QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 4px 8px; }\n")
                 .arg(c("border"));
    sheet += QStringLiteral("QInputDialog, QMessageBox { background: %1; color: %2; }\n")
                 .arg(c("surface"), c("textPrimary"));
    sheet += QStringLiteral("QInputDialog QLabel, QMessageBox QLabel { color: %1;"
                            " background: transparent; font-size: 14px; }\n")
                 .arg(c("textPrimary"));
    sheet += QStringLiteral("QInputDialog QLineEdit { background: %1; color: %2;"
                            " border: 1px solid %3; border-radius: %4px; padding: 4px 8px;"
                            " selection-background-color: %5; selection-color: %1;"
                            " font-size: 14px; }\n")
                 .arg(c("window"), c("textPrimary"), c("border"), px("radiusSmall"), c("accent"));
    sheet +=
        QStringLiteral("QInputDialog QLineEdit:focus { border: 1px solid %1; }\n").arg(c("accent"));
    sheet += QStringLiteral("QInputDialog QPushButton, QMessageBox QPushButton { background: %1;"
                            " color: %2; border: 1px solid %3; border-radius: %4px;"
                            " padding: 6px 18px; min-width: 64px; font-size: 14px; }\n")
                 .arg(c("surfaceHover"), c("textPrimary"), c("border"), px("radiusSmall"));
    sheet += QStringLiteral("QInputDialog QPushButton:hover, QMessageBox QPushButton:hover,"
                            " QInputDialog QPushButton:focus, QMessageBox QPushButton:focus {"
                            " border: 1px solid %1; }\n")
                 .arg(c("accent"));
    sheet += QStringLiteral("QPushButton#settingsButton { background: %1; border: 1px solid %2;"
                            " border-radius: 10px; padding: 0px; }\n")
                 .arg(c("surfaceRaised"), c("border"));
    sheet += QStringLiteral("QPushButton#settingsButton:hover { background: %1;"
                            " border: 1px solid %2; }\n")
                 .arg(c("surfaceHover"), c("accent"));
    sheet += QStringLiteral("QPushButton#settingsButton:pressed { background: %1; }\n")
                 .arg(c("surface"));
    return sheet;
}

void MainWindow::apply_purple_window_palette()
{
    const QColor window = UITheme::qcolor(QStringLiteral("window"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::Base, window);
    pal.setColor(QPalette::AlternateBase, window);
    // Text roles as well: whatever draws with the palette (a pop-up, a dialog, the tray's menu)
    // must not put the style's black text on the dark background.
    const QColor text = UITheme::qcolor(QStringLiteral("textPrimary"));
    const QColor muted = UITheme::qcolor(QStringLiteral("textMuted"));
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::ButtonText, text);
    pal.setColor(QPalette::BrightText, text);
    pal.setColor(QPalette::Button, UITheme::qcolor(QStringLiteral("surfaceHover")));
    pal.setColor(QPalette::Highlight, UITheme::qcolor(QStringLiteral("accent")));
    pal.setColor(QPalette::HighlightedText, window);
    pal.setColor(QPalette::ToolTipBase, UITheme::qcolor(QStringLiteral("surfaceRaised")));
    pal.setColor(QPalette::ToolTipText, text);
    pal.setColor(QPalette::PlaceholderText, muted);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, muted);
    pal.setColor(QPalette::Disabled, QPalette::Text, muted);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, muted);
    setPalette(pal);
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground, true);
    // Dialogs and pop-ups made later start dark as well.
    if (qApp != nullptr) {
        QApplication::setPalette(pal);
    }
}

void MainWindow::apply_purple_title_bar()
{
    platform::NativeWindow handle = nullptr;
#ifdef Q_OS_WIN
    // Asking for the id creates the native window now, so the frame attributes are in place
    // before it is first shown.
    handle = reinterpret_cast<platform::NativeWindow>(winId());
#endif
    platform::apply_dark_title_bar(
        handle,
        platform::TitleBarColors{UITheme::color(QStringLiteral("window")).toStdString(),
                                 UITheme::color(QStringLiteral("borderSoft")).toStdString(),
                                 UITheme::color(QStringLiteral("textPrimary")).toStdString()});
}

} // namespace qs::ui
