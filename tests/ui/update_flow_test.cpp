// The window's side of the self-update: which boxes each check and download outcome shows, the
// one-operation-at-a-time rule, the hand-over to the replacer, and a close during a check.
#include "ui_test_support.h"

#include "ui/settings_dialog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using qs::ui::MainWindow;
using qs::ui::testing::RecordingPrompts;
using qs::ui::testing::TempApp;
using qs::update::UpdateManifest;

// Runs the event loop until `done` holds or 15 s pass.
bool pump_until(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QCoreApplication::processEvents();
    return true;
}

UpdateManifest offered(const std::string& version, const std::string& notes = "")
{
    return UpdateManifest{version, "https://updates.example/q.exe", std::string(64, 'a'), notes};
}

class UpdateFlowTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> start()
    {
        // A quit an earlier test made is delivered before this window watches for one.
        QCoreApplication::processEvents();
        auto o = app.options(prompts);
        o.update_steps.fetch_manifest = [this](QString& error) -> std::optional<UpdateManifest> {
            ++fetches;
            // A check that waits for the test ends early when the window asks it to stop.
            while (hold_fetch && !QThread::currentThread()->isInterruptionRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (!fetch_error.isEmpty()) {
                error = fetch_error;
                return std::nullopt;
            }
            return manifest;
        };
        o.update_steps.download = [this](const UpdateManifest& m,
                                         QString& error) -> std::optional<QString> {
            downloaded_version = m.version;
            if (!download_error.isEmpty()) {
                error = download_error;
                return std::nullopt;
            }
            const auto folder = app.root / "quillstream_update_test";
            TempApp::write(folder / "Quillstream.exe.new", "new program");
            return QString::fromStdString((folder / "Quillstream.exe.new").string());
        };
        o.update_steps.launch_replacer = [this](const QString& path, QString& error) {
            launched.push_back(path);
            error = launch_error;
            return launch_error.isEmpty();
        };
        o.update_steps.clean_leftovers = [this] {
            ++cleanings;
            return leftovers;
        };
        auto w = std::make_unique<MainWindow>(std::move(o));
        QCoreApplication::processEvents();
        return w;
    }
    bool finish(MainWindow& w)
    {
        return pump_until([&w] { return !w.update_operation_running(); });
    }

    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    UpdateManifest manifest = offered("1.0.2");
    QString fetch_error;
    QString download_error;
    QString launch_error;
    std::atomic<bool> hold_fetch{false};
    std::atomic<int> fetches{0};
    std::string downloaded_version;
    std::vector<QString> launched;
    std::atomic<int> cleanings{0};
    std::vector<QString> leftovers;
};

TEST_F(UpdateFlowTest, EachCheckOutcomeShowsWhatItShould)
{
    struct Case {
        const char* what;
        bool manual;
        QString error;
        std::string version;
        std::vector<std::string> kinds;
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"manual, server down",
         true,
         "connection refused",
         "",
         {"warning"},
         "업데이트 확인 실패",
         "NAS의 업데이트 정보를 확인하지 못했습니다.\n\nconnection refused"},
        {"automatic, server down", false, "connection refused", "", {}, "", ""},
        {"manual, same version",
         true,
         "",
         "v1.0.2",
         {"information"},
         "업데이트",
         "현재 v1.0.2이 최신 버전입니다."},
        {"manual, a pre-release of this version",
         true,
         "",
         "1.0.2-beta",
         {"information"},
         "업데이트",
         "현재 v1.0.2이 최신 버전입니다."},
        {"automatic, older version", false, "", "1.0.1", {}, "", ""},
        {"automatic, newer version declined",
         false,
         "",
         "1.0.10",
         {"question"},
         "새 업데이트",
         "새 버전 v1.0.10을 다운로드할까요?\n\n현재 버전: v1.0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompts->boxes.clear();
        prompts->answers = {false};
        fetch_error = c.error;
        manifest = offered(c.version);
        downloaded_version.clear();
        auto w = start();
        w->check_for_updates(c.manual);
        EXPECT_TRUE(w->update_operation_running());
        ASSERT_TRUE(finish(*w));
        std::vector<std::string> kinds;
        for (const auto& box : prompts->boxes) {
            kinds.push_back(box.kind);
        }
        EXPECT_EQ(kinds, c.kinds);
        if (!prompts->boxes.empty()) {
            EXPECT_EQ(prompts->boxes[0].title, c.title);
            EXPECT_EQ(prompts->boxes[0].text, c.text);
        }
        EXPECT_TRUE(downloaded_version.empty()) << "nothing downloaded without a Yes";
        EXPECT_FALSE(w->quitting());
    }
}

