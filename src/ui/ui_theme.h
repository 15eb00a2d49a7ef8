#pragma once

#include <QColor>
#include <QIcon>
#include <QJsonObject>
#include <QPixmap>
#include <QString>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace qs::ui {

// The application's one colour scheme: colours and a few pixel metrics by key, built in and
// optionally overridden by "ui_theme.json" in the asset folder. Widgets ask here; none reads the
// file itself. Class-level state, filled on first use on the GUI thread and read-only afterwards.
class UITheme {
public:
    struct Table {
        std::map<QString, QString> colors;
        std::map<QString, int> metrics;
    };

    // The built-in table.
    static const Table& DEFAULT();

    // The folder that holds the theme file and the icon folders ("assets/ui" of the resource
    // folder). Setting it forgets the merged table, so the next call reads the file again; the
    // program sets it once before the first window is built.
    static void set_asset_dir(const std::filesystem::path& dir);
    static std::filesystem::path asset_dir();

    // The merged table; loads it on first call.
    static const Table& data();
    // The merged value, else the built-in one, else "#FFFFFF".
    static QString color(const QString& key);
    // color(key) as a QColor; a given alpha (0..255) replaces the colour's own.
    static QColor qcolor(const QString& key, std::optional<int> alpha = std::nullopt);
    // The merged value, else the built-in one, else 0.
    static int metric(const QString& key);

    // The table a theme file's content gives: the built-in table overlaid by the file's "colors"
    // and "metrics" objects, or nothing when the content is not usable as a whole.
    static std::optional<Table> merge_theme_json(const QByteArray& content);

private:
    static std::optional<Table>& cache();
};

// Icon name -> image file in "png_64" that serves both the normal and the active request.
const std::map<QString, QString>& UI_ICON_OVERRIDES();

// Absolute path of the image for icon `name` (a bare stem; an extension is ignored).
QString ui_asset_path(const QString& name, bool active = false);
QIcon ui_icon(const QString& name, bool active = false);
QPixmap ui_pixmap(const QString& name, int size = 22, bool active = false);

} // namespace qs::ui
