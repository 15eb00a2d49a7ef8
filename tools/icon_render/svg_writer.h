#pragma once

#include "icon_glyphs.h"

#include <string>

namespace qs::icons {

inline constexpr const char* ACCENT = "#20C7F2";
inline constexpr const char* SUCCESS = "#58D66B";

// The SVG text of one icon. Qt's SVG renderer knows SVG Tiny 1.2 only (no filters), so the
// neon glow is two wider translucent copies of the strokes under the sharp one. The active
// variant has a brighter stroke, a stronger glow and a translucent fill of the glyph's body.
std::string icon_svg(const Glyph& glyph, bool active);

// The file name of an icon's SVG: "refresh.svg", "refresh_active.svg".
std::string icon_file_stem(const Glyph& glyph, bool active);

} // namespace qs::icons
