// The keyboard map: its layout, the hit test of design-canvas points at several widget sizes,
// clicks, and drops of a macro on keys and mouse callouts.
#include "engine/macro_controller.h"
#include "model/key_names.h"
#include "ui/keyboard_map_layout.h"
#include "ui/keyboard_map_widget.h"
#include "ui/macro_list_widget.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"
#include "ui/ui_theme.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

using qs::ui::KeyboardMapWidget;
using namespace qs::ui::keyboard_map;
using namespace qs::ui::testing;

// A keyboard-panel point in canvas coordinates.
QPointF panel(double x, double y)
{
    return {x + KEYBOARD_ORIGIN.x(), y + KEYBOARD_ORIGIN.y() + CONTENT_OFFSET_Y};
}

// A content point in canvas coordinates.
QPointF content(double x, double y)
{
    return {x, y + CONTENT_OFFSET_Y};
}

TEST(KeyboardMapLayout, EveryKeyNameIsAKeyOfTheVocabularyAndKeysDoNotOverlap)
{
    std::set<std::string> names;
    const auto& keys = key_specs();
    EXPECT_EQ(keys.size(), 104u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string name = keys[i].key_name.toStdString();
        EXPECT_EQ(qs::model::normalize_key(name), name) << name;
        names.insert(name);
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            EXPECT_FALSE(keys[i].rect.intersects(keys[j].rect))
                << name << " / " << keys[j].key_name.toStdString();
        }
        EXPECT_TRUE(QRectF(4, 10, 928, 236).contains(keys[i].rect)) << name;
    }
    // The doubled modifiers share a name each.
    EXPECT_EQ(names.size(), keys.size() - 4);
    for (const auto& m : mouse_specs()) {
        EXPECT_EQ(qs::model::normalize_key(m.key_name.toStdString()), m.key_name.toStdString());
    }
}

TEST(KeyboardMapLayout, HitTestOfCanvasPointsAtSeveralWidgetSizes)
{
    struct Case {
        const char* what;
        QPointF canvas;
        std::optional<QString> key;
    };
    const std::vector<Case> cases = {
        {"Esc centre", panel(35, 32.5), QStringLiteral("esc")},
        {"gap after Esc", panel(70, 32), std::nullopt},
        {"F5", panel(277, 32), QStringLiteral("f5")},
        {"gap between F4 and F5", panel(250, 32), std::nullopt},
        {"F12", panel(564, 32), QStringLiteral("f12")},
        {"gap between rows", panel(35, 50), std::nullopt},
        {"Backspace end", panel(596, 70), QStringLiteral("backspace")},
        {"backslash", panel(570, 106), QStringLiteral("\\")},
        {"left Shift", panel(60, 180), QStringLiteral("shift")},
        {"right Shift", panel(540, 180), QStringLiteral("shift")},
        {"Space", panel(279, 217), QStringLiteral("space")},
        {"Menu", panel(520, 217), QStringLiteral("menu")},
        {"up arrow", panel(682, 180), QStringLiteral("up")},
        {"beside up arrow", panel(640, 180), std::nullopt},
        {"num + top", panel(898, 95), QStringLiteral("num +")},
        {"num + bottom", panel(898, 152), QStringLiteral("num +")},
        {"num enter bottom", panel(898, 228), QStringLiteral("num enter")},
        {"num 0 wide", panel(830, 217), QStringLiteral("num 0")},
        {"right button card", content(823, 441), QStringLiteral("mouse right")},
        {"wheel up card", content(420, 470), QStringLiteral("wheel up")},
        {"wheel down card", content(890, 550), QStringLiteral("wheel down")},
        {"near wheel up anchor", content(620, 436), QStringLiteral("wheel up")},
        {"near wheel down anchor", content(632, 505), QStringLiteral("wheel down")},
        {"near right button anchor", content(670, 460), QStringLiteral("mouse right")},
        {"15 px left of wheel up anchor", content(616, 440), std::nullopt},
        {"help panel", content(100, 500), std::nullopt},
        {"canvas top", QPointF(480, 5), std::nullopt},
    };
    const std::vector<QSize> sizes = {QSize(960, 720), QSize(1920, 720), QSize(1188, 846)};
    for (const QSize size : sizes) {
        KeyboardMapWidget map;
        map.resize(size);
        const auto t = canvas_transform(QSizeF(size));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.width()));
            EXPECT_EQ(map.target_at_base_pos(c.canvas), c.key);
            const QPointF widget(c.canvas.x() * t.scale + t.x_offset, c.canvas.y() * t.scale);
            EXPECT_EQ(map.key_at(widget.toPoint()), c.key);
        }
    }
    // 1920 × 720: scale 1 with 480 free pixels on each side that hit nothing.
    const auto wide = canvas_transform(QSizeF(1920, 720));
    EXPECT_DOUBLE_EQ(wide.scale, 1.0);
    EXPECT_DOUBLE_EQ(wide.x_offset, 480.0);
    KeyboardMapWidget map;
    map.resize(1920, 720);
    for (const QPoint p : {QPoint(10, 100), QPoint(479, 300), QPoint(1441, 300)}) {
        EXPECT_EQ(map.key_at(p), std::nullopt) << p.x();
    }
}

