// The window's own profile-hotkey layers in Qt: F1 never becomes help anywhere in the program,
// Win+F keys that reach a widget still switch profiles (once per press), and losing the
// activation lets go of a Win the board holds.
#include "engine/macro_controller.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

#ifdef QS_HAVE_BOARD_EMULATOR
#include "board_emulator/board_emulator.h"
#include "device/serial_device.h"
#include "platform/win_values.h"
#endif

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWhatsThis>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using qs::ui::MainWindow;
using namespace qs::ui::testing;

constexpr const char* LIBRARY = R"({
  "version": 2,
  "active_profile_id": "p3",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {}},
    {"id": "p2", "name": "게임", "mappings": {}},
    {"id": "p3", "name": "문서", "mappings": {}}
  ],
  "macros": []
})";

// A text field that remembers every F1 key event and help event that reached it.
class HelpProbe final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::vector<std::string> seen;

protected:
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1) {
                seen.push_back("key " + std::to_string(static_cast<int>(e->type())));
            }
            break;
        case QEvent::HelpRequest:
        case QEvent::QueryWhatsThis:
        case QEvent::WhatsThis:
        case QEvent::WhatsThisClicked:
        case QEvent::EnterWhatsThisMode:
            seen.push_back("help " + std::to_string(static_cast<int>(e->type())));
            break;
        default:
            break;
        }
        return QLineEdit::event(e);
    }
};

class ProfileHotkeyLayers : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> start()
    {
        app.write_macro_file(LIBRARY);
        auto options = app.options(prompts);
        options.clock = &clock;
        auto window = std::make_unique<MainWindow>(std::move(options));
        window->show();
        window->activateWindow();
        QCoreApplication::processEvents();
        return window;
    }

    static int count_lines(MainWindow& w, const QString& prefix)
    {
        int n = 0;
        for (const QString& line : w.log_edit->toPlainText().split(QLatin1Char('\n'))) {
            n += line.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }

    qs::platform::ManualClock clock;
    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
};

TEST_F(ProfileHotkeyLayers, F1AndWinF1NeverReachAWidgetAsHelp)
{
    auto w = start();
    auto* probe = new HelpProbe(w.get());
    probe->show();
    probe->setFocus();
    QCoreApplication::processEvents();

    struct Case {
        const char* name;
        std::function<void()> act;
        const char* active_after;
    };
    const Case cases[] = {
        {"F1 alone", [&] { QTest::keyClick(probe, Qt::Key_F1); }, "p3"},
        {"help request",
         [&] {
             QHelpEvent help(QEvent::WhatsThis, QPoint(2, 2), probe->mapToGlobal(QPoint(2, 2)));
             QApplication::sendEvent(probe, &help);
             QEvent enter(QEvent::EnterWhatsThisMode);
             QApplication::sendEvent(probe, &enter);
             QEvent request(QEvent::HelpRequest);
             QApplication::sendEvent(probe, &request);
         },
         "p3"},
        {"Win+F1", [&] { QTest::keyClick(probe, Qt::Key_F1, Qt::MetaModifier); }, "p1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe->seen.clear();
        clock.advance(1.0);
        c.act();
        QCoreApplication::processEvents();
        EXPECT_TRUE(probe->seen.empty()) << "the widget saw " << probe->seen.front();
        EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
        EXPECT_EQ(w->active_profile_id(), c.active_after);
        EXPECT_FALSE(w->qt_win_key_down());
    }
    // Win+F1 switched once; F1 alone and the help events never did.
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 전환: Win+F1")), 1);
}

TEST_F(ProfileHotkeyLayers, WinF2DeliveredToAFocusedTextFieldSwitchesToProfileTwoOnce)
{
    auto w = start();
    QLineEdit* field = w->macro_search;
    field->setFocus();
    QCoreApplication::processEvents();

    QTest::keyPress(field, Qt::Key_Meta);
    EXPECT_TRUE(w->qt_win_key_down());
    QTest::keyPress(field, Qt::Key_F2, Qt::MetaModifier);
    EXPECT_EQ(w->active_profile_id(), "p2");
    // The key stays down and repeats, long after every rate limit would have let it through.
    for (int i = 0; i < 3; ++i) {
        clock.advance(0.5);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F2, Qt::MetaModifier, QString(), true);
        QApplication::sendEvent(field, &repeat);
    }
    clock.advance(0.5);
    QTest::keyRelease(field, Qt::Key_F2, Qt::MetaModifier);
    QTest::keyRelease(field, Qt::Key_Meta);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->qt_win_key_down());
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 전환: Win+F2")), 1);
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 유지")), 0);
    EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();

    // F2 without Win is an ordinary key for the field; a new Win+F2 press is a new request.
    clock.advance(1.0);
    QTest::keyClick(field, Qt::Key_F2);
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 유지")), 0);
    QTest::keyClick(field, Qt::Key_F2, Qt::MetaModifier);
    EXPECT_EQ(count_lines(*w, QStringLiteral("프로필 유지: 게임")), 1);
}

