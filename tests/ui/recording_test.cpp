// Live recording and the coordinate capture of the editor canvas on the simulated desktop: the
// user's physical input goes through the controller's hook (which must let it pass while
// recording) and the recorder's own low-level hooks, each on its own thread; the actions reach
// the track on the GUI thread. The recorder's clock is stepped by hand, so the measured delays
// are exact whatever the machine's load.
#ifdef QS_HAVE_BOARD_EMULATOR
#include "harness/sim_runner.h"
#include "platform/clock.h"
#include "platform/hook_thread.h"
#include "platform/sim/sim_desktop.h"
#include "ui/macro_editor_canvas.h"
#include "ui/macro_editor_test_support.h"
#include "ui/ui_test_support.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace {

using qs::model::ActionModel;
using qs::model::ActionType;
using qs::model::MacroType;
using qs::ui::MacroEditorCanvas;
using qs::ui::TrackKey;
using namespace qs::ui::testing;

// The track as short words: "dn:h", "up:h", "ms:40", "mdn:left", "mup:left", "wheel:+1".
std::string words(const std::vector<ActionModel>& actions)
{
    std::string out;
    for (const ActionModel& a : actions) {
        std::string w;
        switch (a.action_type.value()) {
        case ActionType::key_down:
            w = "dn:" + a.key;
            break;
        case ActionType::key_up:
            w = "up:" + a.key;
            break;
        case ActionType::delay:
            w = "ms:" + std::to_string(a.ms);
            break;
        case ActionType::mouse_down:
            w = "mdn:" + a.button;
            break;
        case ActionType::mouse_up:
            w = "mup:" + a.button;
            break;
        case ActionType::wheel:
            w = std::string("wheel:") + (a.wheel > 0 ? "+" : "") + std::to_string(a.wheel);
            break;
        case ActionType::mouse_move_abs:
            w = "abs:" + std::to_string(a.x) + "," + std::to_string(a.y);
            break;
        default:
            w = std::string(a.action_type.text());
            break;
        }
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

std::string join_lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines) {
        out += (out.empty() ? "" : " | ") + line;
    }
    return out;
}

ActionModel tap(const std::string& key)
{
    ActionModel a;
    a.action_type = ActionType::key_tap;
    a.key = key;
    return a;
}

class RecordingOnTheDesktop : public ::testing::Test {
protected:
    void start(qs::simtool::SimRunner::Options options, qs::model::MacroModel edited = {})
    {
        options.clock_rate = 0.5;
        runner = std::make_unique<qs::simtool::SimRunner>(options);
        std::string error;
        ASSERT_TRUE(runner->start(&error)) << error;
        if (edited.id.empty()) {
            edited = macro_of(MacroType::once, {});
        }
        canvas = shown_canvas(edited);
        canvas->set_global_recording_input(true);
        // The recorder's clock is stepped by hand while the desktop stamps its events on its
        // own running clock: the gaps come from the hand-stepped clock alone.
        canvas->set_recorder_options({&clock, &runner->desktop(), &runner->desktop(), false});
        canvas->set_recording_bypass_controller(&runner->controller());
    }

    void TearDown() override
    {
        if (canvas) {
            canvas->stop_recording();
            canvas->stop_coordinate_capture();
            canvas.reset();
        }
        runner.reset();
    }

    void play(const std::string& script)
    {
        std::string error;
        ASSERT_TRUE(runner->play_script(script, &error)) << error;
    }

    const std::vector<ActionModel>& track() const
    {
        return canvas->state().track(TrackKey::single);
    }

    // Plays and waits until the track holds `count` actions.
    void play_until(const std::string& script, std::size_t count)
    {
        play(script);
        EXPECT_TRUE(pump_until([&] { return track().size() >= count; }))
            << "after \"" << script << "\" the track holds: " << words(track());
    }

    // Lets everything queued arrive (for steps after which nothing may be recorded).
    void settle()
    {
        runner->settle(150, 5.0);
        pump_until([] { return false; }, 0.15);
    }

