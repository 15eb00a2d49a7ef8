#pragma once

#include <QImage>
#include <QString>

namespace qs::icons {

// Sizes of the rendered files: the "png_32" and "png_64" folders, and the mouse picture of the
// keyboard map (twice its 144 x 238 place on the map, so it stays sharp when the map is enlarged).
inline constexpr int PNG32 = 32;
inline constexpr int PNG64 = 64;
inline constexpr int MOUSE_PANEL_WIDTH = 288;
inline constexpr int MOUSE_PANEL_HEIGHT = 476;

QString asset_dir(const QString& repo);

// Renders SVG text or an SVG file into a transparent image of the given size (null on failure).
QImage render_svg(const QByteArray& svg, int width, int height);

// Writes every SVG and PNG of the set; false (with a message) when a file cannot be written.
bool write_icon_files(const QString& repo);

// Compares the committed files with what write_icon_files would produce: SVG text exactly,
// PNGs by presence, size and a rendering that is not empty.
bool check_icon_files(const QString& repo);

} // namespace qs::icons
