#include "icon_files.h"

#include "icon_glyphs.h"
#include "svg_writer.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>

namespace qs::icons {
namespace {

QString mouse_panel_source(const QString& repo)
{
    return repo + "/tools/icon_render/art/neon_mouse_panel.svg";
}

bool save_bytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool save_png(const QString& path, const QImage& image)
{
    if (image.isNull()) {
        std::fprintf(stderr, "nothing rendered for %s\n", qPrintable(path));
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !image.save(&f, "PNG") || !f.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One PNG to produce: where it goes and the SVG text it is rendered from.
struct PngJob {
    QString path;
    QByteArray svg;
    int width;
    int height;
};

std::vector<PngJob> png_jobs(const QString& repo)
{
    const QString dir = asset_dir(repo);
    std::vector<PngJob> jobs;
    // Both sizes of every icon: the Windows build has no SVG plugin and puts the two in one QIcon.
    for (const Glyph& g : glyphs()) {
        for (bool active : {false, true}) {
            const QString file = QString::fromStdString(icon_file_stem(g, active)) + ".png";
            const QByteArray svg = QByteArray::fromStdString(icon_svg(g, active));
            jobs.push_back({dir + "/png_32/" + file, svg, PNG32, PNG32});
            jobs.push_back({dir + "/png_64/" + file, svg, PNG64, PNG64});
        }
    }
    for (const PngOverride& o : png_overrides()) {
        for (const Glyph& g : glyphs()) {
            if (g.name == o.icon) {
                jobs.push_back({dir + "/png_64/" + QString::fromStdString(o.file),
                                QByteArray::fromStdString(icon_svg(g, o.active)), PNG64, PNG64});
            }
        }
    }
    jobs.push_back({dir + "/png_64/neon_mouse_panel.png", read_all(mouse_panel_source(repo)),
                    MOUSE_PANEL_WIDTH, MOUSE_PANEL_HEIGHT});
    return jobs;
}

// Mean absolute difference per channel (0..255) of two images of the same size.
double image_difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum +=
                std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                std::abs(qBlue(p[col]) - qBlue(q[col])) + std::abs(qAlpha(p[col]) - qAlpha(q[col]));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}

} // namespace

QString asset_dir(const QString& repo)
{
    return repo + "/resources/assets/ui";
}

QImage render_svg(const QByteArray& svg, int width, int height)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

bool write_icon_files(const QString& repo)
{
    const QString dir = asset_dir(repo);
    for (const char* sub : {"svg", "png_32", "png_64"}) {
        if (!QDir().mkpath(dir + "/" + sub)) {
            std::fprintf(stderr, "cannot create %s/%s\n", qPrintable(dir), sub);
            return false;
        }
    }
    bool ok = true;
    for (const Glyph& g : glyphs()) {
        for (bool active : {false, true}) {
            ok &= save_bytes(dir + "/svg/" + QString::fromStdString(icon_file_stem(g, active)) +
                                 ".svg",
                             QByteArray::fromStdString(icon_svg(g, active)));
        }
    }
    for (const PngJob& job : png_jobs(repo)) {
        ok &= save_png(job.path, render_svg(job.svg, job.width, job.height));
    }
    return ok;
}

bool check_icon_files(const QString& repo)
{
    const QString dir = asset_dir(repo);
    bool ok = true;
    for (const Glyph& g : glyphs()) {
        for (bool active : {false, true}) {
            const QString path =
                dir + "/svg/" + QString::fromStdString(icon_file_stem(g, active)) + ".svg";
            const QByteArray want = QByteArray::fromStdString(icon_svg(g, active));
            if (read_all(path) != want) {
                std::fprintf(stderr, "stale or missing: %s\n", qPrintable(path));
                ok = false;
            }
            if (!QSvgRenderer(want).isValid()) {
                std::fprintf(stderr, "Qt cannot read the SVG of %s\n", qPrintable(path));
                ok = false;
            }
        }
    }
    for (const PngJob& job : png_jobs(repo)) {
        const QImage have(job.path);
        const QImage want = render_svg(job.svg, job.width, job.height);
        if (have.isNull() || have.size() != QSize(job.width, job.height)) {
            std::fprintf(stderr, "missing or wrong size: %s\n", qPrintable(job.path));
            ok = false;
        } else if (want.isNull() || image_difference(have, want) > 1.5) {
            std::fprintf(stderr, "stale (re-render it): %s\n", qPrintable(job.path));
            ok = false;
        }
    }
    return ok;
}

} // namespace qs::icons
