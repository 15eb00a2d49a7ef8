// The settings dialog's device card with a board on a real pseudo-terminal: shown only for a
// Corvid (kind "R"), its buttons following the board's storage, and the storage operations it
// starts; and the board released when the program is asked to end.

#ifdef QS_HAVE_BOARD_EMULATOR

#include "board_emulator/board_emulator.h"
#include "device/serial_device.h"
#include "ui/main_window.h"
#include "ui/settings_dialog.h"
#include "ui/ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using qs::ui::MainWindow;
using qs::ui::SettingsDialog;
using namespace qs::ui::testing;

// Ports that exist while their path does, with the USB ids a real board of a kind shows.
class BoardPorts final : public qs::device::PortEnumerator {
public:
    void add(const std::string& path, std::optional<std::uint16_t> vid,
             std::optional<std::uint16_t> pid)
    {
        std::lock_guard<std::mutex> guard(lock_);
        ports_.push_back(qs::device::PortInfo{path, vid, pid, "", "", ""});
    }
    bool list_ports(std::vector<qs::device::PortInfo>& ports, std::string&) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        ports.clear();
        for (const auto& p : ports_) {
            if (std::filesystem::exists(p.device)) {
                ports.push_back(p);
            }
        }
        return true;
    }

private:
    std::mutex lock_;
    std::vector<qs::device::PortInfo> ports_;
};

constexpr std::uint16_t CORVID_VID = 0x2E8A;
constexpr std::uint16_t CORVID_PID = 0x000A;
constexpr std::uint16_t WICKET_VID = 0x2341;
constexpr std::uint16_t WICKET_PID = 0x8036;
const char* const ALL_TOKENS = "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK STORE JIGGLE";
const char* const NO_STORE = "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK JIGGLE";

class SettingsDeviceTest : public ::testing::Test {
protected:
    void start_board(char kind, const char* tokens)
    {
        qs::emu::EmulatorOptions o;
        o.kind = kind;
        o.feature_tokens = tokens;
        o.link_path = link().string();
        board = std::make_unique<qs::emu::BoardEmulator>(o);
        ASSERT_TRUE(board->start()) << board->last_error();
    }
    std::filesystem::path link() const { return app.root / "board"; }

    std::unique_ptr<MainWindow> open_window()
    {
        app.write_macro_file(R"({"version": 2, "profiles": [], "macros": [{"name": "하나"}]})");
        auto o = app.options(prompts);
        o.port_enumerator = ports;
        o.started_in_tray = true;
        o.startup_task_change = [](bool) { return qs::model::StartupTaskResult{true, ""}; };
        auto w = std::make_unique<MainWindow>(o);
        w->device_timer()->stop();
        return w;
    }

    // Ticks as the timer would until the link is up (or down) and its store read is handled.
    void tick_until(MainWindow& w, bool connected)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (!w.device_scan_running()) {
                    w.auto_connect_tick();
                }
                return w.device().is_connected() == connected &&
                       (!connected || w.status_label->text() == QStringLiteral("연결됨"));
            },
            20000));
        // A storage board's store is read on connection; the card waits for nothing else.
        QTest::qWait(300);
    }

    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    std::shared_ptr<BoardPorts> ports = std::make_shared<BoardPorts>();
    std::unique_ptr<qs::emu::BoardEmulator> board;
};

TEST_F(SettingsDeviceTest, TheDeviceCardComesAndGoesWithACorvid)
{
    ports->add(link().string(), CORVID_VID, CORVID_PID);
    auto w = open_window();
    w->show();
    w->open_settings_dialog();
    SettingsDialog* dialog = w->settings_dialog.data();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->device_card->isVisible()) << "no board";

    start_board('R', ALL_TOKENS);
    tick_until(*w, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->device_card->isVisible(); }, 3000))
        << "the dialog's own refresh shows it";
    EXPECT_EQ(dialog->device_title->text(), QStringLiteral("Corvid 장치"));
    EXPECT_EQ(dialog->device_status->text(),
              QStringLiteral("설정은 PC에 자동 저장됩니다.\n기기에 저장하거나 기기에서 불러올 수 "
                             "있습니다."));
    for (auto* b :
         {dialog->device_load_button, dialog->device_save_button, dialog->device_reset_button}) {
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    }

    board.reset(); // unplugged
    tick_until(*w, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->device_card->isVisible(); }, 3000));
}