#ifdef QS_HAVE_BOARD_EMULATOR
TEST_F(ProfileHotkeyLayers, LosingTheActivationReleasesAWinTheBoardHolds)
{
    qs::emu::EmulatorOptions options;
    options.link_path = (app.root / "board").string();
    // A board without "STORE": the window's classic layers are what this proves.
    options.feature_tokens = "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK JIGGLE";
    qs::emu::BoardEmulator board(options);
    ASSERT_TRUE(board.start()) << board.last_error();
    auto w = start();
    w->device_timer()->stop();
    ASSERT_TRUE(pump_until([&] { return !w->device_scan_running(); }));
    ASSERT_TRUE(w->device().connect_port(board.port_path())) << w->device().last_error();

    struct Case {
        const char* name;
        std::function<void()> lose;
    };
    const Case cases[] = {
        {"window deactivated",
         [&] {
             QEvent deactivate(QEvent::WindowDeactivate);
             QApplication::sendEvent(w.get(), &deactivate);
         }},
        {"window minimised",
         [&] {
             w->showMinimized();
             QCoreApplication::processEvents();
         }},
        {"application inactive",
         [&] { w->handle_application_state_changed(Qt::ApplicationInactive); }},
    };
    auto& controller = w->controller();
    auto& win = controller.win_key_state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->showNormal();
        QCoreApplication::processEvents();
        // Win held over the window, forwarded to the board with a key typed under it.
        QTest::keyPress(w.get(), Qt::Key_Meta);
        ASSERT_TRUE(w->qt_win_key_down());
        ASSERT_TRUE(
            controller.keyboard_passthrough().send_keyboard_passthrough_output("win", true));
        ASSERT_TRUE(controller.keyboard_passthrough().send_keyboard_passthrough_output("d", true));
        controller.keyboard_passthrough_state().with_lock([](auto& s) {
            s.keyboard_passthrough_down.insert("win");
            s.keyboard_passthrough_down.insert("d");
            s.win_hold_passthrough_keys.insert("d");
        });
        win.win_passthrough_forwarded.store(true);
        ASSERT_TRUE(pump_until([&] { return board.held_keys().size() == 2; }));

        c.lose();
        EXPECT_TRUE(pump_until([&] { return board.held_keys().empty(); }))
            << "the board still holds " << board.held_keys().size() << " keys";
        EXPECT_FALSE(w->qt_win_key_down());
        EXPECT_FALSE(win.win_key_down.load());
        EXPECT_FALSE(win.win_passthrough_forwarded.load());
        EXPECT_EQ(win.win_hotkey_mode(), qs::input::WinHotkeyMode::idle);
        controller.keyboard_passthrough_state().with_lock([](auto& s) {
            EXPECT_TRUE(s.keyboard_passthrough_down.empty());
            EXPECT_TRUE(s.win_hold_passthrough_keys.empty());
        });
        // The release that follows never arrives here; the next press starts a new hold.
        QTest::keyRelease(w.get(), Qt::Key_Meta);
    }
}

// With a board that lets ordinary keys pass natively ("STORE"), the window's Qt key events are
// left alone and its native key messages follow the selective rules: ordinary keys reach the
// widgets, F1 still never opens help, and Win belongs to the engine's selective Win hold.
TEST_F(ProfileHotkeyLayers, WithASelectiveBoardTheNativeLayerOwnsWinAndLetsTypingThrough)
{
    qs::emu::EmulatorOptions options;
    options.link_path = (app.root / "board").string();
    options.feature_tokens = "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK STORE JIGGLE";
    qs::emu::BoardEmulator board(options);
    ASSERT_TRUE(board.start()) << board.last_error();
    auto w = start();
    w->device_timer()->stop();
    ASSERT_TRUE(pump_until([&] { return !w->device_scan_running(); }));
    ASSERT_TRUE(w->device().connect_port(board.port_path())) << w->device().last_error();
    auto& controller = w->controller();
    ASSERT_TRUE(controller.rp_trigger_pipeline_enabled());
    auto& win = controller.win_key_state();

    // Qt's key events: not the window's any more.
    QTest::keyPress(w.get(), Qt::Key_Meta);
    EXPECT_FALSE(w->qt_win_key_down());
    EXPECT_FALSE(win.win_key_down.load());
    QTest::keyRelease(w.get(), Qt::Key_Meta);

    struct Case {
        const char* name;
        int vk;
        bool pressed;
        bool consumed;
    };
    const Case cases[] = {
        {"an ordinary key reaches the widgets", 'A', true, false},
        {"and its release", 'A', false, false},
        {"F1 alone never opens help", qs::platform::vk::F1, true, true},
        {"F2 alone is an ordinary key", qs::platform::vk::F1 + 1, true, false},
        {"Win is held back by the engine", qs::platform::vk::LWIN, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w->handle_native_local_profile_key(c.vk, c.pressed, "test", 0, 0), c.consumed);
    }
    EXPECT_TRUE(w->qt_win_key_down());
    EXPECT_TRUE(win.win_key_down.load());
    EXPECT_EQ(win.win_hotkey_mode(), qs::input::WinHotkeyMode::pending);
    // Released alone: the board types the Win tap, and the hold is over.
    EXPECT_TRUE(w->handle_native_local_profile_key(qs::platform::vk::LWIN, false, "test", 0, 0));
    EXPECT_FALSE(win.win_key_down.load());
    EXPECT_EQ(win.win_hotkey_mode(), qs::input::WinHotkeyMode::idle);
    EXPECT_TRUE(board.wait_for_line("KD|win", 5.0));
    EXPECT_TRUE(pump_until([&] { return board.held_keys().empty(); }))
        << "the board still holds " << ::testing::PrintToString(board.held_keys());
}
#endif

} // namespace
