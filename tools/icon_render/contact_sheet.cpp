#include "contact_sheet.h"

#include "context_preview.h"
#include "icon_files.h"
#include "icon_glyphs.h"
#include "svg_writer.h"

#include <QDir>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace qs::icons {
namespace {

const QColor WINDOW("#070B10");
const QColor ACCENT_COLOR("#20C7F2");
const QColor TEXT("#9CADBA");

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage icon_at(const QString& repo, const Glyph& g, bool active, int size)
{
    const QString path =
        asset_dir(repo) + "/svg/" + QString::fromStdString(icon_file_stem(g, active)) + ".svg";
    return render_svg(read_all(path), size, size);
}

const PngOverride* override_of(const Glyph& g)
{
    for (const PngOverride& o : png_overrides()) {
        if (o.icon == g.name) {
            return &o;
        }
    }
    return nullptr;
}

// The background a glyph is shown on: the new-macro button is filled with the accent.
void cell_background(QPainter& p, const Glyph& g, const QRect& r)
{
    if (g.name == "add_light") {
        QPainterPath path;
        path.addRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 7, 7);
        p.fillPath(path, ACCENT_COLOR);
    }
}

bool save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QImage contact_sheet(const QString& repo)
{
    const auto& all = glyphs();
    constexpr int COL = 88;
    constexpr int LABEL_W = 96;
    const std::vector<std::pair<QString, int>> rows = {
        {"26", 26},          {"26 active", -26}, {"38", 38}, {"38 active", -38},
        {"png 64 shown", 0}, {"16", 16},         {"22", 22}, {"28", 28}};
    constexpr int ROW_H = 56;
    QImage sheet(LABEL_W + COL * static_cast<int>(all.size()), 30 + ROW_H * rows.size(),
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(WINDOW);
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font("DejaVu Sans");
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(TEXT);
    for (size_t c = 0; c < all.size(); ++c) {
        p.drawText(QRect(LABEL_W + COL * c, 4, COL, 22), Qt::AlignCenter,
                   QString::fromStdString(all[c].name));
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        const int y = 30 + ROW_H * r;
        p.setPen(TEXT);
        p.drawText(QRect(6, y, LABEL_W - 6, ROW_H), Qt::AlignVCenter | Qt::AlignLeft,
                   rows[r].first);
        for (size_t c = 0; c < all.size(); ++c) {
            const Glyph& g = all[c];
            const QRect cell(LABEL_W + COL * c, y, COL, ROW_H);
            QImage img;
            if (rows[r].second == 0) {
                // What a QIcon made from the stand-in PNG gives at the size the window asks for.
                if (const PngOverride* o = override_of(g)) {
                    const int shown = g.name == "home" ? 44 : 38;
                    img = QImage(asset_dir(repo) + "/png_64/" + QString::fromStdString(o->file))
                              .scaled(shown, shown, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                }
            } else {
                const int size = std::abs(rows[r].second);
                img = icon_at(repo, g, rows[r].second < 0, size);
            }
            if (img.isNull()) {
                continue;
            }
            cell_background(p, g,
                            QRect(cell.center() - QPoint(img.width() / 2 + 8, img.height() / 2 + 6),
                                  img.size() + QSize(16, 12)));
            // Whole-pixel placement, as a label or button draws an icon.
            p.drawImage(
                QPoint(cell.center().x() - img.width() / 2, cell.center().y() - img.height() / 2),
                img);
        }
    }
    return sheet;
}

QImage enlarged(const QString& repo, int size)
{
    constexpr int ZOOM = 4;
    constexpr int COLS = 8;
    const auto& all = glyphs();
    const int cell = size * ZOOM + 12;
    const int count = static_cast<int>(all.size()) * 2;
    const int rows = (count + COLS - 1) / COLS;
    QImage out(COLS * cell, rows * (cell + 14), QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor("#1B232B"));
    QPainter p(&out);
    QFont font("DejaVu Sans");
    font.setPixelSize(10);
    p.setFont(font);
    for (int i = 0; i < count; ++i) {
        const Glyph& g = all[i / 2];
        const bool active = i % 2 == 1;
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(g.name == "add_light" ? ACCENT_COLOR : WINDOW);
        {
            QPainter ip(&icon);
            ip.drawImage(0, 0, icon_at(repo, g, active, size));
        }
        const int x = (i % COLS) * cell + 6;
        const int y = (i / COLS) * (cell + 14) + 4;
        p.setPen(TEXT);
        p.drawText(QRect(x, y, cell, 12), Qt::AlignLeft,
                   QString::fromStdString(icon_file_stem(g, active)));
        p.drawImage(QPoint(x, y + 14), icon.scaled(size * ZOOM, size * ZOOM));
    }
    return out;
}

// The keyboard map's mouse panel (its right part) at scale `scale`, with the picture and the
// three callout anchor dots where the map draws them (content coordinates).
QImage mouse_panel(const QString& repo, int scale)
{
    const QRectF panel(328, 372, 608, 286);
    QImage out(panel.size().toSize() * scale, QImage::Format_ARGB32_Premultiplied);
    out.fill(WINDOW);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    p.translate(-panel.topLeft());
    QLinearGradient grad(panel.topLeft(), panel.bottomLeft());
    grad.setColorAt(0, QColor("#150E22"));
    grad.setColorAt(1, QColor("#090610"));
    QPainterPath shape;
    shape.addRoundedRect(panel, 12, 12);
    p.fillPath(shape, grad);
    const QImage pic(asset_dir(repo) + "/png_64/neon_mouse_panel.png");
    const QRectF place(560, 402, 144, 238);
    QSizeF fit = QSizeF(pic.size()).scaled(place.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(place.center() - QPointF(fit.width() / 2, fit.height() / 2), fit), pic);
    const QPointF anchors[] = {{658, 454}, {632, 440}, {632, 492}};
    const QRectF cards[] = {{746, 416, 154, 50}, {404, 448, 150, 50}, {746, 506, 154, 50}};
    for (int i = 0; i < 3; ++i) {
        const QRectF& card = cards[i];
        const QPointF from(card.center().x() < anchors[i].x() ? card.right() : card.left(),
                           card.center().y());
        QPen dotted(QColor(32, 199, 242, 145), 1.4, Qt::DotLine);
        p.setPen(dotted);
        p.drawLine(from, anchors[i]);
        p.setPen(QPen(QColor("#263846"), 1));
        p.setBrush(QColor("#0D0914"));
        p.drawRoundedRect(card, 7, 7);
        p.setPen(Qt::NoPen);
        p.setBrush(ACCENT_COLOR);
        p.drawEllipse(anchors[i], 4, 4);
    }
    return out;
}

} // namespace

bool write_contact_sheets(const QString& repo, const QString& out_dir)
{
    if (!QDir().mkpath(out_dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out_dir));
        return false;
    }
    bool ok = save(contact_sheet(repo), out_dir + "/contact_sheet.png");
    ok &= save(enlarged(repo, 26), out_dir + "/enlarged_26.png");
    ok &= save(enlarged(repo, 38), out_dir + "/enlarged_38.png");
    ok &= save(context_preview(repo), out_dir + "/in_context.png");
    ok &= save(mouse_panel(repo, 1), out_dir + "/mouse_panel.png");
    ok &= save(mouse_panel(repo, 2), out_dir + "/mouse_panel_x2.png");
    return ok;
}

} // namespace qs::icons