    qs::platform::ManualClock clock;
    std::unique_ptr<qs::simtool::SimRunner> runner;
    std::unique_ptr<MacroEditorCanvas> canvas;
};

TEST_F(RecordingOnTheDesktop, ATypedWordGetsItsMeasuredDelaysAndEscEndsTheRecording)
{
    start({});
    canvas->start_recording(TrackKey::single);
    ASSERT_TRUE(canvas->recorder().keyboard_listener_running());
    ASSERT_TRUE(canvas->recorder().mouse_listener_running());

    // Every press reaches the recorder twice (the controller's hand-off and its own hook):
    // each is recorded once.
    play_until("d:h", 1);
    clock.advance(0.0404);
    play_until("u:h", 3);
    clock.advance(0.1206);
    play_until("d:i", 5);
    clock.advance(0.0306);
    play_until("u:i", 7);
    // Auto-repeat of a held key is one press.
    clock.advance(0.2);
    play_until("d:shift d:shift d:shift", 9);
    clock.advance(0.01);
    play_until("u:shift", 11);
    play("d:esc u:esc");
    ASSERT_TRUE(pump_until([&] { return !canvas->recording_track().has_value(); }));
    settle();
    EXPECT_EQ(words(track()),
              "dn:h ms:40 up:h ms:121 dn:i ms:31 up:i ms:200 dn:shift ms:10 up:shift");
    EXPECT_FALSE(canvas->recorder().keyboard_listener_running());
    EXPECT_FALSE(canvas->recorder().mouse_listener_running());
    EXPECT_FALSE(runner->controller().keyboard_hook().keyboard_recording_active());

    // What the user typed reached the program in front, natively and in order.
    EXPECT_NE(runner->target_text().find("dn:h up:h dn:i up:i"), std::string::npos)
        << runner->target_text();
    // After the end nothing is recorded any more.
    play("d:j u:j");
    settle();
    EXPECT_EQ(track().size(), 11u) << words(track());
}

TEST_F(RecordingOnTheDesktop, AClickAndWheelStepsAreRecordedButNotTheStartingClickOrTheStop)
{
    start({});
    canvas->start_recording(TrackKey::single);
    // Within 0.18 s of the start: the click that started the recording.
    play("md:left mu:left wu");
    settle();
    EXPECT_TRUE(track().empty()) << words(track());

    clock.advance(0.25);
    play_until("md:left", 1);
    clock.advance(0.09);
    play_until("mu:left", 3);
    play_until("md:right mu:right md:middle mu:middle", 7);
    play_until("wu wd", 9);

    // A press on the stop control (with its margin) is not recorded: it ends the recording.
    const auto* hit = canvas->hits().track(TrackKey::single);
    ASSERT_NE(hit, nullptr);
    const QPoint corner = canvas->mapToGlobal(hit->plus.topLeft() - QPoint(5, 5));
    const auto point = canvas->to_input_pixels(corner);
    EXPECT_TRUE(canvas->recorder().is_record_control_click(point.x, point.y));
    runner->desktop().set_cursor_pos(point);
    play("md:left mu:left");
    settle();
    EXPECT_EQ(words(track()),
              "mdn:left ms:90 mup:left mdn:right mup:right mdn:middle mup:middle wheel:+1 "
              "wheel:-1");
}

TEST_F(RecordingOnTheDesktop,
       AKeyHeldBeforeTheStartIsNotLeftHeldAndTheStandardDelayReplacesEveryGap)
{
    auto edited = macro_of(MacroType::once, {});
    edited.standard_delay_enabled = true;
    edited.standard_delay_ms = 50;
    start({}, edited);
    // Shift goes down before the recording (through the board, as every key does) and comes up
    // during it: its release is not recorded, and the board lets go of it.
    play("d:shift");
    settle();
    ASSERT_EQ(runner->board_held_keys(), std::set<std::string>{"shift"});
    canvas->start_recording(TrackKey::single);
    play("u:shift");
    settle();
    EXPECT_TRUE(track().empty()) << words(track());
    EXPECT_TRUE(runner->board_held_keys().empty()) << "the board still holds shift";
    EXPECT_TRUE(runner->target_held().empty()) << runner->target_text();
    play_until("d:a", 1);
    clock.advance(0.7);
    play_until("u:a", 3);
    clock.advance(0.003);
    play_until("d:b", 5);
    play_until("u:b", 7);
    // A key pressed during the recording and released after it went to the system natively
    // both ways.
    play_until("d:c", 9);
    canvas->stop_recording();
    play("u:c");
    settle();
    EXPECT_EQ(words(track()), "dn:a ms:50 up:a ms:50 dn:b ms:50 up:b ms:50 dn:c");
    EXPECT_TRUE(runner->target_held().empty())
        << "the program in front still holds a key: " << runner->target_text();
    EXPECT_TRUE(runner->board_held_keys().empty());
}