std::unique_ptr<QMimeData> macro_data(const QByteArray& text,
                                      const char* format = qs::ui::MACRO_INDEX_MIME)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(format), text);
    return data;
}

// Widget point of a canvas point for the widget's current size.
QPoint at(const KeyboardMapWidget& map, const QPointF& canvas)
{
    const auto t = canvas_transform(QSizeF(map.size()));
    return QPointF(canvas.x() * t.scale + t.x_offset, canvas.y() * t.scale).toPoint();
}

TEST(KeyboardMapWidgetTest, ClicksSelectKeysAndAskForTheMenuOfMappedOnes)
{
    KeyboardMapWidget map;
    map.resize(1188, 846);
    qs::model::MacroModel macro;
    macro.name = "매크로";
    macro.trigger_key = "Shift";
    map.update_mapping({macro}, std::string("A"));
    EXPECT_EQ(map.selected_key(), "a");
    EXPECT_EQ(map.mapping().count("shift"), 1u);

    QSignalSpy selected(&map, &KeyboardMapWidget::key_selected);
    QSignalSpy menu(&map, &KeyboardMapWidget::mapping_menu_requested);
    QTest::mouseClick(&map, Qt::LeftButton, {}, at(map, panel(35, 32.5)));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toString(), QStringLiteral("esc"));
    EXPECT_EQ(menu.count(), 0);

    QTest::mouseClick(&map, Qt::LeftButton, {}, at(map, panel(540, 180)));
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected[1][0].toString(), QStringLiteral("shift"));
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu[0][0].toString(), QStringLiteral("shift"));

    // Only the left button counts; a click on nothing selects nothing.
    QTest::mouseClick(&map, Qt::RightButton, {}, at(map, panel(540, 180)));
    QTest::mouseClick(&map, Qt::LeftButton, {}, at(map, content(100, 500)));
    EXPECT_EQ(selected.count(), 2);
    EXPECT_EQ(menu.count(), 1);
}

