// The window and a board over a real pseudo-terminal: finding it, showing it, reading its store
// on connection, and the export, import and clear operations. The device timer is stopped; each
// test steps the ticks itself and waits for what a tick started. Real time runs on the link
// (the identify handshake alone takes a second), so waits have wide margins.

#ifdef QS_HAVE_BOARD_EMULATOR

#include "board_emulator/board_emulator.h"
#include "device/device_config.h"
#include "device/serial_device.h"
#include "engine/macro_controller.h"
#include "input/raw_keyboard_input.h"
#include "model/macro_store.h"
#include "platform/process_info.h"
#include "platform/sim/sim_desktop.h"
#include "ui/main_window.h"
#include "ui/ui_test_support.h"
#include "ui/ui_theme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using qs::ui::MainWindow;
using namespace qs::ui::testing;
using nlohmann::ordered_json;

// The ports of a system where boards come and go: a listed path counts only while it exists.
class PluggablePorts final : public qs::device::PortEnumerator {
public:
    void add(const std::string& path, std::optional<std::uint16_t> vid = {},
             std::optional<std::uint16_t> pid = {})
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

bool wait_until(const std::function<bool()>& done, int timeout_ms = 15000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A configuration as the program writes it (every record with all its fields), which is what a
// board holds after an export.
ordered_json as_written(const ordered_json& raw)
{
    auto data = qs::model::MacroStore::raw_to_app_data(raw);
    return qs::model::MacroStore::app_data_to_raw(data.macros, data.profiles,
                                                  data.active_profile_id);
}

// The PC's library: two profiles, two macros.
ordered_json pc_library()
{
    return ordered_json::parse(R"({
  "version": 2,
  "active_profile_id": "p2",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {"a": "m1"}},
    {"id": "p2", "name": "게임", "mappings": {"f": "m2"}}
  ],
  "macros": [
    {"name": "인사", "id": "m1"},
    {"name": "두번째", "id": "m2"}
  ]
})");
}