TEST_F(RecordingOnTheDesktop, ATriggerKeyTypesNormallyWhileRecordingAndTriggersAgainAfter)
{
    qs::simtool::SimRunner::Options options;
    auto trigger = macro_of(MacroType::once, {tap("x")});
    trigger.trigger_key = "f8";
    options.macros = {trigger};
    start(options);

    play("d:f8 u:f8");
    ASSERT_TRUE(pump_until([&] { return runner->target_text().find("dn:x") != std::string::npos; }))
        << "the trigger did not run before recording: " << runner->target_text();
    settle();
    runner->clear_events();

    canvas->start_recording(TrackKey::single);
    play_until("d:f8", 1);
    clock.advance(0.05);
    play_until("u:f8", 3);
    settle();
    EXPECT_EQ(words(track()), "dn:f8 ms:50 up:f8");
    EXPECT_EQ(runner->target_text(), "dn:f8 up:f8") << "the key must reach the program in front";
    EXPECT_TRUE(runner->board_lines().empty())
        << "the macro ran while recording: " << join_lines(runner->board_lines());

    canvas->stop_recording();
    runner->clear_events();
    play("d:f8 u:f8");
    EXPECT_TRUE(pump_until([&] { return runner->target_text().find("dn:x") != std::string::npos; }))
        << "the trigger does not work after recording: " << runner->target_text();
}

TEST_F(RecordingOnTheDesktop, TheCaptureStoresThePointWithTheMetadataOfAScaledWindow)
{
    // A DPI-unaware program of 800 × 600 units on a 150 % monitor: 1200 × 900 screen pixels.
    qs::simtool::SimRunner::Options options;
    qs::simtool::SimWindowOption window;
    std::string error;
    ASSERT_TRUE(qs::simtool::parse_window_option(
        "exe=Notepad.exe class=Notepad left=300 top=200 width=800 height=600 scale=1.5 foreground",
        window, &error))
        << error;
    options.windows = {window};
    options.cursor = qs::platform::ScreenPoint{600, 350};
    start(options);

    // Not while recording.
    canvas->start_recording(TrackKey::single);
    canvas->start_coordinate_capture(TrackKey::single);
    EXPECT_FALSE(canvas->coordinate_capture_track().has_value());
    canvas->stop_recording();

    canvas->start_coordinate_capture(TrackKey::single);
    ASSERT_TRUE(canvas->coordinate_capture_track().has_value());
    ASSERT_TRUE(canvas->recorder().capture_listener_running());
    EXPECT_TRUE(canvas->coordinate_capture_overlay()->isVisible());
    EXPECT_EQ(canvas->coordinate_capture_value_label()->text(), QStringLiteral("600, 350"));
    EXPECT_EQ(canvas->coordinate_capture_overlay()->size(), QSize(138, 52));

    // The pointer moves; the overlay follows on its timer.
    runner->desktop().set_cursor_pos({605, 360});
    ASSERT_TRUE(pump_until([&] {
        return canvas->coordinate_capture_value_label()->text() == QStringLiteral("605, 360");
    }));
    runner->desktop().set_cursor_pos({600, 350});

    // The click that opened the capture is ignored.
    play("md:left mu:left");
    settle();
    EXPECT_TRUE(track().empty());
    EXPECT_TRUE(canvas->coordinate_capture_track().has_value());

    clock.advance(0.2);
    play_until("md:left mu:left", 1);
    ASSERT_TRUE(pump_until([&] { return !canvas->coordinate_capture_overlay()->isVisible(); }));
    EXPECT_FALSE(canvas->coordinate_capture_track().has_value());
    EXPECT_FALSE(canvas->recorder().capture_listener_running());
    ASSERT_EQ(track().size(), 1u);
    const ActionModel& move = track()[0];
    EXPECT_EQ(words(track()), "abs:600,350");
    EXPECT_EQ(move.coord_meta.dump(),
              R"({"v":1,"mode":"client_home","client":[200,100,800,600],"exe":"notepad.exe",)"
              R"("class":"notepad","dpi":[96,144]})");

    // Starting a recording ends a capture that runs.
    canvas->start_coordinate_capture(TrackKey::single);
    ASSERT_TRUE(canvas->coordinate_capture_track().has_value());
    canvas->start_recording(TrackKey::single);
    EXPECT_FALSE(canvas->coordinate_capture_track().has_value());
    EXPECT_FALSE(canvas->coordinate_capture_overlay()->isVisible());
    EXPECT_TRUE(canvas->recording_track().has_value());
}

