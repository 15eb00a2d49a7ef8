#include "ui/ui_theme.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qs::ui {

namespace {

std::filesystem::path& asset_dir_storage()
{
    static std::filesystem::path dir;
    return dir;
}

QString to_qstring(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

QString asset_folder()
{
    return to_qstring(UITheme::asset_dir());
}

bool file_exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// The Windows build has no SVG image plugin: there the PNG renderings of the same icons are used.
bool svg_supported()
{
    static const bool supported = QImageReader::supportedImageFormats().contains("svg");
    return supported;
}

// A colour entry is used when it is text Qt can read as a colour; anything else in the file
// (a number, a list, an unknown colour name) leaves the built-in value of that key in force.
void overlay_colors(const QJsonObject& source, std::map<QString, QString>& target)
{
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (!it.value().isString()) {
            continue;
        }
        const QString text = it.value().toString();
        if (!QColor::isValidColorName(text)) {
            continue;
        }
        target[it.key()] = text;
    }
}

// A metric entry is used when it is a finite number within int range, truncated toward zero.
void overlay_metrics(const QJsonObject& source, std::map<QString, int>& target)
{
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (!it.value().isDouble()) {
            continue;
        }
        const double value = std::trunc(it.value().toDouble());
        if (!std::isfinite(value) || value < std::numeric_limits<int>::min() ||
            value > std::numeric_limits<int>::max()) {
            continue;
        }
        target[it.key()] = static_cast<int>(value);
    }
}

} // namespace

const UITheme::Table& UITheme::DEFAULT()
{
    static const Table table{
        {
            {QStringLiteral("window"), QStringLiteral("#070B10")},
            {QStringLiteral("sidebar"), QStringLiteral("#0A1016")},
            {QStringLiteral("surface"), QStringLiteral("#0E151C")},
            {QStringLiteral("surfaceRaised"), QStringLiteral("#121C25")},
            {QStringLiteral("surfaceHover"), QStringLiteral("#172430")},
            {QStringLiteral("border"), QStringLiteral("#263846")},
            {QStringLiteral("borderSoft"), QStringLiteral("#1A2934")},
            {QStringLiteral("accent"), QStringLiteral("#20C7F2")},
            {QStringLiteral("accentPressed"), QStringLiteral("#0FA3CC")},
            {QStringLiteral("textPrimary"), QStringLiteral("#F2F6F9")},
            {QStringLiteral("textSecondary"), QStringLiteral("#9CADBA")},
            {QStringLiteral("textMuted"), QStringLiteral("#667784")},
            {QStringLiteral("success"), QStringLiteral("#58D66B")},
            {QStringLiteral("danger"), QStringLiteral("#FF4D6D")},
        },
        {
            {QStringLiteral("radiusPanel"), 12},
            {QStringLiteral("radiusControl"), 7},
            {QStringLiteral("radiusSmall"), 5},
            {QStringLiteral("sidebarWidth"), 332},
            {QStringLiteral("contentGap"), 16},
            {QStringLiteral("panelPadding"), 20},
            {QStringLiteral("controlHeight"), 44},
            {QStringLiteral("listItemHeight"), 44},
            {QStringLiteral("iconSmall"), 26},
            {QStringLiteral("iconNormal"), 38},
        },
    };
    return table;
}

std::optional<UITheme::Table>& UITheme::cache()
{
    static std::optional<Table> merged;
    return merged;
}

void UITheme::set_asset_dir(const std::filesystem::path& dir)
{
    asset_dir_storage() = dir;
    cache().reset();
}

std::filesystem::path UITheme::asset_dir()
{
    return asset_dir_storage();
}

std::optional<UITheme::Table> UITheme::merge_theme_json(const QByteArray& content)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    const QJsonValue colors = root.value(QStringLiteral("colors"));
    const QJsonValue metrics = root.value(QStringLiteral("metrics"));
    // A member that is present must be an object; otherwise the whole file is set aside.
    if ((!colors.isUndefined() && !colors.isObject()) ||
        (!metrics.isUndefined() && !metrics.isObject())) {
        return std::nullopt;
    }
    Table merged = DEFAULT();
    overlay_colors(colors.toObject(), merged.colors);
    overlay_metrics(metrics.toObject(), merged.metrics);
    return merged;
}

const UITheme::Table& UITheme::data()
{
    auto& merged = cache();
    if (!merged) {
        merged = DEFAULT();
        if (!asset_dir().empty()) {
            QFile file(to_qstring(asset_dir() / "ui_theme.json"));
            if (file.open(QIODevice::ReadOnly)) {
                if (auto loaded = merge_theme_json(file.readAll())) {
                    merged = std::move(*loaded);
                }
            }
        }
    }
    return *merged;
}

