// The shell around the main window: the tray, closing that hides, the real exits, the native
// messages of a second start and of the session end, and the settings with the autostart option.

#include "model/atomic_file.h"
#include "model/startup_setting_applier.h"
#include "platform/win_values.h"
#include "ui/app_native_event_filter.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui/toggle_switch.h"
#include "ui/ui_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using qs::ui::MainWindow;
using qs::ui::SettingsDialog;
using qs::ui::ToggleSwitch;
using namespace qs::ui::testing;

// The autostart task as the window changes it: calls, and a gate that can hold a change inside.
struct FakeStartupTask {
    std::mutex lock;
    std::condition_variable changed;
    bool open = true;
    bool exists = false;
    int entered = 0;
    std::vector<bool> calls;
    qs::model::StartupTaskResult answer{true, "SUCCESS"};

    qs::model::StartupTaskResult change(bool enabled)
    {
        std::unique_lock<std::mutex> guard(lock);
        calls.push_back(enabled);
        ++entered;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
        if (answer.succeeded) {
            exists = enabled;
        }
        return answer;
    }
    void set_open(bool value)
    {
        std::lock_guard<std::mutex> guard(lock);
        open = value;
        changed.notify_all();
    }
    std::vector<bool> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::magenta);
        QApplication::setWindowIcon(QIcon(pixmap));
    }
    void TearDown() override { QApplication::setWindowIcon(QIcon()); }

    qs::ui::MainWindowOptions options()
    {
        auto o = app.options(prompts);
        o.system_tray_available = [this] { return tray_available; };
        o.started_in_tray = true; // no registration at start unless a test asks for it
        o.startup_task_change = [this](bool on) { return task.change(on); };
        return o;
    }
    std::unique_ptr<MainWindow> start(qs::ui::MainWindowOptions o)
    {
        auto w = std::make_unique<MainWindow>(std::move(o));
        QCoreApplication::processEvents();
        return w;
    }
    std::unique_ptr<MainWindow> start() { return start(options()); }

    // Runs the application's event loop until something quits it; its exit code, or -1 when
    // nothing did within the time limit.
    static int run_event_loop_until_quit(const std::function<void()>& act)
    {
        QTimer::singleShot(0, act);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        guard.start(20000);
        return QCoreApplication::exec();
    }

    static QAction* menu_action(MainWindow& w, const QString& text)
    {
        for (QAction* a : w.tray_menu->actions()) {
            if (a->text() == text) {
                return a;
            }
        }
        return nullptr;
    }

    SettingsDialog* open_dialog(MainWindow& w)
    {
        w.open_settings_dialog();
        QCoreApplication::processEvents();
        return w.settings_dialog.data();
    }

    static void click(QAbstractButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    nlohmann::ordered_json settings_file()
    {
        return nlohmann::ordered_json::parse(TempApp::read(app.paths.app_settings_file()), nullptr,
                                             false);
    }

    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    bool tray_available = true;
    FakeStartupTask task;
};

TEST_F(ShellTest, ClosingHidesInTheTrayAndTheProgramKeepsRunning)
{
    auto w = start();
    w->show();
    ASSERT_NE(w->tray_icon, nullptr);
    EXPECT_TRUE(w->tray_icon->isVisible());
    EXPECT_EQ(w->tray_icon->toolTip(), QStringLiteral("Quillstream"));
    ASSERT_EQ(w->tray_menu->actions().size(), 3);
    EXPECT_EQ(w->tray_menu->actions()[0]->text(), QStringLiteral("창 열기"));
    EXPECT_TRUE(w->tray_menu->actions()[1]->isSeparator());
    EXPECT_EQ(w->tray_menu->actions()[2]->text(), QStringLiteral("종료"));
    EXPECT_EQ(w->tray_menu->defaultAction(), w->tray_menu->actions()[0]);

    EXPECT_FALSE(w->close()) << "the close is ignored";
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->quitting());
    EXPECT_FALSE(w->shutdown_completed()) << "nothing was released or stopped";
    EXPECT_TRUE(w->device_timer()->isActive());
    EXPECT_TRUE(w->tray_icon->isVisible());

    // A double click on the icon brings it back; "창 열기" restores a minimised window.
    emit w->tray_icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w->isVisible()) << "a single click does not open it";
    emit w->tray_icon->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w->isVisible());
    w->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->isMinimized());
    menu_action(*w, QStringLiteral("창 열기"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
}

TEST_F(ShellTest, TheTraysExitQuitsAfterAnOrderlyShutdown)
{
    auto w = start();
    w->show();
    w->close(); // hidden in the tray first, as a user would have it
    QSignalSpy about_to_quit(qApp, &QCoreApplication::aboutToQuit);
    QAction* exit_action = menu_action(*w, QStringLiteral("종료"));
    ASSERT_NE(exit_action, nullptr);
    EXPECT_EQ(run_event_loop_until_quit([exit_action] { exit_action->trigger(); }), 0);
    EXPECT_EQ(about_to_quit.count(), 1);
    EXPECT_TRUE(w->quitting());
    EXPECT_TRUE(w->shutdown_completed());
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->tray_icon->isVisible()) << "the icon goes with the program";
}

