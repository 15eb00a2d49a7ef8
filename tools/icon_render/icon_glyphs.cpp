#include "icon_glyphs.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace qs::icons {
namespace {

constexpr double PI = 3.14159265358979323846;

std::string num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string pt(double x, double y)
{
    return num(x) + "," + num(y);
}

// Point on a circle; angles in degrees, clockwise from the positive x axis (screen y grows down).
void polar(double cx, double cy, double r, double deg, double& x, double& y)
{
    const double a = deg * PI / 180.0;
    x = cx + r * std::cos(a);
    y = cy + r * std::sin(a);
}

// An arc from angle a0 to a1 (clockwise when a1 > a0) with a chevron head of arm length h at a1.
std::string arc_arrow(double cx, double cy, double r, double a0, double a1, double h)
{
    double x0, y0, x1, y1;
    polar(cx, cy, r, a0, x0, y0);
    polar(cx, cy, r, a1, x1, y1);
    const bool clockwise = a1 > a0;
    const bool large = std::fabs(a1 - a0) > 180.0;
    const double a = a1 * PI / 180.0;
    // Direction of travel at the end and the outward normal there.
    const double dx = clockwise ? -std::sin(a) : std::sin(a);
    const double dy = clockwise ? std::cos(a) : -std::cos(a);
    const double nx = std::cos(a);
    const double ny = std::sin(a);
    std::string d = "M" + pt(x0, y0) + " A" + num(r) + "," + num(r) + " 0 " + (large ? "1" : "0") +
                    " " + (clockwise ? "1" : "0") + " " + pt(x1, y1);
    d += " M" + pt(x1 - h * dx + h * nx, y1 - h * dy + h * ny) + " L" + pt(x1, y1) + " L" +
         pt(x1 - h * dx - h * nx, y1 - h * dy - h * ny);
    return d;
}

std::string circle(double cx, double cy, double r)
{
    return "M" + pt(cx - r, cy) + " A" + num(r) + "," + num(r) + " 0 1 0 " + pt(cx + r, cy) + " A" +
           num(r) + "," + num(r) + " 0 1 0 " + pt(cx - r, cy) + " Z";
}

std::string arc(double cx, double cy, double r, double a0, double a1)
{
    double x0, y0, x1, y1;
    polar(cx, cy, r, a0, x0, y0);
    polar(cx, cy, r, a1, x1, y1);
    const bool large = std::fabs(a1 - a0) > 180.0;
    return "M" + pt(x0, y0) + " A" + num(r) + "," + num(r) + " 0 " + (large ? "1" : "0") + " " +
           (a1 > a0 ? "1" : "0") + " " + pt(x1, y1);
}

// A gear outline with `teeth` teeth between the radii r_in and r_out.
std::string gear(double cx, double cy, int teeth, double r_in, double r_out)
{
    std::string d;
    const double step = 360.0 / teeth;
    for (int i = 0; i < teeth; ++i) {
        const double c = -90.0 + i * step;
        const double pts[4][2] = {{r_in, c - step * 0.34},
                                  {r_out, c - step * 0.17},
                                  {r_out, c + step * 0.17},
                                  {r_in, c + step * 0.34}};
        for (int k = 0; k < 4; ++k) {
            double x, y;
            polar(cx, cy, pts[k][0], pts[k][1], x, y);
            d += (i == 0 && k == 0 ? "M" : " L") + pt(x, y);
        }
    }
    return d + " Z";
}

// The mouse pointer with its tip at (x, y): a head with a notch and a short tail, 8 x 13 at
// scale 1. With `head_only` just the head, the area the active variant fills.
std::string pointer(double x, double y, double k = 1.0, bool head_only = false)
{
    std::string d = "M" + pt(x, y) + " V" + num(y + 11.5 * k) + " L" +
                    pt(x + 3.2 * k, y + 8.6 * k) + " L" + pt(x + 8.2 * k, y + 8.2 * k) + " Z";
    if (!head_only) {
        d += " M" + pt(x + 4.2 * k, y + 9.2 * k) + " L" + pt(x + 6.2 * k, y + 13.2 * k);
    }
    return d;
}

Glyph icon(std::string name, std::string lines, std::string tint = {})
{
    Glyph g;
    g.name = std::move(name);
    g.lines = std::move(lines);
    g.tint = std::move(tint);
    return g;
}

std::vector<Glyph> build()
{
    // Straight strokes lie on whole units, most on odd ones: sharp at 26 px, and at 38 px the
    // odd units around the centre (13) land close to whole pixels as well.
    const std::string badge =
        "M8,3 H18 A5,5 0 0 1 23,8 V18 A5,5 0 0 1 18,23 H8 A5,5 0 0 1 3,18 V8 A5,5 0 0 1 8,3 Z";
    const std::string plug = "M7,7 H19 V11 A5,5 0 0 1 14,16 H12 A5,5 0 0 1 7,11 Z";
    const std::string shoulders = "M5,22 V21 A6,6 0 0 1 11,15 H15 A6,6 0 0 1 21,21 V22";
    const std::string keyboard =
        "M6,7 H20 A3,3 0 0 1 23,10 V16 A3,3 0 0 1 20,19 H6 A3,3 0 0 1 3,16 V10 A3,3 0 0 1 6,7 Z";
    const std::string mouse = "M7,9 A6,6 0 0 1 19,9 V17 A6,6 0 0 1 7,17 Z";
    const std::string floppy = "M5,5 H17 L21,9 V21 H5 Z";

    std::vector<Glyph> g;
    g.push_back(icon("home", "M4,12 L13,4.5 L22,12 M7,10 V21 H19 V10 M11,21 V15 H15 V21",
                     "M7,10 L13,5 L19,10 V21 H7 Z"));
    g.push_back(icon("connected", "M10,3 V7 M16,3 V7 " + plug + " M13,16 V23", plug));
    g.back().status = {{20.5, 20.5, 2.5}};
    g.push_back(icon("refresh",
                     arc_arrow(13, 13, 8, 195, 325, 3.2) + " " + arc_arrow(13, 13, 8, 15, 145, 3.2),
                     circle(13, 13, 8)));
    g.push_back(icon("profile", circle(13, 9, 4) + " " + shoulders,
                     circle(13, 9, 4) + " " + shoulders + " Z"));
    g.push_back(icon("macro", "M6,20 V6 L13,14 L20,6 V20"));
    g.push_back(icon("macro_mark", badge + " M9,18 V8 L13,13 L17,8 V18", badge));
    g.push_back(icon("more", ""));
    g.back().dots = {{6, 13, 2}, {13, 13, 2}, {20, 13, 2}};
    // Drawn on the accent-filled new-macro button, in that button's text colour.
    g.push_back(icon("add_light", "M13,6 V20 M6,13 H20"));
    g.back().color = "#F8F2FF";
    g.back().glow = false;
    g.push_back(icon("search", circle(11, 11, 6) + " M15.5,15.5 L21,21", circle(11, 11, 6)));
    g.push_back(icon("settings", gear(13, 13, 8, 7, 9.5) + " " + circle(13, 13, 3),
                     gear(13, 13, 8, 7, 9.5)));
    g.push_back(icon("save", floppy + " M9,21 V15 H17 V21 M9,5 V9 H15 V5", floppy));
    // The reset button is the settings dialog's danger action: its colour.
    g.push_back(icon("reset", arc_arrow(13, 13, 8, 150, -150, 3.2), circle(13, 13, 8)));
    g.back().dots = {{13, 13, 1.8}};
    g.back().color = "#FF4D6D";
    g.push_back(icon(
        "help", circle(13, 13, 8) + " M10.2,10.6 A2.9,2.9 0 1 1 14.6,13 C13.6,13.6 13,14.2 13,15.4",
        circle(13, 13, 8)));
    g.back().dots = {{13, 18.2, 1.25}};
    g.push_back(
        icon("profile_switch", "M5,9 H20 M16,5 L20,9 L16,13 M21,17 H6 M10,13 L6,17 L10,21"));
    g.push_back(icon("drag_drop", "M4,9 V4 H9 M13,4 H17 V7 M4,13 V17 H7 " + pointer(12, 9.5),
                     pointer(12, 9.5, 1.0, true)));
    // Two ripples around the pointer's tip: a double click.
    g.push_back(
        icon("double_click",
             pointer(12, 10) + " " + arc(12, 10, 4, 110, 340) + " " + arc(12, 10, 7.5, 150, 300),
             pointer(12, 10, 1.0, true)));
    // A key cap with a legend, the pointer clicking its corner.
    g.push_back(icon("keyboard_click",
                     "M16,3 H6 A3,3 0 0 0 3,6 V15 A3,3 0 0 0 6,18 H12 M19,12 V6 A3,3 0 0 0 16,3 "
                     "M8,14 L11,7 L14,14 M9.2,11.5 H12.8 " +
                         pointer(15, 14, 0.75),
                     pointer(15, 14, 0.75, true)));
    g.push_back(icon("keyboard", keyboard + " M9,15.5 H17", keyboard));
    g.back().dots = {{7.5, 11, 1.1}, {11, 11, 1.1}, {14.5, 11, 1.1}, {18, 11, 1.1}};
    g.push_back(icon("mouse", mouse + " M13,7 V10", mouse));
    return g;
}

} // namespace

const std::vector<Glyph>& glyphs()
{
    static const std::vector<Glyph> all = build();
    return all;
}

const std::vector<PngOverride>& png_overrides()
{
    // The help items show their active look; the headers and the home button the normal one.
    static const std::vector<PngOverride> all = {
        {"home", "neon_home.png", false},
        {"profile", "neon_profile.png", false},
        {"macro_mark", "neon_m.png", false},
        {"keyboard", "neon_keyboard.png", false},
        {"mouse", "neon_mouse.png", false},
        {"help", "neon_help.png", false},
        {"profile_switch", "neon_switch.png", true},
        {"drag_drop", "neon_drag_drop.png", true},
        {"double_click", "neon_edit_click.png", true},
        {"keyboard_click", "neon_keyboard_click.png", true},
    };
    return all;
}

} // namespace qs::icons