// What another PC stored on the board: other macros, and profiles "b1" and "p2".
ordered_json board_library()
{
    return qs::device::device_config_content(as_written(ordered_json::parse(R"({
  "version": 2,
  "profiles": [
    {"id": "b1", "name": "보드", "mappings": {"z": "bm1"}},
    {"id": "p2", "name": "게임", "mappings": {}}
  ],
  "macros": [
    {"name": "보드 매크로", "id": "bm1"}
  ]
})")));
}

class DeviceSyncTest : public ::testing::Test {
protected:
    // Starts (or restarts) the board on the same link; `stored` is put in its store first.
    void start_board(std::optional<ordered_json> stored = std::nullopt,
                     qs::emu::EmulatorOptions options = {})
    {
        if (stored) {
            const auto payload = qs::device::encode_config_payload(*stored);
            ASSERT_TRUE(payload);
            TempApp::write(store_file(), *payload);
        }
        options.link_path = link().string();
        options.store_file = store_file();
        board = std::make_unique<qs::emu::BoardEmulator>(options);
        ASSERT_TRUE(board->start()) << board->last_error();
    }
    std::filesystem::path link() const { return app.root / "board"; }
    std::filesystem::path store_file() const { return app.root / "board-store.txt"; }

    std::unique_ptr<MainWindow> open_window(std::optional<ordered_json> pc_file = pc_library())
    {
        if (pc_file) {
            app.write_macro_file(pc_file->dump(2));
        }
        auto options = app.options(prompts);
        options.port_enumerator = ports;
        auto w = std::make_unique<MainWindow>(options);
        // The test steps the ticks; the constructor's own first tick has started a scan.
        w->device_timer()->stop();
        return w;
    }

    // One tick, as the timer would run it, and the look at the link it started (on a worker)
    // handled.
    static void tick(MainWindow& w)
    {
        w.auto_connect_tick();
        ASSERT_TRUE(wait_until([&] { return !w.device_probe_running(); }));
    }

    // Lets the running scan end, then ticks once, as the timer would next.
    void tick_after_scan(MainWindow& w)
    {
        ASSERT_TRUE(wait_until([&] { return !w.device_scan_running(); }));
        tick(w);
    }

    // Scan, connect and let the connection's store read be handled.
    void connect_window(MainWindow& w)
    {
        QSignalSpy synced(&w, &MainWindow::device_storage_sync_finished);
        tick(w); // starts a scan unless the constructor's still runs
        tick_after_scan(w);
        ASSERT_EQ(w.status_label->text(), QStringLiteral("연결됨"));
        if (w.device().uses_device_storage()) {
            ASSERT_TRUE(wait_until([&] { return synced.count() > 0; }));
        }
    }

    // Runs one storage operation to its end; the box it showed.
    RecordingPrompts::Box run_operation(MainWindow& w, const QString& operation)
    {
        QSignalSpy finished(&w, &MainWindow::device_operation_finished);
        prompts->boxes.clear();
        EXPECT_TRUE(w.start_device_settings_operation(operation));
        EXPECT_TRUE(wait_until([&] { return !prompts->boxes.empty(); }));
        EXPECT_EQ(finished.count(), 1);
        return prompts->boxes.empty() ? RecordingPrompts::Box{} : prompts->boxes.back();
    }

    QString log_text(MainWindow& w) { return w.log_edit->toPlainText(); }

    std::vector<std::string> board_lines() const
    {
        std::vector<std::string> lines;
        for (const auto& l : board->command_log()) {
            lines.push_back(l.line);
        }
        return lines;
    }
    bool board_got(const std::string& prefix) const
    {
        for (const auto& l : board->command_log()) {
            if (l.line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    TempApp app;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    std::shared_ptr<PluggablePorts> ports = std::make_shared<PluggablePorts>();
    std::unique_ptr<qs::emu::BoardEmulator> board;

    void SetUp() override { ports->add(link().string()); }
};

TEST_F(DeviceSyncTest, PlugInWhileAPcFileExistsSaysWhetherTheyMatchAndChangesNothing)
{
    ordered_json same = as_written(pc_library());
    same["active_profile_id"] = "p1"; // which profile is active is the PC's own matter
    const struct {
        const char* name;
        ordered_json stored;
        QString line;
    } cases[] = {
        {"same", same, QStringLiteral("PC와 장치 설정이 동일함: PC 설정을 유지")},
        {"different", board_library(),
         QStringLiteral("PC와 장치 설정이 다름: PC 설정을 우선 유지")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_board(c.stored);
        auto w = open_window();
        const std::string file_before = TempApp::read(app.paths.data_file());
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillstream"));
        connect_window(*w);

        EXPECT_TRUE(log_text(*w).contains(c.line)) << log_text(*w).toStdString();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillstream - Corvid"));
        EXPECT_EQ(w->tray_tooltip_text(), QStringLiteral("Quillstream - Corvid"));
        EXPECT_TRUE(w->status_label->styleSheet().contains(
            qs::ui::UITheme::color(QStringLiteral("success"))));
        EXPECT_EQ(w->status_icon_label->property("statusIcon").toString(),
                  QStringLiteral("connected:active"));
        EXPECT_EQ(TempApp::read(app.paths.data_file()), file_before);
        ASSERT_EQ(w->macros().size(), 2u);
        EXPECT_EQ(w->macros()[0].name, "인사");
        EXPECT_EQ(w->active_profile_id(), "p2");
        EXPECT_TRUE(prompts->boxes.empty());
        EXPECT_FALSE(board_got("SETCFG")) << "the board's store is left alone";
        const auto known = w->known_device_config();
        EXPECT_EQ(known.first, w->current_device_storage_key());
        EXPECT_EQ(known.second, qs::device::device_config_fingerprint(c.stored));
        w.reset();
        board.reset();
    }
}

TEST_F(DeviceSyncTest, FirstStartWithoutAPcFileRestoresTheBoardsConfiguration)
{
    // Without a file the window starts on the default profile "default"; the board's profile of
    // that id is kept active, else the board's first profile is.
    ordered_json with_default = board_library();
    with_default["profiles"].push_back(
        ordered_json::parse(R"({"id": "default", "name": "기본값", "mappings": {}})"));
    with_default = qs::device::device_config_content(as_written(with_default));
    const struct {
        const char* name;
        ordered_json stored;
        std::string active;
    } cases[] = {{"previous profile kept", with_default, "default"},
                 {"board's first profile", board_library(), "b1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(app.paths.data_file());
        start_board(c.stored);
        auto w = open_window(std::nullopt);
        ASSERT_FALSE(w->pc_config_available());
        connect_window(*w);

        EXPECT_TRUE(log_text(*w).contains(QStringLiteral("PC 설정이 없어 장치에서 자동 복원함 (%1)")
                                              .arg(QString::fromStdString(link().string()))));
        ASSERT_EQ(w->macros().size(), 1u);
        EXPECT_EQ(w->macros()[0].name, "보드 매크로");
        EXPECT_EQ(w->active_profile_id(), c.active);
        EXPECT_TRUE(w->pc_config_available());
        const auto file = ordered_json::parse(TempApp::read(app.paths.data_file()));
        EXPECT_EQ(file["active_profile_id"], c.active);
        EXPECT_EQ(file["macros"][0]["name"], "보드 매크로");
        EXPECT_EQ(qs::device::device_config_fingerprint(file),
                  qs::device::device_config_fingerprint(c.stored));
        EXPECT_FALSE(board_got("SETCFG"));
        w.reset();
        board.reset();
    }
}

TEST_F(DeviceSyncTest, ASecondExportOfTheSameConfigurationDoesNotContactTheBoard)
{
    start_board();
    auto w = open_window();
    connect_window(*w);
    board->clear_log();

    auto box = run_operation(*w, QStringLiteral("save"));
    EXPECT_EQ(box.kind, "information");
    EXPECT_EQ(box.title, QStringLiteral("장치로 내보내기"));
    EXPECT_EQ(box.text, QStringLiteral("현재 PC 설정을 Corvid 장치로 내보냈습니다."));
    ASSERT_TRUE(board->stored_config());
    const auto stored = qs::device::decode_config_payload(*board->stored_config());
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->contains("active_profile_id"));
    EXPECT_EQ(qs::device::device_config_fingerprint(*stored),
              qs::device::device_config_fingerprint(as_written(pc_library())));
    EXPECT_TRUE(board_got("SETCFG|"));

    board->clear_log();
    prompts->boxes.clear();
    QSignalSpy finished(w.get(), &MainWindow::device_operation_finished);
    EXPECT_TRUE(w->start_device_settings_operation(QStringLiteral("save")));
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].kind, "information");
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("장치로 내보내기"));
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("장치에 이미 같은 설정이 저장되어 있습니다."));
    QTest::qWait(300);
    EXPECT_EQ(finished.count(), 0) << "no worker ran";
    EXPECT_TRUE(board_lines().empty()) << board_lines().front();

    // A change makes the next export go to the board again.
    w->add_macro();
    w->save_inline_macro_editor();
    box = run_operation(*w, QStringLiteral("save"));
    EXPECT_EQ(box.text, QStringLiteral("현재 PC 설정을 Corvid 장치로 내보냈습니다."));
}

TEST_F(DeviceSyncTest, ClearingAnEmptyBoardDoesNotContactItAndClearingWorks)
{
    // Found empty at connection: the box comes at once.
    start_board();
    auto w = open_window();
    connect_window(*w);
    EXPECT_TRUE(log_text(*w).contains(QStringLiteral("장치 저장소 비어있음: 현재 PC 설정을 유지")));
    board->clear_log();
    prompts->boxes.clear();
    EXPECT_TRUE(w->start_device_settings_operation(QStringLiteral("reset")));
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("장치 초기화"));
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("장치 저장소가 이미 비어 있습니다."));
    QTest::qWait(300);
    EXPECT_TRUE(board_lines().empty()) << board_lines().front();
    w.reset();

    // A board with a store is cleared; the PC file stays as it was.
    start_board(board_library());
    w = open_window();
    connect_window(*w);
    const std::string file_before = TempApp::read(app.paths.data_file());
    const auto box = run_operation(*w, QStringLiteral("reset"));
    EXPECT_EQ(box.kind, "information");
    EXPECT_EQ(box.text,
              QStringLiteral("Corvid 장치 저장소를 초기화했습니다. PC 설정은 유지됩니다."));
    EXPECT_FALSE(board->stored_config());
    EXPECT_EQ(TempApp::read(app.paths.data_file()), file_before);
    board->clear_log();
    prompts->boxes.clear();
    EXPECT_TRUE(w->start_device_settings_operation(QStringLiteral("reset")));
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("장치 저장소가 이미 비어 있습니다."));
    QTest::qWait(300);
    EXPECT_TRUE(board_lines().empty());
}

