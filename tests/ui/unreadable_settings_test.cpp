// A settings file that cannot be read at start: the defaults stand in, the file is kept aside,
// the user is told once, and the autostart task is left alone until the settings are saved.

#include "model/startup_setting_applier.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using qs::ui::MainWindow;
using namespace qs::ui::testing;
namespace fs = std::filesystem;

struct TaskCalls {
    std::mutex lock;
    std::vector<bool> calls;
    std::vector<bool> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
};

class UnreadableSettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> start()
    {
        auto o = app.options(prompts);
        o.started_in_tray = false; // a start by hand: the task would be registered
        o.startup_task_change = [this](bool on) {
            std::lock_guard<std::mutex> guard(task.lock);
            task.calls.push_back(on);
            return qs::model::StartupTaskResult{true, "SUCCESS"};
        };
        auto w = std::make_unique<MainWindow>(std::move(o));
        QCoreApplication::processEvents(); // the reports queued at start
        return w;
    }

    std::vector<fs::path> kept_copies() const
    {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(app.paths.app_data_dir())) {
            if (entry.path().filename().string().starts_with("settings.unreadable")) {
                out.push_back(entry.path());
            }
        }
        return out;
    }

    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    TaskCalls task;
};

// The start by hand applies the saved choice to the task, unless the choice could not be read.
TEST_F(UnreadableSettingsTest, TheTaskFollowsOnlyAReadableChoice)
{
    const char* const truncated = "{\n  \"windows_startup_enabled\": false,\n  \"debug_log";
    const struct {
        const char* what;
        const char* stored; // nullptr: no file (a first start)
        bool unreadable;
        std::vector<bool> task_calls; // empty: the task is not touched
    } cases[] = {
        {"first start", nullptr, false, {true}},
        {"saved off",
         R"({"windows_startup_enabled": false, "debug_logging_enabled": true})",
         false,
         {false}},
        {"cut short while it said off", truncated, true, {}},
        {"not an object", "[false]", true, {}},
        {"empty", "", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(app.paths.app_data_dir(), ec);
        fs::create_directories(app.paths.app_log_dir());
        if (c.stored != nullptr) {
            TempApp::write(app.paths.app_settings_file(), c.stored);
        }
        prompts->boxes.clear();
        {
            std::lock_guard<std::mutex> guard(task.lock);
            task.calls.clear();
        }
        auto w = start();
        if (!c.task_calls.empty()) {
            ASSERT_NE(w->startup_setting_applier(), nullptr);
            w->startup_setting_applier()->wait_idle();
        } else {
            // No change was even started: nothing to wait for.
            EXPECT_EQ(w->startup_setting_applier(), nullptr);
        }
        EXPECT_EQ(task.snapshot(), c.task_calls);

        std::size_t warnings = 0;
        for (const auto& box : prompts->boxes) {
            if (box.kind == "warning" &&
                box.text.contains(QStringLiteral("설정 파일을 읽지 못해"))) {
                ++warnings;
            }
        }
        EXPECT_EQ(warnings, c.unreadable ? 1u : 0u);
        const QString log = w->log_edit->toPlainText();
        EXPECT_EQ(log.count(QStringLiteral("설정 파일 경고")), c.unreadable ? 1 : 0)
            << log.toStdString();

        const auto kept = kept_copies();
        if (c.unreadable && c.stored[0] != '\0') {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(TempApp::read(kept[0]), c.stored);
            EXPECT_TRUE(prompts->boxes.back().text.contains(
                QString::fromStdU16String(kept[0].filename().u16string())));
        } else {
            EXPECT_TRUE(kept.empty());
        }
        if (c.stored != nullptr) {
            // The damaged file itself stays until the user saves the settings.
            EXPECT_EQ(TempApp::read(app.paths.app_settings_file()), c.stored);
        }
    }
}

// Saving the settings ends the hold: the user has now chosen what the file says.
TEST_F(UnreadableSettingsTest, SavingTheSettingsReleasesTheTask)
{
    TempApp::write(app.paths.app_settings_file(), "{\"windows_startup_enabled\": fal");
    auto w = start();
    EXPECT_EQ(w->startup_setting_applier(), nullptr);
    w->set_windows_startup_enabled(false);
    ASSERT_NE(w->startup_setting_applier(), nullptr);
    w->startup_setting_applier()->wait_idle();
    EXPECT_EQ(task.snapshot(), std::vector<bool>{false});
    w.reset();

    // A second start reads the saved file: no warning, no copy added, the choice applied.
    prompts->boxes.clear();
    auto again = start();
    ASSERT_NE(again->startup_setting_applier(), nullptr);
    again->startup_setting_applier()->wait_idle();
    EXPECT_EQ(task.snapshot(), (std::vector<bool>{false, false}));
    EXPECT_TRUE(prompts->boxes.empty());
    EXPECT_EQ(kept_copies().size(), 1u);
}

} // namespace
