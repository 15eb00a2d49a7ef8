#pragma once

#include <string>
#include <vector>

namespace qs::icons {

// A filled circle (dots of "more", status lights); drawn with the same glow as the lines.
struct Dot {
    double cx = 0;
    double cy = 0;
    double r = 0;
};

// One icon of the set, drawn on a 26-unit grid (one unit is one pixel at the small icon size,
// so straight strokes sit on whole pixels there). `lines` is stroked, `tint` is the area that
// the active variant fills with a translucent wash, `dots` are filled circles.
struct Glyph {
    std::string name;
    std::string lines;
    std::string tint;
    std::vector<Dot> dots;
    std::string color;       // stroke colour; empty = accent
    bool glow = true;        // the soft halo under the strokes
    std::vector<Dot> status; // filled circles in the status colour, active variant only
};

// Every icon the program asks for, in display order.
const std::vector<Glyph>& glyphs();

// The PNG files that stand in for some icons, and which variant each is rendered from.
struct PngOverride {
    std::string icon;
    std::string file;
    bool active = false;
};
const std::vector<PngOverride>& png_overrides();

} // namespace qs::icons