TEST_F(UpdateFlowTest, YesDownloadsHandsOverToTheReplacerAndQuits)
{
    manifest = offered("1.0.10", "더 빠른 시작");
    prompts->answers = {true};
    auto w = start();
    w->show();
    QTimer::singleShot(0, w.get(), [&w] { w->check_for_updates(true); });
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(15000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the program quits for the replacer";

    ASSERT_EQ(prompts->boxes.size(), 2u);
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("새 버전 v1.0.10을 다운로드할까요?\n\n현재 "
                             "버전: v1.0.2\n\n업데이트 내용:\n더 빠른 시작"));
    EXPECT_EQ(prompts->boxes[1].kind, "information");
    EXPECT_EQ(prompts->boxes[1].title, QStringLiteral("업데이트 준비 완료"));
    EXPECT_EQ(
        prompts->boxes[1].text,
        QStringLiteral("새 버전 다운로드가 완료되었습니다.\n프로그램을 종료하고 자동으로 다시 "
                       "실행합니다."));
    EXPECT_EQ(downloaded_version, "1.0.10");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_TRUE(launched[0].endsWith("Quillstream.exe.new"));
    EXPECT_TRUE(w->quitting());
    EXPECT_TRUE(w->shutdown_completed());
}

TEST_F(UpdateFlowTest, FailedDownloadOrReplacerIsReportedAndLeavesNothing)
{
    manifest = offered("2.0");
    for (const bool download_fails : {true, false}) {
        SCOPED_TRACE(download_fails ? "download fails" : "replacer fails");
        prompts->boxes.clear();
        prompts->answers = {true};
        download_error = download_fails ? "digest mismatch" : "";
        launch_error = download_fails ? "" : "code page 1252";
        auto w = start();
        w->check_for_updates(false);
        ASSERT_TRUE(pump_until([this] { return prompts->boxes.size() == 2; }));
        ASSERT_TRUE(finish(*w));
        EXPECT_EQ(prompts->boxes[1].kind, "warning");
        EXPECT_EQ(prompts->boxes[1].title, QStringLiteral("업데이트 실패"));
        EXPECT_EQ(prompts->boxes[1].text,
                  download_fails
                      ? QStringLiteral("새 버전을 다운로드하지 못했습니다.\n\ndigest "
                                       "mismatch")
                      : QStringLiteral("새 버전 교체를 시작하지 못했습니다.\n\ncode page "
                                       "1252"));
        EXPECT_FALSE(std::filesystem::exists(app.root / "quillstream_update_test"))
            << "the refused download's folder is removed";
        EXPECT_FALSE(w->quitting());
    }
}

TEST_F(UpdateFlowTest, OneOperationAtATimeAndTheSettingsShowIt)
{
    hold_fetch = true;
    fetch_error = "offline";
    auto w = start();
    w->open_settings_dialog();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w->settings_dialog);
    w->check_for_updates(false);
    EXPECT_FALSE(w->settings_dialog->update_button->isEnabled());
    EXPECT_EQ(w->settings_dialog->update_button->text(), QStringLiteral("확인 중..."));

    w->check_for_updates(true);
    w->check_for_updates(false);
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("업데이트"));
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("업데이트를 확인하고 있습니다."));

    hold_fetch = false;
    ASSERT_TRUE(finish(*w));
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_TRUE(w->settings_dialog->update_button->isEnabled());
    EXPECT_EQ(w->settings_dialog->update_button->text(), QStringLiteral("업데이트 확인"));
    EXPECT_EQ(prompts->boxes.size(), 1u) << "the automatic check that ran fails silently";
}

TEST_F(UpdateFlowTest, TheCheckAfterStartClearsLeftoversAndLogsThem)
{
    fetch_error = "offline";
    leftovers = {QStringLiteral("/tmp/quillstream_update_x1"),
                 QStringLiteral("/data/.startup-task-17.xml")};
    auto w = start();
    w->check_for_updates(true);
    ASSERT_TRUE(finish(*w));
    EXPECT_EQ(cleanings.load(), 0) << "a check by hand leaves the clearing to the start";
    w->check_for_updates(false);
    ASSERT_TRUE(finish(*w));
    EXPECT_EQ(cleanings.load(), 1);
    ASSERT_TRUE(pump_until([&w] {
        const QString log = w->log_edit->toPlainText();
        return log.contains(QStringLiteral("quillstream_update_x1")) &&
               log.contains(QStringLiteral(".startup-task-17.xml"));
    }));
}

TEST_F(UpdateFlowTest, ClosingDuringACheckStopsItAndShowsNothing)
{
    hold_fetch = true;
    auto w = start();
    w->check_for_updates(true);
    ASSERT_TRUE(pump_until([this] { return fetches.load() == 1; }));
    const auto before = std::chrono::steady_clock::now();
    w.reset(); // the orderly shutdown asks the worker to stop and waits for it
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompts->boxes.empty());
}

TEST_F(UpdateFlowTest, TheAutomaticCheckAfterStartIsSilentWhenTheServerIsUnreachable)
{
    // The real steps, pointed at a port nobody listens on.
    qputenv("QUILLSTREAM_UPDATE_URL", "https://127.0.0.1:1/quillstream/version.json");
    auto o = app.options(prompts);
    o.update_steps = {};
    auto w = std::make_unique<MainWindow>(std::move(o));
    bool saw_running = false;
    EXPECT_TRUE(pump_until([&] {
        saw_running = saw_running || w->update_operation_running();
        return saw_running && !w->update_operation_running();
    })) << "the check 2.5 s after start ran and ended";
    qunsetenv("QUILLSTREAM_UPDATE_URL");
    EXPECT_TRUE(prompts->boxes.empty());
}

} // namespace