TEST(KeyboardMapWidgetTest, DropsCarryTheMacroIndexToKeysAndCallouts)
{
    KeyboardMapWidget map;
    map.resize(1188, 846);
    QSignalSpy dropped(&map, &KeyboardMapWidget::macro_dropped);
    struct Case {
        const char* what;
        QPointF canvas;
        QByteArray data;
        const char* format;
        std::optional<std::pair<int, QString>> result;
    };
    const std::vector<Case> cases = {
        {"a key", panel(60, 180), "3", qs::ui::MACRO_INDEX_MIME, {{3, QStringLiteral("shift")}}},
        {"num + bottom",
         panel(898, 152),
         "0",
         qs::ui::MACRO_INDEX_MIME,
         {{0, QStringLiteral("num +")}}},
        {"the right button card",
         content(823, 441),
         "12",
         qs::ui::MACRO_INDEX_MIME,
         {{12, QStringLiteral("mouse right")}}},
        {"near the wheel down anchor",
         content(632, 505),
         "7",
         qs::ui::MACRO_INDEX_MIME,
         {{7, QStringLiteral("wheel down")}}},
        {"the wheel up card",
         content(420, 470),
         "1",
         qs::ui::MACRO_INDEX_MIME,
         {{1, QStringLiteral("wheel up")}}},
        {"outside every target", content(100, 500), "1", qs::ui::MACRO_INDEX_MIME, std::nullopt},
        {"not a number", panel(60, 180), "3a", qs::ui::MACRO_INDEX_MIME, std::nullopt},
        {"other data", panel(60, 180), "3", "text/plain", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = dropped.count();
        auto data = macro_data(c.data, c.format);
        const QPointF point = at(map, c.canvas);
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&map, &enter);
        EXPECT_EQ(enter.isAccepted(), std::string(c.format) == qs::ui::MACRO_INDEX_MIME);
        QDragMoveEvent move(point.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&map, &move);
        const bool over_target = map.key_at(point.toPoint()).has_value();
        EXPECT_EQ(map.drop_key().empty(),
                  !over_target || std::string(c.format) != qs::ui::MACRO_INDEX_MIME);
        QDropEvent drop(point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(&map, &drop);
        EXPECT_TRUE(map.drop_key().empty());
        if (c.result) {
            ASSERT_EQ(dropped.count(), before + 1);
            EXPECT_EQ(dropped.back()[0].toInt(), c.result->first);
            EXPECT_EQ(dropped.back()[1].toString(), c.result->second);
            EXPECT_TRUE(drop.isAccepted());
        } else {
            EXPECT_EQ(dropped.count(), before);
        }
    }
}

// The largest difference of one colour channel between two drawings of one size.
int largest_channel_difference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size()) {
        return 256;
    }
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])),
                                std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col]))});
        }
    }
    return largest;
}

// The map keeps its caps and callouts as parts between changes and puts the drawing together
// from them: after every change, and after a resize, what it shows must be what a map that
// never drew before shows in the same state, up to the rounding of blending parts (a cap left
// in an old look differs by tens of levels).
TEST(KeyboardMapWidgetTest, ARepaintFromKeptPartsShowsWhatADrawingFromNothingShows)
{
    // The shipped theme: its colours tell a selected or dropping cap from a plain one.
    struct ShippedTheme {
        std::filesystem::path previous = qs::ui::UITheme::asset_dir();
        ShippedTheme()
        {
            qs::ui::UITheme::set_asset_dir(std::filesystem::path(QS_TESTS_SOURCE_DIR) / ".." /
                                           "resources" / "assets" / "ui");
        }
        ~ShippedTheme() { qs::ui::UITheme::set_asset_dir(previous); }
    } theme;
    const auto armed = [](std::initializer_list<const char*> keys) {
        std::vector<qs::model::MacroModel> macros;
        for (const char* key : keys) {
            qs::model::MacroModel m;
            m.name = std::string("매크로 ") + key;
            m.trigger_key = key;
            macros.push_back(m);
        }
        return macros;
    };
    struct State {
        const char* what;
        std::vector<qs::model::MacroModel> macros;
        std::optional<std::string> selected;
        std::optional<QPointF> drag_at; // canvas point under a drag
    };
    auto renamed = armed({"a", "g"});
    renamed[0].name = "이름이 바뀐 매크로";
    const std::vector<State> states = {
        {"mapped, H selected", armed({"a", "g", "f5", "shift", "mouse right"}), "h", {}},
        {"other mapping, W selected", armed({"b", "q", "wheel up"}), "w", {}},
        {"a drag over Esc", armed({"b", "q", "wheel up"}), "w", panel(35, 32.5)},
        {"a drag over the wheel down card", armed({"b", "q", "wheel up"}), "w", content(890, 550)},
        {"back to the first mapping", armed({"a", "g", "f5", "shift", "mouse right"}), "h", {}},
        {"a mapped key and the wheel down card selected", armed({"a", "g"}), "wheel down", {}},
        {"a renamed macro on A", renamed, std::nullopt, {}},
        {"nothing mapped", {}, std::nullopt, {}},
    };
    const auto apply = [](KeyboardMapWidget& map, const State& state) {
        map.update_mapping(state.macros, state.selected);
        if (state.drag_at) {
            const auto data = macro_data("3");
            QDragMoveEvent move(at(map, *state.drag_at), Qt::CopyAction, data.get(), Qt::LeftButton,
                                {});
            QCoreApplication::sendEvent(&map, &move);
        }
    };
    KeyboardMapWidget kept;
    for (const QSize size : {QSize(992, 850), QSize(1101, 777)}) {
        kept.resize(size);
        for (const auto& state : states) {
            SCOPED_TRACE(std::string(state.what) + " at " + std::to_string(size.width()));
            if (!state.drag_at) {
                // A drag left from the state before ends here.
                QDragLeaveEvent leave;
                QCoreApplication::sendEvent(&kept, &leave);
            }
            apply(kept, state);
            const QImage composed = kept.grab().toImage();
            KeyboardMapWidget fresh;
            fresh.resize(size);
            apply(fresh, state);
            const QImage drawn = fresh.grab().toImage();
            EXPECT_LE(largest_channel_difference(composed, drawn), 4);
        }
    }
}

