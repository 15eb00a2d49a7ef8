#include "ui/keyboard_map_layout.h"

#include <algorithm>

namespace qs::ui::keyboard_map {

namespace {

constexpr double KEY_W = 34;
constexpr double KEY_H = 29;
constexpr double GAP = 5;
constexpr double ROW_Y[] = {18, 55, 92, 129, 166, 203};
constexpr double MAIN_X = 18;
constexpr double NAV_X = 626;
constexpr double PAD_X = 764;

struct Cap {
    const char* label;
    const char* name; // nullptr: the label in lower case
    double width = KEY_W;
};

// Lays out one run of keys from `x`, each after the previous one and a gap.
void run(std::vector<KeySpec>& out, int row, double x, std::initializer_list<Cap> caps)
{
    for (const Cap& cap : caps) {
        const QString label = QString::fromUtf8(cap.label);
        const QString name = cap.name != nullptr ? QString::fromUtf8(cap.name) : label.toLower();
        out.push_back({label, name, QRectF(x, ROW_Y[row], cap.width, KEY_H)});
        x += cap.width + GAP;
    }
}

void tall(std::vector<KeySpec>& out, int row, double x, const char* label, const char* name)
{
    out.push_back({QString::fromUtf8(label), QString::fromUtf8(name),
                   QRectF(x, ROW_Y[row], KEY_W, KEY_H * 2 + GAP)});
}

std::vector<KeySpec> build_keys()
{
    std::vector<KeySpec> k;
    // Row 1: Esc, three groups of four function keys with 14 extra pixels after each group.
    run(k, 0, MAIN_X, {{"Esc", "esc"}});
    for (int group = 0; group < 3; ++group) {
        const double x = 90 + group * (4 * (KEY_W + GAP) + 14);
        for (int i = 0; i < 4; ++i) {
            const int n = group * 4 + i + 1;
            const QString label = QStringLiteral("F%1").arg(n);
            k.push_back(
                {label, label.toLower(), QRectF(x + i * (KEY_W + GAP), ROW_Y[0], KEY_W, KEY_H)});
        }
    }
    run(k, 0, NAV_X, {{"PrtSc", "print screen"}, {"ScrLk", "scroll lock"}, {"Pause", "pause"}});
    // Row 2.
    run(k, 1, MAIN_X,
        {{"`", nullptr},
         {"1", nullptr},
         {"2", nullptr},
         {"3", nullptr},
         {"4", nullptr},
         {"5", nullptr},
         {"6", nullptr},
         {"7", nullptr},
         {"8", nullptr},
         {"9", nullptr},
         {"0", nullptr},
         {"-", nullptr},
         {"=", nullptr},
         {"Backspace", "backspace", 74}});
    run(k, 1, NAV_X, {{"Ins", "insert"}, {"Home", "home"}, {"PgUp", "page up"}});
    run(k, 1, PAD_X, {{"Num", "num lock"}, {"/", "num /"}, {"*", "num *"}, {"-", "num -"}});
    // Row 3.
    run(k, 2, MAIN_X,
        {{"Tab", "tab", 55},
         {"Q", nullptr},
         {"W", nullptr},
         {"E", nullptr},
         {"R", nullptr},
         {"T", nullptr},
         {"Y", nullptr},
         {"U", nullptr},
         {"I", nullptr},
         {"O", nullptr},
         {"P", nullptr},
         {"[", nullptr},
         {"]", nullptr},
         {"\\", nullptr, 51}});
    run(k, 2, NAV_X, {{"Del", "delete"}, {"End", "end"}, {"PgDn", "page down"}});
    run(k, 2, PAD_X, {{"7", "num 7"}, {"8", "num 8"}, {"9", "num 9"}});
    tall(k, 2, 881, "+", "num +");
    // Row 4.
    run(k, 3, MAIN_X,
        {{"Caps", "caps lock", 67},
         {"A", nullptr},
         {"S", nullptr},
         {"D", nullptr},
         {"F", nullptr},
         {"G", nullptr},
         {"H", nullptr},
         {"J", nullptr},
         {"K", nullptr},
         {"L", nullptr},
         {";", nullptr},
         {"'", nullptr},
         {"Enter", "enter", 85}});
    run(k, 3, PAD_X, {{"4", "num 4"}, {"5", "num 5"}, {"6", "num 6"}});
    // Row 5.
    run(k, 4, MAIN_X,
        {{"Shift", "shift", 84},
         {"Z", nullptr},
         {"X", nullptr},
         {"C", nullptr},
         {"V", nullptr},
         {"B", nullptr},
         {"N", nullptr},
         {"M", nullptr},
         {",", nullptr},
         {".", nullptr},
         {"/", nullptr},
         {"Shift", "shift", 90}});
    run(k, 4, 665, {{"↑", "up"}});
    run(k, 4, PAD_X, {{"1", "num 1"}, {"2", "num 2"}, {"3", "num 3"}});
    tall(k, 4, 881, "Enter", "num enter");
    // Row 6.
    run(k, 5, MAIN_X,
        {{"Ctrl", "ctrl", 42},
         {"Win", "win", 42},
         {"Alt", "alt", 42},
         {"Space", "space", 240},
         {"Alt", "alt", 42},
         {"Win", "win", 42},
         {"Menu", "menu", 48},
         {"Ctrl", "ctrl", 42}});
    run(k, 5, NAV_X, {{"←", "left"}, {"↓", "down"}, {"→", "right"}});
    run(k, 5, PAD_X, {{"0", "num 0", 73}, {".", "num ."}});
    return k;
}

} // namespace

const std::vector<KeySpec>& key_specs()
{
    static const std::vector<KeySpec> keys = build_keys();
    return keys;
}

const std::vector<MouseSpec>& mouse_specs()
{
    static const std::vector<MouseSpec> callouts = {
        {QStringLiteral("우클릭"), QStringLiteral("마우스 버튼 2"), QStringLiteral("mouse right"),
         QRectF(746, 416, 154, 50), QPointF(658, 454)},
        {QStringLiteral("휠 업"), QStringLiteral("휠 위"), QStringLiteral("wheel up"),
         QRectF(404, 448, 150, 50), QPointF(632, 440)},
        {QStringLiteral("휠 다운"), QStringLiteral("휠 아래"), QStringLiteral("wheel down"),
         QRectF(746, 506, 154, 50), QPointF(632, 492)},
    };
    return callouts;
}

const std::vector<HelpSpec>& help_specs()
{
    static const std::vector<HelpSpec> items = {
        {QStringLiteral("profile_switch"), QStringLiteral("Win + F1~F12"),
         QStringLiteral("프로필 변경")},
        {QStringLiteral("drag_drop"), QStringLiteral("드래그 & 드롭"),
         QStringLiteral("매크로 할당")},
        {QStringLiteral("double_click"), QStringLiteral("매크로 더블클릭"),
         QStringLiteral("매크로 편집")},
        {QStringLiteral("keyboard_click"), QStringLiteral("할당키 클릭"),
         QStringLiteral("기본값 사용")},
    };
    return items;
}

QPointF CanvasTransform::to_canvas(const QPointF& widget_point) const
{
    return {(widget_point.x() - x_offset) / scale, widget_point.y() / scale};
}

CanvasTransform canvas_transform(const QSizeF& widget_size)
{
    CanvasTransform t;
    t.scale = std::min(widget_size.width() / BASE_SIZE.width(),
                       widget_size.height() / BASE_SIZE.height());
    if (t.scale <= 0) {
        // A widget of no size shows nothing; keep the arithmetic finite.
        t.scale = 1e-6;
    }
    t.x_offset = (widget_size.width() - BASE_SIZE.width() * t.scale) / 2.0;
    return t;
}

std::optional<QString> target_at_canvas(const QPointF& canvas_point)
{
    const QPointF content = canvas_point - QPointF(0, CONTENT_OFFSET_Y);
    const QPointF keyboard = content - KEYBOARD_ORIGIN;
    const auto& keys = key_specs();
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        if (it->rect.contains(keyboard)) {
            return it->key_name;
        }
    }
    const auto& callouts = mouse_specs();
    for (auto it = callouts.rbegin(); it != callouts.rend(); ++it) {
        const QRectF anchor_square(it->anchor.x() - ANCHOR_HIT_SIDE / 2,
                                   it->anchor.y() - ANCHOR_HIT_SIDE / 2, ANCHOR_HIT_SIDE,
                                   ANCHOR_HIT_SIDE);
        if (it->card.contains(content) || anchor_square.contains(content)) {
            return it->key_name;
        }
    }
    return std::nullopt;
}

} // namespace qs::ui::keyboard_map