TEST_F(SettingsDeviceTest, AWicketShowsNoCardAndACorvidWithoutStoreCannotUseIt)
{
    const struct {
        const char* name;
        char kind;
        std::uint16_t vid, pid;
        const char* tokens;
        bool card;
    } cases[] = {
        {"wicket with store", 'A', WICKET_VID, WICKET_PID, ALL_TOKENS, false},
        {"corvid without store", 'R', CORVID_VID, CORVID_PID, NO_STORE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ports = std::make_shared<BoardPorts>();
        ports->add(link().string(), c.vid, c.pid);
        start_board(c.kind, c.tokens);
        auto w = open_window();
        w->show();
        tick_until(*w, true);
        w->open_settings_dialog();
        SettingsDialog* dialog = w->settings_dialog.data();
        EXPECT_EQ(dialog->device_card->isVisible(), c.card);
        if (c.card) {
            EXPECT_EQ(
                dialog->device_status->text(),
                QStringLiteral("이 Corvid 펌웨어에서는 장치 저장 기능을 사용할 수 없습니다."));
            for (auto* b : {dialog->device_load_button, dialog->device_save_button,
                            dialog->device_reset_button}) {
                EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
            }
        }
        dialog->close();
        w.reset();
        board.reset();
    }
}

TEST_F(SettingsDeviceTest, DuringAnExportTheButtonsWaitAndTheDialogStaysOpen)
{
    ports->add(link().string(), CORVID_VID, CORVID_PID);
    start_board('R', ALL_TOKENS);
    auto w = open_window();
    w->show();
    tick_until(*w, true);
    w->open_settings_dialog();
    QPointer<SettingsDialog> dialog = w->settings_dialog.data();
    ASSERT_TRUE(dialog->device_card->isVisible());

    board->set_reply_delay_ms(400); // the exchange takes a while
    QSignalSpy finished(w.get(), &MainWindow::device_operation_finished);
    QTest::mouseClick(dialog->device_save_button, Qt::LeftButton);
    ASSERT_TRUE(w->device_operation_running());
    for (auto* b :
         {dialog->device_load_button, dialog->device_save_button, dialog->device_reset_button}) {
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }
    EXPECT_EQ(dialog->device_status->text(), QStringLiteral("장치 작업을 처리하고 있습니다…"));
    EXPECT_FALSE(dialog->close()) << "the dialog cannot be closed during the operation";
    EXPECT_EQ(dialog->device_status->text(),
              QStringLiteral("장치 작업이 끝난 뒤 닫을 수 있습니다."));
    EXPECT_TRUE(dialog->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 30000));
    ASSERT_FALSE(prompts->boxes.empty());
    EXPECT_EQ(prompts->boxes.back().text,
              QStringLiteral("현재 PC 설정을 Corvid 장치로 내보냈습니다."));
    EXPECT_TRUE(dialog->device_save_button->isEnabled());
    EXPECT_TRUE(board->stored_config().has_value());

    // Import and clear ask first; No leaves the board alone, Yes runs the operation.
    board->set_reply_delay_ms(0);
    prompts->boxes.clear();
    prompts->answers = {false, true};
    QTest::mouseClick(dialog->device_reset_button, Qt::LeftButton);
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].kind, "question");
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("장치 초기화"));
    EXPECT_FALSE(w->device_operation_running());
    QTest::mouseClick(dialog->device_reset_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 30000));
    EXPECT_FALSE(board->stored_config().has_value());

    EXPECT_TRUE(dialog->close());
}

TEST_F(SettingsDeviceTest, ATerminationRequestReleasesTheBoard)
{
    ports->add(link().string(), CORVID_VID, CORVID_PID);
    start_board('R', ALL_TOKENS);
    auto w = open_window();
    tick_until(*w, true);
    board->clear_log();

    QTimer::singleShot(0, w.get(),
                       [&] { w->handle_termination_request(QStringLiteral("SIGTERM")); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    bool released = false;
    for (const auto& line : board->command_log()) {
        released = released || line.line == "RA";
    }
    EXPECT_TRUE(released) << "the board saw no release-all";
    EXPECT_TRUE(w->shutdown_completed());
}

} // namespace

#endif