TEST(KeyboardMapWidgetTest, ALongMacroNameOnACalloutIsCutAfterElevenCharacters)
{
    QFont font(QStringLiteral("Malgun Gothic"));
    font.setPointSizeF(9);
    font.setBold(true);
    const QString twenty = QStringLiteral("abcdefghijklmnopqrst");
    EXPECT_EQ(KeyboardMapWidget::callout_sub_text(twenty, font, 1000),
              QStringLiteral("abcdefghijk..."));
    EXPECT_EQ(KeyboardMapWidget::callout_sub_text(QStringLiteral("휠 위"), font, 120),
              QStringLiteral("휠 위"));
    EXPECT_EQ(KeyboardMapWidget::callout_sub_text(QStringLiteral("abcdefghijkl"), font, 1000),
              QStringLiteral("abcdefghijkl"));
}

// Dropping from the list onto the map maps the macro in the window: the file, both Shift keys
// and the engine's armed list show it.
TEST(KeyboardMapWindow, ADropOnTheLeftShiftMapsTheMacroToShift)
{
    TempApp app;
    auto prompts = std::make_shared<RecordingPrompts>();
    app.write_macro_file(R"({"version": 2, "active_profile_id": "p1",
        "profiles": [{"id": "p1", "name": "기본", "mappings": {"a": "M1"}}],
        "macros": [{"name": "첫째", "id": "M1"}, {"name": "둘째", "id": "M2"}]})");
    qs::ui::MainWindow w(app.options(prompts));
    w.show();
    QCoreApplication::processEvents();
    KeyboardMapWidget& map = *w.keyboard_map;
    auto data = macro_data("1");
    const QPoint point = at(map, panel(40, 180));
    ASSERT_EQ(map.key_at(point), QStringLiteral("shift"))
        << map.width() << "x" << map.height() << " at " << point.x() << "," << point.y();
    QSignalSpy dropped(&map, &KeyboardMapWidget::macro_dropped);
    // The application delivers a drop to the widget the drag entered.
    QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&map, &enter);
    QDragMoveEvent move(point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&map, &move);
    EXPECT_EQ(map.drop_key(), "shift");
    QDropEvent drop(point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(&map, &drop);
    ASSERT_EQ(dropped.count(), 1) << w.log_edit->toPlainText().toStdString();
    const auto raw = nlohmann::ordered_json::parse(TempApp::read(app.paths.data_file()));
    EXPECT_EQ(raw["profiles"][0]["mappings"]["shift"], "M2");
    EXPECT_EQ(map.mapping().at("shift"), QStringLiteral("둘째"));
    EXPECT_EQ(map.mapping().at("a"), QStringLiteral("첫째"));
    EXPECT_EQ(map.selected_key(), "shift");
    const auto tables = w.controller().trigger_tables();
    ASSERT_EQ(tables->macros.size(), 2u);
    EXPECT_EQ(tables->macros[1]->trigger_key, "shift");
    EXPECT_EQ(tables->macros[1]->id, "M2");
    EXPECT_EQ(w.current_macro_index(), 1);
}

} // namespace