TEST_F(ShellTest, ATerminationRequestQuitsEvenWhileHiddenInTheTray)
{
    // Qt closes every shown window before it quits; the window must not refuse that close by
    // hiding in the tray, shown or hidden.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        auto w = start();
        w->show();
        if (!shown) {
            w->close();
            ASSERT_FALSE(w->isVisible());
        }
        EXPECT_EQ(run_event_loop_until_quit([&] { QCoreApplication::quit(); }), 0);
        EXPECT_TRUE(w->shutdown_completed());
    }

    auto second = start();
    EXPECT_EQ(run_event_loop_until_quit(
                  [&] { second->handle_termination_request(QStringLiteral("SIGTERM")); }),
              0);
    EXPECT_TRUE(second->shutdown_completed());
    EXPECT_TRUE(second->log_edit->toPlainText().contains(QStringLiteral("종료 요청: SIGTERM")));
}

TEST_F(ShellTest, WithoutATrayTheCloseIsTheExitUntilATrayAppears)
{
    tray_available = false;
    auto w = start();
    w->show();
    EXPECT_EQ(w->tray_icon, nullptr);
    EXPECT_EQ(run_event_loop_until_quit([&] { w->close(); }), 0)
        << "a hidden window without a tray icon could never come back";
    EXPECT_TRUE(w->shutdown_completed());

    auto later = start();
    EXPECT_EQ(later->tray_icon, nullptr);
    tray_available = true; // the notification area comes up after the program
    EXPECT_TRUE(QTest::qWaitFor([&] { return later->tray_icon != nullptr; }, 8000));
    EXPECT_TRUE(later->tray_icon->isVisible());
}

TEST_F(ShellTest, NativeMessagesOfASecondStartAndOfTheSessionEnd)
{
    namespace wm = qs::platform::wm;
    auto w = start();
    qs::ui::AppNativeEventFilter filter(w.get());
    const auto send = [&](std::uint32_t message, std::uintptr_t wparam = 0) {
        return filter.handle_window_message({nullptr, message, wparam, 0});
    };

    // The show message: handled with 0, the window shown on the next turn of the loop.
    ASSERT_FALSE(w->isVisible());
    EXPECT_EQ(send(MainWindow::WINDOWS_SHOW_EXISTING_MESSAGE), std::optional<std::intptr_t>(0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 2000));
    // The event road of the listener thread ends the same way.
    w->hide();
    emit w->external_show_requested();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, 2000));

    EXPECT_EQ(send(wm::HELP), std::optional<std::intptr_t>(1)) << "help never opens";
    EXPECT_EQ(send(wm::USER), std::nullopt);

    // Log-off asked: agreed, and no message box while it may happen.
    EXPECT_EQ(send(wm::QUERYENDSESSION), std::optional<std::intptr_t>(1));
    EXPECT_TRUE(w->windows_session_ending());
    emit w->startup_task_finished(true, false, QString());
    EXPECT_TRUE(prompts->boxes.empty());
    // Cancelled by another program: boxes come back.
    EXPECT_EQ(send(wm::ENDSESSION, 0), std::nullopt);
    EXPECT_FALSE(w->windows_session_ending());
    emit w->startup_task_finished(true, false, QString());
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("자동 실행 설정 실패"));
    EXPECT_EQ(
        prompts->boxes[0].text,
        QStringLiteral("Windows 자동 실행 설정을 적용하지 못했습니다.\n작업 스케줄러 응답 없음"));

    // The session really ends: everything is released and saved now, the process is killed next.
    EXPECT_EQ(send(wm::QUERYENDSESSION), std::optional<std::intptr_t>(1));
    EXPECT_EQ(send(wm::ENDSESSION, 1), std::nullopt);
    EXPECT_TRUE(w->quitting());
    EXPECT_TRUE(w->shutdown_completed());
}

TEST_F(ShellTest, APendingSaveIsWrittenWhenTheSessionEnds)
{
    app.write_macro_file(R"({"version": 2, "profiles": [], "macros": [{"name": "하나"}]})");
    auto w = start();
    const auto blocker = qs::model::AtomicFile::temp_path_for(app.paths.data_file());
    std::filesystem::create_directories(blocker); // the atomic write cannot create its file
    w->add_macro();
    w->save_inline_macro_editor();
    ASSERT_TRUE(w->pc_save_pending());
    ASSERT_EQ(w->macros().size(), 2u);
    EXPECT_EQ(nlohmann::ordered_json::parse(TempApp::read(app.paths.data_file()))["macros"].size(),
              1u);

    std::filesystem::remove_all(blocker);
    w->prepare_windows_shutdown();
    w->handle_windows_end_session();
    EXPECT_FALSE(w->pc_save_pending());
    EXPECT_EQ(nlohmann::ordered_json::parse(TempApp::read(app.paths.data_file()))["macros"].size(),
              2u);
}

