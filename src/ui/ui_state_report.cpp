#include "ui/ui_state_report.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

namespace qs::ui {

namespace {

QJsonArray screen_rect(const QWidget* widget)
{
    const QPoint top_left = widget->mapToGlobal(QPoint(0, 0));
    return QJsonArray{top_left.x(), top_left.y(), widget->width(), widget->height()};
}

} // namespace

QByteArray ui_state_report_json(QWidget* window)
{
    QJsonObject report;
    report.insert(QStringLiteral("title"), window->windowTitle());
    report.insert(QStringLiteral("visible"), window->isVisible());
    report.insert(QStringLiteral("window"), screen_rect(window));
    if (auto* stage = window->findChild<QStackedWidget*>(QStringLiteral("keyboardStage"))) {
        report.insert(QStringLiteral("stage_page"), stage->currentIndex());
        report.insert(QStringLiteral("stage"), screen_rect(stage));
    }
    if (auto* status = window->findChild<QLabel*>(QStringLiteral("deviceStatus"))) {
        report.insert(QStringLiteral("device_status"), status->text());
    }
    // The profile the box shows: a switch by the program in front is seen here.
    if (auto* profile = window->findChild<QComboBox*>(QStringLiteral("profileCombo"))) {
        report.insert(QStringLiteral("profile"), profile->currentText());
    }
    QJsonObject widgets;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (name.isEmpty() || widgets.contains(name) || !child->isVisible()) {
            continue;
        }
        widgets.insert(name, screen_rect(child));
    }
    report.insert(QStringLiteral("widgets"), widgets);
    // A painted editor describes itself (its controls are not widgets).
    for (QWidget* child : window->findChildren<QWidget*>()) {
        const QVariant editor = child->property("editorReport");
        if (child->isVisible() && editor.isValid()) {
            report.insert(QStringLiteral("editor"),
                          QJsonDocument::fromJson(editor.toString().toUtf8()).object());
            break;
        }
    }
    // The rows of the lists, so that scripts can click an entry.
    QJsonObject lists;
    for (QListWidget* list : window->findChildren<QListWidget*>()) {
        if (list->objectName().isEmpty() || !list->isVisible()) {
            continue;
        }
        QJsonArray rows;
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            const QRect r = list->visualItemRect(item);
            const QPoint at = list->viewport()->mapToGlobal(r.topLeft());
            rows.append(QJsonArray{item->text(), at.x(), at.y(), r.width(), r.height()});
        }
        lists.insert(list->objectName(), rows);
    }
    report.insert(QStringLiteral("lists"), lists);
    // What the fields hold, so that scripts can check what typing left in them.
    QJsonObject fields;
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        if (!edit->objectName().isEmpty() && edit->isVisible()) {
            fields.insert(edit->objectName(), edit->text());
        }
    }
    report.insert(QStringLiteral("fields"), fields);
    // An open menu or a modal box, with its place, so that scripts can look at it.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        report.insert(QStringLiteral("popup"),
                      QJsonObject{{QStringLiteral("name"), popup->objectName()},
                                  {QStringLiteral("rect"), screen_rect(popup)}});
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        report.insert(QStringLiteral("modal"),
                      QJsonObject{{QStringLiteral("title"), modal->windowTitle()},
                                  {QStringLiteral("rect"), screen_rect(modal)}});
    }
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

void start_ui_state_report(QWidget* window, const QString& path, int interval_ms)
{
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [window, path] {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(ui_state_report_json(window));
        file.commit();
    });
    timer->start(interval_ms);
}

} // namespace qs::ui
