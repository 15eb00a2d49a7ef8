// Faults of the window found by using it for a while as a user does: typing into the program's
// own fields, the storage operations reachable only through the settings dialog, closing to the
// tray during a recording, Win+F1 reaching the window's F1 shortcut, the count badge on the
// accessibility bus, the lit track label after a type switch, and menus in the theme's colours.
#include "engine/macro_controller.h"
#include "macro_editor_test_support.h"
#include "platform/clock.h"
#include "platform/process_info.h"
#include "platform/sim/sim_desktop.h"
#include "platform/win_values.h"
#include "ui/macro_editor_canvas.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"
#include "ui/ui_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace pf = qs::platform;
using qs::ui::MainWindow;
using namespace qs::ui::testing;

// The active profile is the third one, so a switch to the first is visible as p3 becoming p1. Its
// f9 mapping gives the menu test a mapped key, and the three macros are the number the badge test
// starts from.
constexpr const char* LIBRARY = R"({
  "version": 2,
  "active_profile_id": "p3",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {"f8": "m1"}},
    {"id": "p2", "name": "게임", "mappings": {}},
    {"id": "p3", "name": "문서", "mappings": {"f9": "m2"}}
  ],
  "macros": [
    {"name": "인사", "id": "m1", "on_press": [{"action_type": "key_tap", "key": "h"}]},
    {"name": "두번째", "id": "m2"},
    {"name": "세번째", "id": "m3"}
  ]
})";

// Counts the log lines that contain the text anywhere, not just at their start. The log keeps
// earlier entries, so the caller compares the counts taken before and after an action.
int count_lines(MainWindow& w, const QString& prefix)
{
    int n = 0;
    for (const QString& line : w.log_edit->toPlainText().split(QLatin1Char('\n'))) {
        n += line.contains(prefix) ? 1 : 0;
    }
    return n;
}

// Supplies the window's surroundings: a hand-driven clock, a temporary application folder and
// prompts that are recorded. The window itself is a local of each test, so it is destroyed before
// the clock it points to.
class WindowInUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A tray exists only with an icon for it.
        QPixmap pixmap(32, 32);
        // A new pixmap has undefined contents, so it is filled before it becomes the icon.
        pixmap.fill(Qt::magenta);
        QApplication::setWindowIcon(QIcon(pixmap));
    }
    // The icon belongs to the whole application, so it is taken away again before other tests run.
    void TearDown() override { QApplication::setWindowIcon(QIcon()); }

    // Builds a shown and active window on the library above. The tray argument decides what the
    // window is told about the system tray, which changes what closing it does.
    std::unique_ptr<MainWindow> start(bool tray = false)
    {
        // The library has to be on disk before the window is constructed, because the tests expect
        // its profiles and macros from the start.
        app.write_macro_file(LIBRARY);
        auto options = app.options(prompts);
        options.clock = &clock;
        options.started_in_tray = true;
        // The flag is captured by value, since the window keeps the function after this call has
        // returned.
        options.system_tray_available = [tray] { return tray; };
        auto window = std::make_unique<MainWindow>(std::move(options));
        // With the timer stopped, no periodic device work can run in the middle of a test.
        window->device_timer()->stop();
        window->show();
        window->activateWindow();
        // Focus changes only count in an active window. This is an EXPECT because a fatal
        // assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    pf::ManualClock clock;
    TempApp app;
    // Shared with the window's options, so a test can read the message boxes after the window has
    // asked for them.
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
};