TEST_F(RecordingOnTheDesktop, ResetAndClosingTheEditorEndTheRecordingAndItsListeners)
{
    start({});
    auto& hand_off = runner->controller().keyboard_hook();
    const struct {
        const char* name;
        std::function<void()> end;
    } cases[] = {
        {"reset", [&] { canvas->reload_from_macro(); }},
        {"another recording", [&] { canvas->start_recording(TrackKey::single); }},
        {"closing", [&] { canvas.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        canvas->start_recording(TrackKey::single);
        ASSERT_TRUE(hand_off.keyboard_recording_active());
        c.end();
        if (canvas && canvas->recording_track()) {
            // A new recording replaced the old one: one registration, not two.
            canvas->stop_recording();
        }
        EXPECT_FALSE(hand_off.keyboard_recording_active());
        if (canvas) {
            EXPECT_FALSE(canvas->recording_track().has_value());
            EXPECT_FALSE(canvas->recorder().keyboard_listener_running());
            EXPECT_FALSE(canvas->recorder().mouse_listener_running());
        }
    }
    // Nothing is recorded into a canvas that is gone, and the keys still reach the program.
    play("d:q u:q");
    settle();
    EXPECT_NE(runner->target_text().find("up:q"), std::string::npos) << runner->target_text();
}

// Where the system has no global hooks, the program's own window is the source: what the user
// types and clicks there is recorded, and the menu says so.
// A busy machine: the recorder's listener gets round to the keys long after they were typed,
// all at once. The gaps recorded are those between the presses, not between the moments the
// listener heard of them.
TEST(RecordingOnABusyMachine, TheGapsAreThoseBetweenTheKeysNotBetweenTheirLateHookCalls)
{
    qs::platform::ManualClock clock(100.0);
    qs::platform::sim::SimDesktop::Options options;
    options.clock = &clock; // stamps the events, as the recorder measures
    options.hook_timeout_seconds = 60.0;
    qs::platform::sim::SimDesktop desk(options);
    auto canvas = shown_canvas(macro_of(MacroType::once, {}));
    canvas->set_global_recording_input(true);
    canvas->set_recorder_options({&clock, &desk, &desk});
    canvas->start_recording(TrackKey::single);
    ASSERT_TRUE(canvas->recorder().keyboard_listener_running());

    // A hook installed after the recorder's is called before it: it holds the first key, and
    // with it everything behind it, until the typing is done.
    std::promise<void> typed;
    std::shared_future<void> gate = typed.get_future().share();
    std::atomic<bool> first{true};
    qs::platform::testing::HookThread holder(
        desk, [&](int code, std::uintptr_t wparam, const qs::platform::KeyboardHookRecord& r) {
            if (first.exchange(false)) {
                gate.wait();
            }
            return desk.call_next_hook(nullptr, code, wparam, r);
        });
    const auto keyboard = desk.physical_keyboard();
    desk.post_key(keyboard, 'H', true);
    clock.advance(0.075);
    desk.post_key(keyboard, 'H', false);
    clock.advance(0.120);
    desk.post_key(keyboard, 'I', true);
    clock.advance(0.030);
    desk.post_key(keyboard, 'I', false);
    clock.advance(0.400);
    typed.set_value();

    const auto& list = canvas->state().track(TrackKey::single);
    EXPECT_TRUE(pump_until([&] { return list.size() >= 7; })) << words(list);
    EXPECT_EQ(words(list), "dn:h ms:75 up:h ms:120 dn:i ms:30 up:i");
    canvas->stop_recording();
}

TEST(RecordingInTheProgramWindow, KeysClicksAndWheelThatReachTheWindowAreRecorded)
{
    qs::platform::ManualClock clock;
    auto canvas = shown_canvas(macro_of(MacroType::once, {}));
    canvas->set_global_recording_input(false);
    canvas->set_recorder_options({&clock, nullptr, nullptr});
    EXPECT_TRUE(canvas->record_menu_tooltip().contains(QStringLiteral("프로그램 창 안")));
    QWindow* window = canvas->windowHandle();
    ASSERT_NE(window, nullptr);
    canvas->activateWindow();
    canvas->setFocus();

    canvas->start_recording(TrackKey::single);
    const auto& list = canvas->state().track(TrackKey::single);
    QTest::keyPress(window, Qt::Key_H);
    ASSERT_TRUE(pump_until([&] { return list.size() == 1; }));
    clock.advance(0.05);
    QTest::keyRelease(window, Qt::Key_H);
    ASSERT_TRUE(pump_until([&] { return list.size() == 3; }));
    // A shifted symbol is its US key.
    QTest::keyPress(window, Qt::Key_Exclam);
    ASSERT_TRUE(pump_until([&] { return list.size() == 4; }));
    clock.advance(0.25);
    const QPoint inside(300, 300);
    QTest::mousePress(window, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(window, Qt::LeftButton, {}, inside);
    ASSERT_TRUE(pump_until([&] { return list.size() == 7; })) << words(list);
    QWheelEvent wheel(QPointF(inside), QPointF(canvas->mapToGlobal(inside)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window, &wheel);
    ASSERT_TRUE(pump_until([&] { return list.size() == 8; })) << words(list);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(pump_until([&] { return !canvas->recording_track().has_value(); }));
    EXPECT_EQ(words(list), "dn:h ms:50 up:h dn:1 ms:250 mdn:left mup:left wheel:-1");
    // The whole recording is one edit.
    ASSERT_TRUE(canvas->undo());
    EXPECT_TRUE(list.empty()) << words(list);
    ASSERT_TRUE(canvas->redo());
    EXPECT_EQ(list.size(), 8u);
}

TEST(RecordingInTheProgramWindow, QtKeysGetTheRecorderKeyNames)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::string name;
    };
    const Case cases[] = {
        {Qt::Key_A, {}, "a"},
        {Qt::Key_Z, Qt::ShiftModifier, "z"},
        {Qt::Key_5, {}, "5"},
        {Qt::Key_5, Qt::KeypadModifier, "num 5"},
        {Qt::Key_Enter, Qt::KeypadModifier, "num enter"},
        {Qt::Key_Return, {}, "enter"},
        {Qt::Key_F12, {}, "f12"},
        {Qt::Key_PageDown, {}, "page down"},
        {Qt::Key_Control, {}, "ctrl"},
        {Qt::Key_Super_L, {}, "win"},
        {Qt::Key_Escape, {}, "esc"},
        {Qt::Key_Semicolon, {}, ";"},
        {Qt::Key_Colon, Qt::ShiftModifier, ";"},
        {Qt::Key_Question, Qt::ShiftModifier, "/"},
        {Qt::Key_VolumeUp, {}, ""},
    };
    for (const Case& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(qs::ui::key_name_from_qt_key_event(event), c.name) << "Qt key " << c.key;
    }
}

} // namespace
#endif