TEST_F(ShellTest, SettingsFollowTheTruthOfTheFileAndSaveExactlyTheirTwoKeys)
{
    const struct {
        const char* file;
        bool startup;
        bool debug;
    } cases[] = {
        {R"({"windows_startup_enabled": 0, "debug_logging_enabled": "yes"})", false, true},
        {R"({"windows_startup_enabled": [], "debug_logging_enabled": null})", false, false},
        {R"({"debug_logging_enabled": 0.0, "other": 5, "windows_startup_enabled": {"a": 1}})", true,
         false},
        {R"({"windows_startup_enabled": "", "debug_logging_enabled": -1})", false, true},
        {"[]", true, true},
        {"not json", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempApp::write(app.paths.app_settings_file(), c.file);
        auto w = start();
        SettingsDialog* dialog = open_dialog(*w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->startup_check->isChecked(), c.startup);
        EXPECT_EQ(dialog->debug_check->isChecked(), c.debug);

        click(dialog->startup_check);
        EXPECT_EQ(dialog->startup_check->isChecked(), !c.startup);
        const auto saved = settings_file();
        ASSERT_TRUE(saved.is_object());
        ASSERT_EQ(saved.size(), 2u) << saved.dump();
        EXPECT_EQ(saved.begin().key(), "windows_startup_enabled");
        EXPECT_EQ(saved["windows_startup_enabled"], !c.startup);
        EXPECT_EQ(saved["debug_logging_enabled"], c.debug);

        click(dialog->debug_check);
        EXPECT_EQ(settings_file()["debug_logging_enabled"], !c.debug);
        dialog->close();
        w.reset();
        auto again = start();
        EXPECT_EQ(again->app_settings().windows_startup_enabled, !c.startup);
        EXPECT_EQ(again->app_settings().debug_logging_enabled, !c.debug);
        again.reset(); // waits for the task changes the clicks started
        task.calls.clear();
    }
}

TEST_F(ShellTest, ASettingsFileThatCannotBeWrittenKeepsTheOldValueAndTouchesNothing)
{
    auto w = start();
    SettingsDialog* dialog = open_dialog(*w);
    std::filesystem::create_directories(
        qs::model::AtomicFile::temp_path_for(app.paths.app_settings_file()));
    click(dialog->startup_check);
    click(dialog->debug_check);
    ASSERT_EQ(prompts->boxes.size(), 2u);
    for (const auto& box : prompts->boxes) {
        EXPECT_EQ(box.kind, "warning");
        EXPECT_EQ(box.title, QStringLiteral("설정 저장 실패"));
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("설정 파일을 저장하지 못했습니다.\n")))
            << box.text.toStdString();
    }
    EXPECT_TRUE(w->app_settings().windows_startup_enabled);
    EXPECT_TRUE(w->app_settings().debug_logging_enabled);
    EXPECT_FALSE(dialog->startup_check->isChecked()) << "the switch stays where the user put it";
    QTest::qWait(200);
    EXPECT_TRUE(task.snapshot().empty()) << "the task is not touched";
}

TEST_F(ShellTest, AStartByHandRegistersTheTaskAndAStartByTheTaskDoesNot)
{
    auto o = options();
    o.started_in_tray = false;
    auto by_hand = start(std::move(o));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task.snapshot().empty(); }, 5000));
    by_hand->startup_setting_applier()->wait_idle();
    EXPECT_EQ(task.snapshot(), std::vector<bool>{true});
    by_hand.reset();

    task.calls.clear();
    TempApp::write(app.paths.app_settings_file(), R"({"windows_startup_enabled": false})");
    auto o2 = options();
    o2.started_in_tray = false;
    auto off = start(std::move(o2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !task.snapshot().empty(); }, 5000));
    EXPECT_EQ(task.snapshot(), std::vector<bool>{false}) << "the saved choice is applied";
    off.reset();

    task.calls.clear();
    auto by_task = start(); // "--tray"
    QTest::qWait(300);
    EXPECT_TRUE(task.snapshot().empty());
    EXPECT_EQ(by_task->startup_setting_applier(), nullptr);
}

