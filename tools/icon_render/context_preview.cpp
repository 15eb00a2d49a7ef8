#include "context_preview.h"

#include "icon_files.h"
#include "icon_glyphs.h"

#include <QFile>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace qs::icons {
namespace {

// The lookup of the program in short: a PNG stand-in first, then the SVG (active name if asked).
QIcon load_icon(const QString& repo, const QString& name, bool active)
{
    for (const PngOverride& o : png_overrides()) {
        const QString path = asset_dir(repo) + "/png_64/" + QString::fromStdString(o.file);
        if (name.toStdString() == o.icon && QFile::exists(path)) {
            return QIcon(path);
        }
    }
    return QIcon(asset_dir(repo) + "/svg/" + name + (active ? "_active" : "") + ".svg");
}

void draw_icon(QPainter& p, const QString& repo, const QString& name, bool active, QPoint at,
               int size)
{
    p.drawPixmap(at, load_icon(repo, name, active).pixmap(size, size));
}

void rounded(QPainter& p, const QRectF& r, double radius, const QBrush& fill, const QColor& border)
{
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, fill);
    if (border.isValid()) {
        p.setPen(QPen(border, 1));
        p.drawPath(path);
    }
}

QLinearGradient vertical(const QRectF& r, const char* top, const char* bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(top));
    g.setColorAt(1, QColor(bottom));
    return g;
}

void text(QPainter& p, const QRect& r, const QString& s, const char* color, int px, int weight,
          int align = Qt::AlignVCenter | Qt::AlignLeft)
{
    QFont f("NanumGothic");
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    p.setFont(f);
    p.setPen(QColor(color));
    p.drawText(r, align, s);
}

} // namespace

QImage context_preview(const QString& repo)
{
    QImage out(760, 470, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor("#070B10"));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // Left column and side panel.
    p.fillRect(QRect(0, 0, 332, 470), QColor("#0A1016"));
    const QRectF panel(24, 16, 284, 440);
    rounded(p, panel, 12, vertical(panel, "#121C25", "#0E151C"), QColor("#1A2934"));
    const int x = 40;
    draw_icon(p, repo, "home", false, {x + 1, 33}, 44);
    draw_icon(p, repo, "connected", true, {196, 42}, 26);
    text(p, QRect(226, 34, 66, 42), QString::fromUtf8("연결됨"), "#58D66B", 15, 800);
    draw_icon(p, repo, "profile", false, {x, 94}, 38);
    text(p, QRect(x + 46, 94, 200, 38), QString::fromUtf8("프로필"), "#F2F6F9", 17, 900);
    const QRectF combo(x, 140, 206, 40);
    rounded(p, combo, 7, vertical(combo, "#172430", "#0E151C"), QColor("#263846"));
    text(p, combo.toRect().adjusted(12, 0, 0, 0), QString::fromUtf8("기본 프로필"), "#F2F6F9", 15,
         800);
    const QRectF more(x + 212, 140, 40, 40);
    rounded(p, more, 7, vertical(more, "#172430", "#0E151C"), QColor("#263846"));
    draw_icon(p, repo, "more", false, more.center().toPoint() - QPoint(13, 13), 26);
    draw_icon(p, repo, "macro_mark", false, {x, 204}, 38);
    text(p, QRect(x + 46, 204, 200, 38), QString::fromUtf8("매크로"), "#F2F6F9", 17, 900);
    const QRectF add(x, 250, 252, 44);
    rounded(p, add, 7, QColor("#20C7F2"), QColor());
    draw_icon(p, repo, "add_light", false, {x + 80, 259}, 26);
    text(p, QRect(x + 112, 250, 120, 44), QString::fromUtf8("새 매크로"), "#F8F2FF", 17, 900);
    const QRectF search(x, 304, 252, 40);
    rounded(p, search, 7, QColor("#0E151C"), QColor("#1A2934"));
    draw_icon(p, repo, "search", false, {x + 10, 316}, 16);
    text(p, QRect(x + 34, 304, 200, 40), QString::fromUtf8("검색"), "#667784", 15, 400);

    // Settings button, normal and hovered, and the help panel's items.
    const QRectF settings(360, 22, 44, 44);
    rounded(p, settings, 10, QColor("#121C25"), QColor("#263846"));
    draw_icon(p, repo, "settings", false, {368, 30}, 28);
    const QRectF hovered(416, 22, 44, 44);
    rounded(p, hovered, 10, QColor("#172430"), QColor("#20C7F2"));
    draw_icon(p, repo, "settings", false, {424, 30}, 28);
    draw_icon(p, repo, "refresh", true, {480, 31}, 26);
    draw_icon(p, repo, "save", false, {516, 33}, 22);
    draw_icon(p, repo, "reset", false, {548, 33}, 22);

    const QRectF help(360, 96, 286, 286);
    rounded(p, help, 12, vertical(help, "#150E22", "#090610"), QColor("#263846"));
    draw_icon(p, repo, "help", false, {378, 110}, 38);
    text(p, QRect(428, 110, 200, 38), QString::fromUtf8("도움말"), "#F2F6F9", 20, 700);
    const char* items[][3] = {{"profile_switch", "Win + F1~F12", "프로필 변경"},
                              {"drag_drop", "드래그 & 드롭", "매크로 할당"},
                              {"double_click", "매크로 더블클릭", "매크로 편집"},
                              {"keyboard_click", "할당키 클릭", "기본값 사용"}};
    for (int i = 0; i < 4; ++i) {
        const QRectF item(374, 152 + i * 56, 258, 50);
        rounded(p, item, 7, vertical(item, "#161026", "#0B0812"), QColor());
        draw_icon(p, repo, items[i][0], true, item.topLeft().toPoint() + QPoint(8, 6), 38);
        text(p, item.toRect().adjusted(56, 4, 0, -24), QString::fromUtf8(items[i][1]), "#F2F6F9",
             16, 700);
        text(p, item.toRect().adjusted(56, 26, 0, -4), QString::fromUtf8(items[i][2]), "#9CADBA",
             13, 700);
    }
    return out;
}

} // namespace qs::icons