TEST_F(DeviceSyncTest, ImportBacksUpThePcFileAndTakesTheBoardsConfiguration)
{
    start_board(board_library());
    auto w = open_window();
    connect_window(*w);
    const std::string file_before = TempApp::read(app.paths.data_file());
    const auto box = run_operation(*w, QStringLiteral("load"));
    EXPECT_EQ(box.kind, "information");
    EXPECT_EQ(box.title, QStringLiteral("장치에서 불러오기"));
    EXPECT_EQ(box.text, QStringLiteral("장치 설정을 불러와 현재 앱과 PC 저장파일에 적용했습니다."));
    EXPECT_EQ(TempApp::read(app.paths.data_backup_file()), file_before);
    const auto file = ordered_json::parse(TempApp::read(app.paths.data_file()));
    EXPECT_EQ(file["macros"][0]["name"], "보드 매크로");
    EXPECT_EQ(file["active_profile_id"], "p2") << "the active profile exists on the board too";
    ASSERT_EQ(w->macros().size(), 1u);
    EXPECT_EQ(w->active_profile_id(), "p2");
    EXPECT_EQ(w->macro_list->count(), 1);
    // The board's state is known now: exporting what was imported needs no transfer.
    board->clear_log();
    prompts->boxes.clear();
    EXPECT_TRUE(w->start_device_settings_operation(QStringLiteral("save")));
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("장치에 이미 같은 설정이 저장되어 있습니다."));

    // Importing from an empty board is refused and leaves the file alone.
    ASSERT_EQ(run_operation(*w, QStringLiteral("reset")).kind, "information");
    const std::string file_now = TempApp::read(app.paths.data_file());
    const auto refused = run_operation(*w, QStringLiteral("load"));
    EXPECT_EQ(refused.kind, "warning");
    EXPECT_EQ(refused.text, QStringLiteral("장치 저장소가 비어 있어 불러올 설정이 없습니다."));
    EXPECT_EQ(TempApp::read(app.paths.data_file()), file_now);
}