TEST_F(ShellTest, FastTogglingEndsInTheLastStateWithAtMostOneMessage)
{
    const struct {
        const char* name;
        qs::model::StartupTaskResult answer;
        std::size_t boxes;
    } cases[] = {
        {"succeeds", {true, "SUCCESS"}, 0},
        {"fails", {false, "ERROR: Access is denied."}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->boxes.clear();
        task.calls.clear();
        task.entered = 0;
        task.exists = true;
        task.answer = c.answer;
        std::filesystem::remove(app.paths.app_settings_file());
        auto w = start();
        QSignalSpy finished(w.get(), &MainWindow::startup_task_finished);
        SettingsDialog* dialog = open_dialog(*w);
        ASSERT_TRUE(dialog->startup_check->isChecked());

        task.set_open(false);
        click(dialog->startup_check); // off: held inside the tool
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                std::lock_guard<std::mutex> guard(task.lock);
                return task.entered == 1;
            },
            5000));
        click(dialog->startup_check); // on
        click(dialog->startup_check); // off
        task.set_open(true);
        w->startup_setting_applier()->wait_idle();
        QTest::qWait(50);
        QCoreApplication::processEvents();

        EXPECT_FALSE(dialog->startup_check->isChecked());
        EXPECT_EQ(settings_file()["windows_startup_enabled"], false);
        // The change that was inside ran to its end; the middle one never touched the task.
        EXPECT_EQ(task.snapshot(), (std::vector<bool>{false, false}));
        EXPECT_EQ(task.exists, !c.answer.succeeded);
        ASSERT_EQ(finished.count(), 1) << "only the newest request reports";
        EXPECT_EQ(finished[0][0].toBool(), false);
        EXPECT_EQ(prompts->boxes.size(), c.boxes);
        if (c.boxes == 1) {
            EXPECT_EQ(prompts->boxes[0].text,
                      QStringLiteral("Windows 자동 실행 설정을 적용하지 못했습니다.\nERROR: Access "
                                     "is denied."));
        }
        dialog->close();
    }
}

TEST_F(ShellTest, TheDialogIsOneModalWindowWithEveryControlNamed)
{
    auto w = start();
    w->show();
    SettingsDialog* dialog = open_dialog(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("설정"));
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->minimumWidth(), 470);
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    w->open_settings_dialog();
    EXPECT_EQ(w->settings_dialog.data(), dialog) << "a second open raises the same dialog";

    EXPECT_EQ(dialog->startup_check->accessibleName(), QStringLiteral("Windows 시작 시 자동 실행"));
    EXPECT_EQ(dialog->debug_check->accessibleName(), QStringLiteral("문제 확인용 로그 저장"));
    for (auto* button : dialog->findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    }
    EXPECT_EQ(dialog->findChildren<QFrame*>(QStringLiteral("settingsCard")).size(), 3);
    EXPECT_EQ(dialog->update_status->text(), QStringLiteral("현재 버전  v1.0.2"));
    EXPECT_EQ(dialog->update_button->width(), 150);
    EXPECT_EQ(dialog->device_reset_button->objectName(), QStringLiteral("dangerAction"));
    EXPECT_EQ(dialog->close_button->width(), 92);
    EXPECT_FALSE(dialog->device_card->isVisible()) << "no board, no device card";

    // The button starts a manual check: busy while it runs, then the result (here the tests'
    // server-less check) in a box and the button back.
    click(dialog->update_button);
    EXPECT_FALSE(dialog->update_button->isEnabled());
    EXPECT_EQ(dialog->update_button->text(), QStringLiteral("확인 중..."));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (w->update_operation_running() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    ASSERT_FALSE(w->update_operation_running());
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("업데이트 확인 실패"));
    EXPECT_TRUE(dialog->update_button->isEnabled());
    EXPECT_EQ(dialog->update_button->text(), QStringLiteral("업데이트 확인"));

    click(dialog->close_button);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w->settings_dialog.isNull()) << "closing destroys it";
}

TEST_F(ShellTest, TheToggleSwitchSlidesItsKnobAndIsClickableEverywhere)
{
    ToggleSwitch toggle;
    EXPECT_EQ(toggle.size(), QSize(48, 26));
    EXPECT_EQ(toggle.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(toggle.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(toggle.knob_position(), 3.0);
    toggle.setChecked(true); // hidden: the knob jumps
    EXPECT_EQ(toggle.knob_position(), 25.0);

    toggle.show();
    EXPECT_EQ(toggle.knob_position(), 25.0);
    toggle.setChecked(false);
    EXPECT_EQ(toggle.animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(toggle.animation()->duration(), 160);
    EXPECT_EQ(toggle.animation()->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_TRUE(QTest::qWaitFor([&] { return toggle.knob_position() == 3.0; }, 2000));

    for (const QPoint corner : {QPoint(0, 0), QPoint(47, 25), QPoint(47, 0)}) {
        const bool before = toggle.isChecked();
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, corner);
        EXPECT_NE(toggle.isChecked(), before) << corner.x() << "," << corner.y();
    }
}

} // namespace