QString UITheme::color(const QString& key)
{
    const auto& colors = data().colors;
    if (auto it = colors.find(key); it != colors.end()) {
        return it->second;
    }
    const auto& builtin = DEFAULT().colors;
    if (auto it = builtin.find(key); it != builtin.end()) {
        return it->second;
    }
    return QStringLiteral("#FFFFFF");
}

QColor UITheme::qcolor(const QString& key, std::optional<int> alpha)
{
    QColor result(color(key));
    if (alpha) {
        result.setAlpha(std::clamp(*alpha, 0, 255));
    }
    return result;
}

int UITheme::metric(const QString& key)
{
    const auto& metrics = data().metrics;
    if (auto it = metrics.find(key); it != metrics.end()) {
        return it->second;
    }
    const auto& builtin = DEFAULT().metrics;
    if (auto it = builtin.find(key); it != builtin.end()) {
        return it->second;
    }
    return 0;
}

const std::map<QString, QString>& UI_ICON_OVERRIDES()
{
    static const std::map<QString, QString> overrides{
        {QStringLiteral("home"), QStringLiteral("neon_home.png")},
        {QStringLiteral("profile"), QStringLiteral("neon_profile.png")},
        {QStringLiteral("macro"), QStringLiteral("neon_m.png")},
        {QStringLiteral("macro_mark"), QStringLiteral("neon_m.png")},
        {QStringLiteral("keyboard"), QStringLiteral("neon_keyboard.png")},
        {QStringLiteral("mouse"), QStringLiteral("neon_mouse.png")},
        {QStringLiteral("help"), QStringLiteral("neon_help.png")},
        {QStringLiteral("profile_switch"), QStringLiteral("neon_switch.png")},
        {QStringLiteral("drag_drop"), QStringLiteral("neon_drag_drop.png")},
        {QStringLiteral("double_click"), QStringLiteral("neon_edit_click.png")},
        {QStringLiteral("keyboard_click"), QStringLiteral("neon_keyboard_click.png")},
    };
    return overrides;
}

QString ui_asset_path(const QString& name, bool active)
{
    static const QString ACTIVE_SUFFIX = QStringLiteral("_active");
    const QString folder = asset_folder();
    // The stem is the name without its extension ("search.svg" -> "search").
    QString stem = name;
    const int slash = stem.lastIndexOf(QLatin1Char('/'));
    const int dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot > slash + 1) {
        stem.truncate(dot);
    }
    const QString plain_stem = stem;
    QString base = stem;
    if (base.endsWith(ACTIVE_SUFFIX)) {
        base.chop(ACTIVE_SUFFIX.size());
    }

    const auto& overrides = UI_ICON_OVERRIDES();
    if (auto it = overrides.find(base); it != overrides.end()) {
        const QString path = folder + QStringLiteral("/png_64/") + it->second;
        if (file_exists(path)) {
            return path;
        }
    }
    if (active && !stem.endsWith(ACTIVE_SUFFIX)) {
        stem += ACTIVE_SUFFIX;
    }
    const QString candidates[] = {
        folder + QStringLiteral("/svg/") + stem + QStringLiteral(".svg"),
        folder + QStringLiteral("/png_32/") + stem + QStringLiteral(".png"),
        folder + QStringLiteral("/png_64/") + stem + QStringLiteral(".png"),
    };
    for (const QString& path : candidates) {
        if (path.endsWith(QStringLiteral(".svg")) && !svg_supported()) {
            continue;
        }
        if (file_exists(path)) {
            return path;
        }
    }
    return folder + QStringLiteral("/svg/") + plain_stem + QStringLiteral(".svg");
}

QIcon ui_icon(const QString& name, bool active)
{
    const QString path = ui_asset_path(name, active);
    if (!file_exists(path)) {
        return QIcon();
    }
    // A 32-pixel rendering carries its 64-pixel twin, so that scaled displays pick the sharper one.
    static const QString SMALL = QStringLiteral("/png_32/");
    if (const int at = path.lastIndexOf(SMALL); at >= 0) {
        QIcon icon;
        icon.addFile(path, QSize(32, 32));
        QString large = path;
        large.replace(at, SMALL.size(), QStringLiteral("/png_64/"));
        if (file_exists(large)) {
            icon.addFile(large, QSize(64, 64));
        }
        return icon;
    }
    return QIcon(path);
}

QPixmap ui_pixmap(const QString& name, int size, bool active)
{
    return ui_icon(name, active).pixmap(size, size);
}

} // namespace qs::ui
