/*
 * Builds the inputs that canvas tests need and drives the canvas for them. The builder functions
 * fill only the fields their action type uses and leave the rest at the model's defaults; macro_of
 * then groups such actions into a macro, which shown_canvas puts on screen. Tests act on the
 * canvas through click and can compare action lists through the strings of types_of.
 */
#pragma once

#include "model/action_model.h"
#include "model/macro_model.h"
#include "ui/macro_editor_canvas.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qs::ui::testing {

inline model::ActionModel key(model::ActionType type, const std::string& name)
{
    model::ActionModel a;
    a.action_type = type;
    a.key = name;
    return a;
}
inline model::ActionModel key_down(const std::string& name)
{
    return key(model::ActionType::key_down, name);
}
inline model::ActionModel key_up(const std::string& name)
{
    return key(model::ActionType::key_up, name);
}
inline model::ActionModel key_tap(const std::string& name)
{
    return key(model::ActionType::key_tap, name);
}
inline model::ActionModel delay(int ms)
{
    model::ActionModel a;
    a.action_type = model::ActionType::delay;
    a.ms = ms;
    return a;
}
inline model::ActionModel mouse(model::ActionType type, const std::string& button = "left")
{
    model::ActionModel a;
    a.action_type = type;
    a.button = button;
    return a;
}
inline model::ActionModel move(model::ActionType type, int x, int y)
{
    model::ActionModel a;
    a.action_type = type;
    a.x = x;
    a.y = y;
    return a;
}

// The lists are taken by value and moved in, so a caller can pass temporaries or keep its own
// copy. Name and id are constants: two macros built here share one id, so a test that tells macros
// apart by id must set its own.
inline model::MacroModel macro_of(model::MacroType type, std::vector<model::ActionModel> on_press,
                                  std::vector<model::ActionModel> while_held = {},
                                  std::vector<model::ActionModel> on_release = {})
{
    model::MacroModel m;
    m.name = "테스트";
    m.id = "11111111-2222-4333-8444-555555555555";
    m.macro_type = type;
    m.on_press = std::move(on_press);
    m.while_held = std::move(while_held);
    m.on_release = std::move(on_release);
    return m;
}

// A canvas shown at a size and painted once, so its hit rectangles exist.
inline std::unique_ptr<MacroEditorCanvas> shown_canvas(const model::MacroModel& macro,
                                                       QSize size = {1000, 720})
{
    auto canvas = std::make_unique<MacroEditorCanvas>(macro);
    canvas->resize(size);
    canvas->show();
    canvas->activateWindow();
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    canvas->repaint();
    return canvas;
}

inline QPoint centre(const QRect& r)
{
    return r.center();
}

inline void click(MacroEditorCanvas& canvas, QPoint at, Qt::KeyboardModifiers mods = {})
{
    QTest::mouseClick(&canvas, Qt::LeftButton, mods, at);
    // Repaints at once instead of waiting for the event loop, so a second click is tested against
    // rectangles of the state the first one left.
    canvas.repaint();
}

// Each action becomes its type's text, then ":" and the key if there is one, then ":" and the
// milliseconds for a delay. A tap of "a" ends in ":a" and a delay of 50 in ":50"; buttons and
// coordinates are left out, so compare those separately.
inline std::vector<std::string> types_of(const std::vector<model::ActionModel>& actions)
{
    std::vector<std::string> out;
    for (const auto& a : actions) {
        out.emplace_back(a.action_type.text());
        if (!a.key.empty()) {
            out.back() += ":" + a.key;
        }
        if (a.action_type == model::ActionType::delay) {
            out.back() += ":" + std::to_string(a.ms);
        }
    }
    return out;
}

} // namespace qs::ui::testing