TEST_F(DeviceSyncTest, UnplugDuringAnExportEndsWithAFailureAndTheNextTickShowsNoDevice)
{
    start_board();
    auto w = open_window();
    connect_window(*w);
    const std::string file_before = TempApp::read(app.paths.data_file());
    // The board goes quiet as the write's last line arrives (before it could answer), and the
    // cable is pulled while the program waits for the answer.
    board->set_line_observer([&](const qs::emu::LoggedLine& line) {
        if (line.line == "CFGEND") {
            board->set_silent(true);
        }
    });
    std::thread puller([&] {
        if (board->wait_for_line("CFGEND", 10.0)) {
            board->unplug();
        }
    });
    const auto box = run_operation(*w, QStringLiteral("save"));
    puller.join();
    EXPECT_EQ(box.kind, "warning");
    EXPECT_EQ(box.title, QStringLiteral("장치로 내보내기"));
    EXPECT_TRUE(box.text == QStringLiteral("작업 중 장치 연결이 변경되었습니다.") ||
                box.text.startsWith(QStringLiteral("장치 저장 실패: ")))
        << box.text.toStdString();
    EXPECT_EQ(TempApp::read(app.paths.data_file()), file_before);
    EXPECT_TRUE(log_text(*w).contains(box.text));

    tick(*w);
    EXPECT_EQ(w->status_label->text(), QStringLiteral("장치없음"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillstream"));
    EXPECT_TRUE(w->status_label->styleSheet().contains(
        qs::ui::UITheme::color(QStringLiteral("textSecondary"))));
    EXPECT_EQ(w->status_icon_label->property("statusIcon").toString(),
              QStringLiteral("refresh:active"));
    EXPECT_EQ(w->known_device_config().second, std::nullopt);
}

TEST_F(DeviceSyncTest, StorageOperationsNeedACorvidWithStorage)
{
    const struct {
        const char* name;
        std::string tokens;
        bool wicket_usb_ids;
        QString title;
    } cases[] = {
        {"Wicket by its USB ids", "SYNC SYNCID STORE", true,
         QStringLiteral("Quillstream - Wicket")},
        {"board without storage", "SYNC SYNCID", false, QStringLiteral("Quillstream - Wicket")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ports = std::make_shared<PluggablePorts>();
        if (c.wicket_usb_ids) {
            ports->add(link().string(), 0x2341, 0x8036);
        } else {
            ports->add(link().string());
        }
        qs::emu::EmulatorOptions options;
        options.kind = 'A';
        options.feature_tokens = c.tokens;
        start_board(board_library(), options);
        auto w = open_window();
        connect_window(*w);
        EXPECT_EQ(w->windowTitle(), c.title);
        board->clear_log();
        for (const char* operation : {"save", "load", "reset"}) {
            prompts->boxes.clear();
            EXPECT_FALSE(w->start_device_settings_operation(QString::fromLatin1(operation)));
            ASSERT_EQ(prompts->boxes.size(), 1u);
            EXPECT_EQ(prompts->boxes[0].kind, "warning");
            EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("장치 저장"));
            EXPECT_EQ(prompts->boxes[0].text,
                      QStringLiteral("저장 기능이 있는 Corvid 장치를 연결해 주세요."));
        }
        EXPECT_FALSE(w->start_device_settings_operation(QStringLiteral("format")));
        QTest::qWait(200);
        EXPECT_TRUE(board_lines().empty()) << board_lines().front();
        EXPECT_TRUE(board->stored_config());
        w.reset();
        board.reset();
    }
}

TEST_F(DeviceSyncTest, ReplugReadsTheStoreAgainAndReleasesEverything)
{
    start_board(board_library());
    auto w = open_window();
    connect_window(*w);
    EXPECT_TRUE(board_got("GETCFG"));
    EXPECT_EQ(log_text(*w).count(QStringLiteral("PC와 장치 설정이 다름")), 1);

    board->unplug();
    tick(*w);
    EXPECT_EQ(w->status_label->text(), QStringLiteral("장치없음"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillstream"));
    // Ticks while nothing is plugged in keep scanning and find nothing.
    tick_after_scan(*w);
    EXPECT_EQ(w->status_label->text(), QStringLiteral("장치없음"));

    ASSERT_TRUE(board->start());
    connect_window(*w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillstream - Corvid"));
    EXPECT_TRUE(board_got("GETCFG")) << "the same board's store is read again";
    EXPECT_EQ(log_text(*w).count(QStringLiteral("PC와 장치 설정이 다름")), 2);
    // The first thing a new connection sends is the release of everything.
    const auto lines = board_lines();
    const auto identify = std::find(lines.begin(), lines.end(), "IDENTIFY");
    ASSERT_NE(identify, lines.end());
    ASSERT_NE(identify + 1, lines.end());
    EXPECT_EQ(*(identify + 1), "RA");

    // Another tick on the same connection does nothing new.
    board->clear_log();
    tick(*w);
    QTest::qWait(200);
    EXPECT_TRUE(board_lines().empty()) << board_lines().front();

    // Each connection is traced once with what the board can do.
    const auto trace_dir = app.paths.app_log_dir();
    w.reset(); // the trace is written out when the window goes
    std::string trace;
    for (const auto& entry : std::filesystem::directory_iterator(trace_dir)) {
        trace += TempApp::read(entry.path());
    }
    const std::string expected = "device_connected port=" + link().string() +
                                 " identity=" + board->identity_line() +
                                 " storage=True selective=True rloop=True neutralized=True"
                                 " raw_flags=0x0000";
    std::size_t count = 0;
    for (auto at = trace.find(expected); at != std::string::npos;
         at = trace.find(expected, at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u) << trace;
    EXPECT_NE(trace.find("profile_hotkey_owner=selective_low_level_hook os_hotkeys=disabled"),
              std::string::npos);
}

// A board that comes or goes re-registers Raw Input in the mode the window needs now: a Win
// capture's blocking registration, left over from before, does not outlive the change.
TEST_F(DeviceSyncTest, EveryBoardChangeRegistersRawInputAgain)
{
    namespace pf = qs::platform;
    pf::sim::SimDesktop desk;
    pf::sim::SimDesktopInstallation installation{desk};
    start_board();
    auto w = open_window();
    pf::sim::WindowSpec own;
    own.pid = pf::current_process_id();
    ASSERT_TRUE(w->controller().register_raw_keyboard_input(desk.add_window(own)));
    auto& raw = w->controller().raw_keyboard_input();

    ASSERT_TRUE(raw.set_raw_keyboard_registration(qs::input::raw_keyboard_block_flags, "test"));
    connect_window(*w);
    EXPECT_EQ(raw.raw_keyboard_flags(), qs::input::raw_keyboard_monitor_flags);

    ASSERT_TRUE(raw.set_raw_keyboard_registration(qs::input::raw_keyboard_block_flags, "test"));
    board->unplug();
    tick(*w);
    EXPECT_EQ(w->status_label->text(), QStringLiteral("장치없음"));
    EXPECT_EQ(raw.raw_keyboard_flags(), qs::input::raw_keyboard_monitor_flags);

    // The connection's trace line names the registration in force.
    const auto trace_dir = app.paths.app_log_dir();
    w.reset();
    std::string trace;
    for (const auto& entry : std::filesystem::directory_iterator(trace_dir)) {
        trace += TempApp::read(entry.path());
    }
    EXPECT_NE(trace.find("neutralized=True raw_flags=0x0300"), std::string::npos) << trace;
}

TEST_F(DeviceSyncTest, AFailedPcSaveWarnsOnceKeepsTheDataAndWritesItAtTheNextChance)
{
    // A folder stands where the macro file belongs: every write of the file fails (a read-only
    // folder would not stop the root user these tests may run as).
    std::filesystem::remove(app.paths.data_file());
    std::filesystem::create_directories(app.paths.data_file());
    auto w = open_window(std::nullopt);
    prompts->boxes.clear();
    w->add_macro();
    w->save_inline_macro_editor();
    w->add_macro();
    w->save_inline_macro_editor();
    EXPECT_EQ(w->macros().size(), 2u);
    EXPECT_TRUE(w->pc_save_pending());
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].title, QStringLiteral("PC 저장 실패"));

    // The next save writes everything that was kept.
    std::filesystem::remove(app.paths.data_file());
    w->on_profile_changed(0); // same profile: nothing to save yet
    EXPECT_TRUE(w->pc_save_pending());
    w->save_profile_selection();
    EXPECT_FALSE(w->pc_save_pending());
    EXPECT_EQ(ordered_json::parse(TempApp::read(app.paths.data_file()))["macros"].size(), 2u);
    EXPECT_EQ(prompts->boxes.size(), 1u);

    // Failing again warns again (the user was told of the success in between), and closing the
    // window writes what is pending.
    std::filesystem::remove(app.paths.data_file());
    std::filesystem::create_directories(app.paths.data_file());
    w->add_macro();
    w->save_inline_macro_editor();
    EXPECT_EQ(prompts->boxes.size(), 2u);
    std::filesystem::remove(app.paths.data_file());
    w.reset();
    EXPECT_EQ(ordered_json::parse(TempApp::read(app.paths.data_file()))["macros"].size(), 3u);
}

TEST_F(DeviceSyncTest, AnExitWaitsForARunningOperation)
{
    start_board();
    auto w = open_window();
    connect_window(*w);
    board->set_reply_delay_ms(400);
    prompts->boxes.clear();
    ASSERT_TRUE(w->start_device_settings_operation(QStringLiteral("save")));
    EXPECT_TRUE(w->device_operation_running());
    // A second operation while one runs is refused.
    EXPECT_FALSE(w->start_device_settings_operation(QStringLiteral("reset")));
    ASSERT_EQ(prompts->boxes.size(), 1u);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("이미 장치 작업을 처리하고 있습니다."));
    // Ticks while it runs leave the link alone.
    tick(*w);
    EXPECT_EQ(w->status_label->text(), QStringLiteral("연결됨"));
    w->finish_manual_device_operation_before_exit();
    EXPECT_FALSE(w->device_operation_running());
    EXPECT_TRUE(board->stored_config()) << "the export finished before the exit went on";
}

} // namespace

#endif // QS_HAVE_BOARD_EMULATOR