// The window publishes which widget has the focus; with the program's window in front (the
// simulated desktop's foreground window belongs to this process) the engine's text mode follows.
TEST_F(WindowInUse, TheTextModeFollowsTheFocusedFieldAndEndsWithActivationAndClose)
{
    pf::sim::SimDesktop desk;
    pf::sim::SimDesktopInstallation installation{desk};
    pf::sim::WindowSpec own;
    own.title = "Quillstream";
    // The simulated window carries this process's id, which is how it counts as the program's own
    // window.
    own.pid = pf::current_process_id();
    desk.set_foreground(desk.add_window(own));

    auto w = start();
    auto& controller = w->controller();
    auto& raw = controller.raw_keyboard_input();
    // Both halves must agree: the window has published a text focus, and the keyboard input has
    // acted on it.
    const auto text_mode = [&] {
        return controller.text_input_focus_published() && raw.text_input_passthrough_active();
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        bool expected;
    };
    // The steps build on each other. Reactivation is expected to restore the text mode because the
    // search field was focused last, two steps earlier.
    const Step steps[] = {
        {"the search field takes the focus", [&] { w->macro_search->setFocus(); }, true},
        {"the macro list takes it", [&] { w->macro_list->setFocus(); }, false},
        {"back to the search field", [&] { w->macro_search->setFocus(); }, true},
        {"the application is deactivated",
         [&] { w->handle_application_state_changed(Qt::ApplicationInactive); }, false},
        {"and active again", [&] { w->handle_application_state_changed(Qt::ApplicationActive); },
         true},
        {"a field of a dialog of the program",
         [&] {
             // The dialog is a child of the window, which deletes it, and it stays open after its
             // step. Its field therefore still holds the published focus in the foreground checks
             // below.
             auto* dialog = new QWidget(w.get(), Qt::Dialog);
             auto* field = new QLineEdit(dialog);
             dialog->show();
             dialog->activateWindow();
             // A failed ASSERT leaves only this lambda; the loop still goes on to its own checks.
             ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
             field->setFocus();
             QCoreApplication::processEvents();
         },
         true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(text_mode(), s.expected);
        // Checked on its own as well, because a false combined result could come from the keyboard
        // input alone while the window still published a text focus.
        EXPECT_EQ(controller.text_input_focus_published(), s.expected);
    }

    // A published focus is not enough when another program is in front.
    desk.set_foreground(desk.add_window(pf::sim::WindowSpec{}));
    // The refresh returns the newly judged mode. The foreground changed without any focus event,
    // so the mode has to be asked for again.
    EXPECT_FALSE(raw.refresh_text_input_passthrough_mode("test"));
    desk.set_foreground(desk.add_window(own));
    EXPECT_TRUE(raw.refresh_text_input_passthrough_mode("test"));

    // The close sequence leaves the text mode before it releases the board.
    w->handle_windows_end_session();
    EXPECT_FALSE(raw.text_input_passthrough_active());
    EXPECT_FALSE(controller.text_input_focus_published());
}

TEST_F(WindowInUse, NoHiddenShortcutReachesTheBoardsStore)
{
    auto w = start();
    // The search covers nested children too, so shortcuts owned by inner widgets are examined as
    // well.
    for (QShortcut* shortcut : w->findChildren<QShortcut*>()) {
        const QString keys = shortcut->key().toString();
        EXPECT_FALSE(keys.contains(QStringLiteral("Shift")) && keys.contains(QStringLiteral("Alt")))
            << keys.toStdString();
    }
    // Without a board an operation would have answered with a warning box.
    for (const Qt::Key key : {Qt::Key_E, Qt::Key_I, Qt::Key_R}) {
        // Each chord goes to the window and to the macro list, because whether a shortcut fires
        // can depend on the widget that has the key event.
        QTest::keyClick(w.get(), key, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        QTest::keyClick(w->macro_list, key,
                        Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    }
    QCoreApplication::processEvents();
    // The streamed text is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(prompts->boxes.empty()) << prompts->boxes.front().text.toStdString();
    EXPECT_FALSE(w->device_operation_running());
}

TEST_F(WindowInUse, ClosingToTheTrayEndsARecordingAndACaptureButMinimisingDoesNot)
{
    auto w = start(/*tray=*/true);
    ASSERT_NE(w->tray_icon, nullptr);
    ASSERT_TRUE(w->tray_icon->isVisible());
    // Adding a macro opens an editor. The fake one counts the stop calls it receives, which is how
    // the test tells hiding from minimising.
    w->add_macro();
    ASSERT_NE(app.last_editor, nullptr);
    FakeEditor* editor = app.last_editor;

    w->showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->stops, 0) << "minimising ended the recording";
    EXPECT_EQ(editor->capture_stops, 0);

    // The window is restored first, so that the close starts from a visible window and the hidden
    // state afterwards is the close's doing.
    w->showNormal();
    QCoreApplication::processEvents();
    // close() returns false when the close event is refused. Here that means the window was hidden
    // and not shut down.
    EXPECT_FALSE(w->close()) << "the close hides the window in the tray";
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(editor->stops, 1) << "the recording went on in the tray";
    EXPECT_EQ(editor->capture_stops, 1) << "the coordinate capture went on in the tray";
    EXPECT_EQ(w->current_editor_canvas(), editor) << "the editor itself stays open";
}

// Win+F1 that reaches the window's F1 shortcut is the first profile's hotkey; the same press
// seen by the hook, the shortcut and the system's hotkey switches once.
TEST_F(WindowInUse, WinF1ThroughTheShortcutSwitchesToTheFirstProfileExactlyOnce)
{
    auto w = start();
    // The shortcut is found by its key sequence and fired through its signal, so the test does not
    // depend on the platform delivering Win+F1.
    QShortcut* meta_f1 = nullptr;
    for (QShortcut* shortcut : w->findChildren<QShortcut*>()) {
        if (shortcut->key() == QKeySequence(QStringLiteral("Meta+F1"))) {
            meta_f1 = shortcut;
        }
    }
    ASSERT_NE(meta_f1, nullptr);
    QLineEdit* field = w->macro_search;
    // The Win key is pressed in a text field, the place where a user would be typing when the
    // hotkey comes.
    field->setFocus();

    struct Case {
        const char* what;
        std::function<void()> press;
    };
    // Each case delivers one physical press by a different set of routes. However many routes
    // report it, the loop expects one switch and one log line.
    const Case cases[] = {
        {"the shortcut alone", [&] { emit meta_f1->activated(); }},
        {"the hook, then the shortcut, then the system's hotkey",
         [&] {
             w->controller().handle_profile_function_key(pf::vk::F1, true);
             emit meta_f1->activated();
             // The base id stands for the first profile, the same target as F1 on the other two
             // routes.
             w->handle_native_profile_hotkey(MainWindow::PROFILE_HOTKEY_ID_BASE);
         }},
        {"the shortcut, then the hook and the shortcut again",
         [&] {
             emit meta_f1->activated();
             w->controller().handle_profile_function_key(pf::vk::F1, true);
             emit meta_f1->activated();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start each press from the third profile, long after every rate limit.
        clock.advance(5.0);
        // Profile indexes start at zero here, so 2 selects p3.
        w->switch_profile_by_hotkey(2);
        ASSERT_EQ(w->active_profile_id(), "p3");
        const int before = count_lines(*w, QStringLiteral("프로필 전환: Win+F1"));
        // The clock moves on again so that the switch just made cannot hold back the press under
        // test.
        clock.advance(5.0);

        // The window tracks the Win key from Qt's key events, and the shortcut acts only while it
        // is down, as the last part of this test shows.
        QTest::keyPress(field, Qt::Key_Meta);
        ASSERT_TRUE(w->qt_win_key_down());
        c.press();
        QCoreApplication::processEvents();
        // Both keys are released after each case; a key still held would be carried into the next
        // one.
        w->controller().handle_profile_function_key(pf::vk::F1, false);
        QTest::keyRelease(field, Qt::Key_Meta);
        QCoreApplication::processEvents();

        EXPECT_EQ(w->active_profile_id(), "p1");
        EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 전환: Win+F1")) - before, 1);
    }

    // F1 alone through the shortcut switches nothing.
    clock.advance(5.0);
    w->switch_profile_by_hotkey(2);
    // The loop released the Win key, so this activation arrives without it and the profile must
    // stay p3.
    emit meta_f1->activated();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->active_profile_id(), "p3");
}

TEST_F(WindowInUse, TheCountBadgeTellsTheNumberOnTheAccessibilityBus)
{
    auto w = start();
    // Queries the interface anew on each call, so the name is the current one and not a copy from
    // before the deletion.
    const auto spoken = [&] {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w->macro_count_label);
        return iface != nullptr ? iface->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(w->macro_count_label->text(), QStringLiteral("3"));
    EXPECT_TRUE(spoken().startsWith(QStringLiteral("매크로 수"))) << spoken().toStdString();
    EXPECT_TRUE(spoken().contains(QStringLiteral("3"))) << spoken().toStdString();
    // Index 2 is the last of the three macros, so the count goes from 3 to 2.
    w->delete_macro_at(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(spoken().contains(QStringLiteral("2"))) << spoken().toStdString();
    EXPECT_FALSE(spoken().contains(QStringLiteral("3"))) << spoken().toStdString();
}

TEST_F(WindowInUse, MenusDrawTheirItemsInTheThemesColours)
{
    auto w = start();
    // The built menus are handed to the caller, and the smart pointers delete them at the end of
    // the test.
    std::unique_ptr<QMenu> profile_menu(w->build_profile_menu());
    std::unique_ptr<QMenu> mapping_menu(w->build_mapping_menu(QStringLiteral("f9")));
    ASSERT_NE(mapping_menu, nullptr);
    std::unique_ptr<QMenu> list_menu(w->macro_list->build_context_menu(QPoint(4, 4)));
    const QColor background = qs::ui::UITheme::qcolor(QStringLiteral("surfaceRaised"));
    const QColor text = qs::ui::UITheme::qcolor(QStringLiteral("textPrimary"));
    for (QMenu* menu : {profile_menu.get(), mapping_menu.get(), list_menu.get()}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        // The style must be applied before the size is computed, and the menu needs its size
        // before it can be grabbed without being opened.
        menu->ensurePolished();
        menu->adjustSize();
        const QImage image = menu->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The brightest pixel of an item row is its text; it must stand out from the menu's
        // own colour, which is the theme's.
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
            }
        }
        // A point two pixels from the left edge at half height lies beside the item text, so it
        // shows the plain menu colour.
        EXPECT_EQ(image.pixelColor(2, image.height() / 2), background);
        // With a background of grey 40, for example, the brightest pixel must reach at least 190.
        // Text drawn in a dark colour would fail here even if the palette were right.
        EXPECT_GE(brightest - qGray(background.rgb()), 150)
            << "no readable text: brightest grey " << brightest;
        EXPECT_EQ(menu->palette().color(QPalette::WindowText), text);
    }
}

TEST(EditorTypeSwitch, TheSequencesFirstTrackIsLitAtOnce)
{
    using qs::model::MacroType;
    using qs::ui::TrackKey;
    auto canvas = shown_canvas(macro_of(MacroType::once, {key_tap("a")}));
    ASSERT_EQ(canvas->selected_track(), TrackKey::single);
    // The type buttons are indexed in drawing order: 3 is the sequence and 0, used below, is
    // "once".
    click(*canvas, centre(canvas->hits().type_rects[3]));
    ASSERT_EQ(canvas->state().type, MacroType::sequence);
    EXPECT_EQ(canvas->selected_track(), TrackKey::press) << "no track is the paste track";

    // The accessibility bus reports the lit label as the selected tab.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(canvas.get());
    ASSERT_NE(iface, nullptr);
    // The label is read from the canvas's own hit areas, so the check follows whatever text is
    // drawn there.
    const QString press_label = QString::fromUtf8(canvas->hits().track(TrackKey::press)->label);
    int checked = 0;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child->role() == QAccessible::PageTab && child->state().checked) {
            ++checked;
            EXPECT_EQ(child->text(QAccessible::Name), press_label);
        }
    }
    // Exactly one tab may be checked; none would mean no lit label, and two would mean the old
    // track stayed lit.
    EXPECT_EQ(checked, 1);

    // Back to "once": the single track is lit again.
    click(*canvas, centre(canvas->hits().type_rects[0]));
    EXPECT_EQ(canvas->selected_track(), TrackKey::single);
}

} // namespace
