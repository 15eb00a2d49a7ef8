// The board link of the main window: the device timer and its scans, what happens when a board
// comes or goes, the title and status, and keeping the board's configuration store and the PC's
// macro file in step (the check on connection and the export, import and clear operations).

#include "device/device_config.h"
#include "device/serial_device.h"
#include "engine/foreground_profile_follower.h"
#include "engine/macro_controller.h"
#include "input/trace_log.h"
#include "ui/board_config_read.h"
#include "ui/main_window.h"
#include "ui/ui_theme.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace qs::ui {

namespace {

QString to_qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

QString operation_title(const QString& operation)
{
    if (operation == QLatin1String("save")) {
        return QStringLiteral("장치로 내보내기");
    }
    if (operation == QLatin1String("load")) {
        return QStringLiteral("장치에서 불러오기");
    }
    if (operation == QLatin1String("reset")) {
        return QStringLiteral("장치 초기화");
    }
    return QStringLiteral("장치 설정");
}

// The profile a configuration from the board starts on: the one active before when the board
// has it too, else the one the configuration names (its first profile).
std::string choose_active_profile(const model::AppData& data, const std::string& previous_id)
{
    const auto has = [&](const std::string& id) {
        return std::any_of(data.profiles.begin(), data.profiles.end(),
                           [&](const model::ProfileModel& p) { return p.id == id; });
    };
    if (!previous_id.empty() && has(previous_id)) {
        return previous_id;
    }
    if (has(data.active_profile_id)) {
        return data.active_profile_id;
    }
    return data.profiles.empty() ? std::string() : data.profiles.front().id;
}

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

const char* bool_text(bool value)
{
    return value ? "True" : "False";
}

} // namespace

// --- timer and scans -------------------------------------------------------------------------

void MainWindow::start_device_timer()
{
    device_timer_ = new QTimer(this);
    device_timer_->setInterval(DEVICE_TIMER_MS);
    connect(device_timer_, &QTimer::timeout, this, &MainWindow::auto_connect_tick);
    connect(this, &MainWindow::device_storage_read_finished, this,
            &MainWindow::handle_device_storage_read, Qt::QueuedConnection);
    connect(this, &MainWindow::device_probe_finished, this, &MainWindow::handle_device_probe,
            Qt::QueuedConnection);
    device_timer_->start();
    auto_connect_tick();
}

bool MainWindow::device_link_busy()
{
    if (storage_read_running_.load()) {
        return true;
    }
    std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
    return device_operation_running_;
}

void MainWindow::auto_connect_tick()
{
    // A storage exchange holds the link's lock for up to seconds; asking the link anything now
    // would freeze the window until it ends. The first tick after it catches up.
    // A probe still waiting on the link is left to finish; its result is this tick's.
    if (device_link_busy() || device_probe_running_.load()) {
        return;
    }
    // Answered without waiting: while an exchange holds the link, its last known state.
    if (!device_->is_connected()) {
        handle_device_link_down();
        return;
    }
    // The port check (a port listing), the names and a new board's release take the link's
    // lock, which a macro's sync exchange holds for up to seconds: they run on a worker, and
    // its result comes back to device_probe_finished.
    start_device_probe();
}

void MainWindow::handle_device_link_down()
{
    if (!connected_port_seen_.empty() || !connected_identity_seen_.empty() ||
        !device_storage_loaded_key_.empty()) {
        connected_port_seen_.clear();
        connected_identity_seen_.clear();
        invalidate_device_storage_cache();
    }
    device_link_ = DeviceLinkSnapshot{};
    refresh_device_title();
    // The scanning icon shows for the scan this tick started even when it has already ended.
    const bool scanning = start_auto_connect();
    set_device_status(QStringLiteral("장치없음"), false, scanning);
}

void MainWindow::start_device_probe()
{
    if (probe_thread_) {
        probe_thread_->wait(); // its result has been handled; the thread is ending or has ended
    }
    device_probe_running_ = true;
    device::SerialDevice* device = device_.get();
    const std::string seen_port = connected_port_seen_;
    const std::string seen_identity = connected_identity_seen_;
    probe_thread_.reset(QThread::create([this, device, seen_port, seen_identity] {
        QVariantMap result;
        bool connected = device->is_connected();
        if (connected && !device->connected_port_present()) {
            device->close();
            connected = false;
            result.insert(QStringLiteral("lost"), true);
        }
        result.insert(QStringLiteral("connected"), connected);
        if (connected) {
            const std::string port = device->port();
            const std::string identity = device->identity();
            result.insert(QStringLiteral("port"), to_qstring(port));
            result.insert(QStringLiteral("identity"), to_qstring(identity));
            result.insert(QStringLiteral("kind"), to_qstring(device->connected_device_type()));
            result.insert(QStringLiteral("storage"), device->uses_device_storage());
            result.insert(QStringLiteral("selective"), device->uses_selective_passthrough());
            if (port != seen_port || identity != seen_identity) {
                // Whatever the new board held from before is let go, before anything else
                // reaches it.
                result.insert(QStringLiteral("fresh"), true);
                result.insert(QStringLiteral("released"), device->release_all_and_settle());
            }
        }
        emit device_probe_finished(result);
    }));
    probe_thread_->setObjectName(QStringLiteral("device-probe"));
    probe_thread_->start();
}

void MainWindow::handle_device_probe(const QVariantMap& result)
{
    device_probe_running_ = false;
    if (quitting_) {
        return;
    }
    if (result.value(QStringLiteral("lost")).toBool()) {
        controller_->reset_simple_keyboard_input("device_disconnected", true);
        connected_port_seen_.clear();
        connected_identity_seen_.clear();
        invalidate_device_storage_cache();
        device_link_ = DeviceLinkSnapshot{};
        refresh_device_title();
        refresh_raw_keyboard_registration("device_disconnected");
        set_device_status(QStringLiteral("장치없음"), false, true);
        log(QStringLiteral("장치 연결 끊김"));
        start_auto_connect();
        return;
    }
    if (!result.value(QStringLiteral("connected")).toBool()) {
        handle_device_link_down();
        return;
    }
    device_link_.connected = true;
    device_link_.port = result.value(QStringLiteral("port")).toString().toStdString();
    device_link_.identity = result.value(QStringLiteral("identity")).toString().toStdString();
    device_link_.kind = result.value(QStringLiteral("kind")).toString().toStdString();
    device_link_.storage = result.value(QStringLiteral("storage")).toBool();
    device_link_.selective = result.value(QStringLiteral("selective")).toBool();
    const bool fresh = result.value(QStringLiteral("fresh")).toBool();
    refresh_device_title();
    if (fresh && (device_link_.port != connected_port_seen_ ||
                  device_link_.identity != connected_identity_seen_)) {
        connected_port_seen_ = device_link_.port;
        connected_identity_seen_ = device_link_.identity;
        handle_connected_device_changed(result.value(QStringLiteral("released")).toBool());
    }
    set_device_status(QStringLiteral("연결됨"), true);
}

bool MainWindow::start_auto_connect(bool force)
{
    if (device_scan_running_.load()) {
        return true;
    }
    if (!force && device_->is_connected()) {
        return false;
    }
    if (scan_thread_) {
        scan_thread_->wait(); // the last scan has cleared its flag; it is ending or has ended
    }
    device_scan_running_ = true;
    device::SerialDevice* device = device_.get();
    scan_thread_.reset(QThread::create([this, device] {
        device->auto_connect();
        device_scan_running_ = false;
        emit device_scan_finished();
    }));
    scan_thread_->setObjectName(QStringLiteral("device-scan"));
    scan_thread_->start();
    return true;
}

void MainWindow::invalidate_device_storage_cache()
{
    device_storage_loaded_key_.clear();
    std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
    last_device_config_key_.clear();
    last_device_config_fingerprint_.reset();
}

std::string MainWindow::current_device_storage_key()
{
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    return device_->port() + "|" + device_->identity();
}

std::string MainWindow::device_link_storage_key() const
{
    return device_link_.port + "|" + device_link_.identity;
}

nlohmann::ordered_json MainWindow::current_device_config_raw()
{
    active_profile();
    return device::device_config_content(
        model::MacroStore::app_data_to_raw(macros_, profiles_, stored_profile_id()));
}

bool MainWindow::device_operation_running()
{
    std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
    return device_operation_running_;
}

std::pair<std::string, std::optional<std::string>> MainWindow::known_device_config()
{
    std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
    return {last_device_config_key_, last_device_config_fingerprint_};
}

// --- a new connection ------------------------------------------------------------------------

void MainWindow::handle_connected_device_changed(bool released)
{
    const bool selective = device_link_.selective;
    if (selective) {
        suspend_os_profile_hotkey_layer();
        trace_->trace_profile_hotkey(
            "profile_hotkey_owner=selective_low_level_hook os_hotkeys=disabled");
    } else {
        resume_os_profile_hotkey_layer();
    }

    refresh_raw_keyboard_registration("device_connected");
    const bool storage = device_link_.storage;
    const std::string port = device_link_.port;
    trace_->trace_profile_hotkey(
        "device_connected port=" + port + " identity=" + device_link_.identity +
        " storage=" + bool_text(storage) + " selective=" + bool_text(selective) +
        " rloop=" + bool_text(device_->repeat_loop_supported()) +
        " neutralized=" + bool_text(released) + " raw_flags=0x" + hex4(raw_keyboard_flags()));
    log(QStringLiteral("장치 연결됨: ") + to_qstring(port));

    if (!storage) {
        controller_->refresh_simple_keyboard_input("pc_storage_device");
        std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
        last_device_config_key_.clear();
        last_device_config_fingerprint_.reset();
        return;
    }
    const std::string key = device_link_storage_key();
    if (key == device_storage_loaded_key_) {
        controller_->refresh_simple_keyboard_input("storage_device_already_loaded");
        return;
    }
    device_storage_loaded_key_ = key;

    // The read runs on a worker: a board that does not answer would otherwise hold the window
    // for the whole exchange time-out. The result comes back through a queued signal.
    if (storage_read_thread_) {
        storage_read_thread_->wait();
    }
    storage_read_running_ = true;
    device::SerialDevice* device = device_.get();
    storage_read_thread_.reset(QThread::create([this, device, key] {
        const BoardConfigRead read = read_board_config_for_import(*device);
        QVariantMap result;
        result.insert(QStringLiteral("key"), to_qstring(key));
        result.insert(QStringLiteral("found"), read.config.has_value());
        if (read.config) {
            result.insert(QStringLiteral("raw"), to_qstring(read.config->dump()));
        }
        result.insert(QStringLiteral("error"), to_qstring(read.error));
        // The read counts as running until its result is handled on the GUI thread, so no
        // storage operation starts in between and has its outcome overwritten by this one.
        emit device_storage_read_finished(result);
    }));
    storage_read_thread_->setObjectName(QStringLiteral("device-config-read"));
    storage_read_thread_->start();
}

void MainWindow::handle_device_storage_read(const QVariantMap& result)
{
    const std::string key = result.value(QStringLiteral("key")).toString().toStdString();
    const std::string error = result.value(QStringLiteral("error")).toString().toStdString();
    const bool found = result.value(QStringLiteral("found")).toBool();
    storage_read_running_ = false;
    // The board went away (or another came) while its store was read: the read is stale, and
    // the next connection reads again.
    if (quitting_ || key != device_storage_loaded_key_) {
        emit device_storage_sync_finished();
        return;
    }
    std::optional<nlohmann::ordered_json> stored;
    if (found) {
        stored = nlohmann::ordered_json::parse(
            result.value(QStringLiteral("raw")).toString().toStdString(), nullptr, false);
    }
    if (!stored || stored->is_discarded()) {
        {
            std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
            last_device_config_key_ = key;
            if (error.empty() && !found) {
                last_device_config_fingerprint_ = std::string();
            } else {
                last_device_config_fingerprint_.reset();
            }
        }
        if (!error.empty() || found) {
            log(QStringLiteral("장치 설정 읽기 실패: %1 / 현재 PC 설정을 사용")
                    .arg(to_qstring(error.empty() ? std::string("invalid JSON") : error)));
        } else {
            log(QStringLiteral("장치 저장소 비어있음: 현재 PC 설정을 유지"));
        }
        controller_->refresh_simple_keyboard_input("storage_device_empty");
        emit device_storage_sync_finished();
        return;
    }

    const std::string board_fingerprint = device::device_config_fingerprint(*stored);
    {
        std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
        last_device_config_key_ = key;
        last_device_config_fingerprint_ = board_fingerprint;
    }
    if (pc_config_available_) {
        if (device::device_config_fingerprint(current_device_config_raw()) == board_fingerprint) {
            log(QStringLiteral("PC와 장치 설정이 동일함: PC 설정을 유지"));
        } else {
            log(QStringLiteral("PC와 장치 설정이 다름: PC 설정을 우선 유지"));
        }
        controller_->refresh_simple_keyboard_input("storage_device_pc_priority");
    } else {
        restore_from_device_config(*stored, key.substr(0, key.find('|')));
    }
    emit device_storage_sync_finished();
}

void MainWindow::restore_from_device_config(const nlohmann::ordered_json& stored,
                                            const std::string& port)
{
    if (!stored.is_object() && !stored.is_array()) {
        log(QStringLiteral("장치 설정 읽기 실패: 장치 설정 형식이 올바르지 않습니다."));
        controller_->refresh_simple_keyboard_input("storage_device_config_error");
        return;
    }
    model::AppData data = model::MacroStore::raw_to_app_data(stored);
    for (const auto& warning : data.warnings) {
        log(QStringLiteral("장치 설정 경고: ") + to_qstring(warning));
    }
    const std::string previous = stored_profile_id();
    active_profile_id_ = choose_active_profile(data, previous);
    note_profile_chosen_by_hand();
    macros_ = std::move(data.macros);
    profiles_ = std::move(data.profiles);
    ensure_macro_ids();
    // The board's configuration becomes the PC's: a failed write stays pending for a retry.
    persist_app_data();
    selected_key_.reset();
    selected_macro_index_ = -1;
    refresh_all();
    controller_->refresh_simple_keyboard_input("storage_device_loaded");
    log(QStringLiteral("PC 설정이 없어 장치에서 자동 복원함 (%1)").arg(to_qstring(port)));
}

// --- title and status ------------------------------------------------------------------------

void MainWindow::refresh_device_title()
{
    const std::string kind = device_link_.connected ? device_link_.kind : std::string();
    QString title = QString::fromLatin1(APP_TITLE);
    if (kind == "R") {
        title += QStringLiteral(" - Corvid");
    } else if (kind == "A") {
        title += QStringLiteral(" - Wicket");
    }
    if (title != windowTitle()) {
        setWindowTitle(title);
    }
    device_title_text_ = title;
    connected_kind_code_ = QString::fromStdString(kind);
    connected_storage_ready_ = !kind.empty() && device_link_.storage;
    if (tray_icon != nullptr && tray_icon->toolTip() != title) {
        tray_icon->setToolTip(title);
    }
    refresh_settings_device_section();
}

void MainWindow::set_device_status(const QString& text, bool connected, bool scanning)
{
    if (status_label == nullptr || status_icon_label == nullptr) {
        return;
    }
    const QString colour =
        UITheme::color(connected ? QStringLiteral("success") : QStringLiteral("textSecondary"));
    const QString style =
        QStringLiteral("color: %1; font-size: 15px; font-weight: 800;").arg(colour);
    if (status_label->text() != text) {
        status_label->setText(text);
    }
    if (status_label->styleSheet() != style) {
        status_label->setStyleSheet(style);
    }
    const QString icon = connected
                             ? QStringLiteral("connected")
                             : (scanning ? QStringLiteral("refresh") : QStringLiteral("connected"));
    const bool active = connected || scanning;
    const QString icon_key = icon + (active ? QStringLiteral(":active") : QString());
    if (status_icon_label->property("statusIcon").toString() != icon_key) {
        const int size = UITheme::metric(QStringLiteral("iconSmall"));
        status_icon_label->setPixmap(ui_pixmap(icon, size, active));
        status_icon_label->setProperty("statusIcon", icon_key);
    }
}

// --- storage operations ------------------------------------------------------------------------

bool MainWindow::start_device_settings_operation(const QString& operation)
{
    if (operation != QLatin1String("save") && operation != QLatin1String("load") &&
        operation != QLatin1String("reset")) {
        return false;
    }
    if (connected_kind_code_ != QLatin1String("R") || !connected_storage_ready_) {
        prompts_->warning(this, QStringLiteral("장치 저장"),
                          QStringLiteral("저장 기능이 있는 Corvid 장치를 연결해 주세요."));
        return false;
    }
    const std::string key = device_link_storage_key();
    const nlohmann::ordered_json snapshot = current_device_config_raw();
    const std::string fingerprint = device::device_config_fingerprint(snapshot);
    const std::string active_id = active_profile_id_;
    {
        std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
        // The read of a newly connected board's store counts as a running operation.
        if (device_operation_running_ || storage_read_running_.load()) {
            prompts_->information(this, QStringLiteral("장치 작업"),
                                  QStringLiteral("이미 장치 작업을 처리하고 있습니다."));
            return false;
        }
        const bool known = last_device_config_key_ == key;
        if (operation == QLatin1String("save") && known &&
            last_device_config_fingerprint_ == fingerprint) {
            const QString message = QStringLiteral("장치에 이미 같은 설정이 저장되어 있습니다.");
            log(message);
            prompts_->information(this, operation_title(operation), message);
            return true;
        }
        if (operation == QLatin1String("reset") && known &&
            last_device_config_fingerprint_ == std::string()) {
            const QString message = QStringLiteral("장치 저장소가 이미 비어 있습니다.");
            log(message);
            prompts_->information(this, operation_title(operation), message);
            return true;
        }
        device_operation_running_ = true;
    }
    // A program coming to the front meanwhile switches once the operation is over.
    foreground_follower_->hold_back();

    std::unique_ptr<QThread> previous;
    {
        std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
        previous = std::move(device_operation_thread_);
    }
    if (previous) {
        previous->wait();
    }
    const std::string op = operation.toStdString();
    auto* thread = QThread::create([this, op, key, snapshot, fingerprint, active_id] {
        // Nothing may be held or typing while the store is exchanged: the exchange keeps the
        // link to itself for up to its time-out. The release waits for the link as well, so it
        // runs here rather than on the window's thread.
        controller_->stop_all_macros();
        controller_->echo().queue_keyboard_release_all_ignores();
        device_->release_all_and_settle();
        const QVariantMap result = run_device_operation(op, key, snapshot, fingerprint, active_id);
        emit device_operation_finished(result);
    });
    thread->setObjectName(QStringLiteral("device-config-") + operation);
    {
        std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
        device_operation_thread_.reset(thread);
    }
    log(operation_title(operation) + QStringLiteral(" 시작"));
    thread->start();
    refresh_settings_device_section();
    return true;
}

QVariantMap MainWindow::run_device_operation(const std::string& operation, const std::string& key,
                                             const nlohmann::ordered_json& snapshot,
                                             const std::string& snapshot_fingerprint,
                                             const std::string& previous_active_id)
{
    bool success = false;
    bool wrote = false;
    bool state_known = false;
    QString message;
    std::optional<std::string> new_fingerprint;
    std::optional<nlohmann::ordered_json> loaded_raw;

    // An import replaces the PC's data with what is read, so it takes the checked read.
    const BoardConfigRead read =
        operation == "load" ? read_board_config_for_import(*device_) : read_board_config(*device_);
    if (current_device_storage_key() != key || !device_->uses_device_storage()) {
        message = QStringLiteral("작업 중 장치 연결이 변경되었습니다.");
    } else if (!read.config && !read.error.empty()) {
        message = QStringLiteral("기존 장치 설정을 읽지 못했습니다: ") + to_qstring(read.error);
    } else {
        const std::string stored_fingerprint =
            read.config ? device::device_config_fingerprint(*read.config) : std::string();
        const auto failure_text = [this] {
            const std::string error = device_->last_error();
            return error.empty() ? QStringLiteral("응답 없음") : to_qstring(error);
        };
        if (operation == "load") {
            state_known = true;
            new_fingerprint = stored_fingerprint;
            if (!read.config) {
                message = QStringLiteral("장치 저장소가 비어 있어 불러올 설정이 없습니다.");
            } else if (!read.config->is_object() && !read.config->is_array()) {
                message = QStringLiteral("장치 설정을 PC 저장파일에 적용하지 못했습니다: "
                                         "장치 설정 형식이 올바르지 않습니다.");
            } else {
                model::AppData data = model::MacroStore::raw_to_app_data(*read.config);
                const std::string active = choose_active_profile(data, previous_active_id);
                nlohmann::ordered_json raw =
                    model::MacroStore::app_data_to_raw(data.macros, data.profiles, active);
                std::string error;
                if (!store_.backup_existing_data_file(&error)) {
                    message =
                        QStringLiteral("기존 PC 저장파일을 백업하지 못해 불러오기를 중단했습니다.");
                } else if (!model::MacroStore::write_json_atomic(options_.paths.data_file(), raw,
                                                                 &error)) {
                    message = QStringLiteral("장치 설정을 PC 저장파일에 적용하지 못했습니다: ") +
                              to_qstring(error);
                } else {
                    success = true;
                    loaded_raw = std::move(raw);
                    message = QStringLiteral("장치 설정을 불러와 PC 저장파일에 적용했습니다.");
                }
            }
        } else if (operation == "save" && stored_fingerprint == snapshot_fingerprint) {
            success = true;
            new_fingerprint = snapshot_fingerprint;
            message = QStringLiteral("장치에 이미 같은 설정이 저장되어 있습니다.");
        } else if (operation == "reset" && !read.config) {
            success = true;
            new_fingerprint = std::string();
            message = QStringLiteral("장치 저장소가 이미 비어 있습니다.");
        } else if (operation == "save") {
            wrote = true;
            if (device_->write_device_config(snapshot)) {
                success = true;
                new_fingerprint = snapshot_fingerprint;
                message = QStringLiteral("현재 PC 설정을 Corvid 장치로 내보냈습니다.");
            } else {
                message = QStringLiteral("장치 저장 실패: ") + failure_text();
            }
        } else {
            wrote = true;
            if (device_->clear_device_config()) {
                success = true;
                new_fingerprint = std::string();
                message =
                    QStringLiteral("Corvid 장치 저장소를 초기화했습니다. PC 설정은 유지됩니다.");
            } else {
                message = QStringLiteral("장치 초기화 실패: ") + failure_text();
            }
        }
    }

    const bool same_board = current_device_storage_key() == key;
    {
        std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
        if ((success || state_known) && same_board && new_fingerprint) {
            last_device_config_key_ = key;
            last_device_config_fingerprint_ = new_fingerprint;
        } else if (wrote && !success && last_device_config_key_ == key) {
            // A failed write may have left anything in the store.
            last_device_config_fingerprint_.reset();
        }
        device_operation_running_ = false;
    }
    foreground_follower_->release_hold();

    QVariantMap result;
    result.insert(QStringLiteral("operation"), to_qstring(operation));
    result.insert(QStringLiteral("success"), success);
    result.insert(QStringLiteral("message"), message);
    result.insert(QStringLiteral("wrote"), wrote);
    if (loaded_raw) {
        result.insert(QStringLiteral("raw"), to_qstring(loaded_raw->dump()));
    }
    return result;
}

void MainWindow::handle_device_operation_finished(const QVariantMap& result)
{
    const QString operation = result.value(QStringLiteral("operation")).toString();
    bool success = result.value(QStringLiteral("success")).toBool();
    QString message = result.value(QStringLiteral("message")).toString();
    if (success && operation == QLatin1String("load")) {
        // The macro file holds the import now; an older pending save must not overwrite it.
        pc_config_available_ = true;
        pending_pc_raw_.reset();
        last_pc_save_succeeded_ = true;
        save_would_lose_data_ = false;
        const auto raw = nlohmann::ordered_json::parse(
            result.value(QStringLiteral("raw")).toString().toStdString(), nullptr, false);
        std::tie(success, message) = apply_loaded_device_config(raw);
    }
    log(message);
    refresh_settings_device_section();
    if (windows_session_ending_ || quitting_) {
        return;
    }
    if (success) {
        prompts_->information(this, operation_title(operation), message);
    } else {
        prompts_->warning(this, operation_title(operation), message);
    }
}

std::pair<bool, QString> MainWindow::apply_loaded_device_config(const nlohmann::ordered_json& raw)
{
    if (raw.is_discarded() || (!raw.is_object() && !raw.is_array())) {
        return {false, QStringLiteral("장치 설정 형식이 올바르지 않습니다.")};
    }
    model::AppData data = model::MacroStore::raw_to_app_data(raw);
    if (data.profiles.empty() && !data.warnings.empty()) {
        return {false, QStringLiteral("장치 설정을 해석하지 못했습니다: ") +
                           to_qstring(data.warnings.front())};
    }
    const auto linked_apps = [](const std::vector<model::ProfileModel>& profiles) {
        std::size_t n = 0;
        for (const auto& profile : profiles) {
            n += profile.apps.size();
        }
        return n;
    };
    // A board written by an older program holds no program links: the import takes its
    // configuration as it is, and the confirmation says what that cost.
    const bool apps_cleared = linked_apps(profiles_) > 0 && linked_apps(data.profiles) == 0;
    macros_ = std::move(data.macros);
    profiles_ = std::move(data.profiles);
    active_profile_id_ = std::move(data.active_profile_id);
    note_profile_chosen_by_hand();
    ensure_macro_ids();
    selected_key_.reset();
    selected_macro_index_ = -1;
    refresh_all();
    controller_->refresh_simple_keyboard_input("manual_device_import");
    QString message = QStringLiteral("장치 설정을 불러와 현재 앱과 PC 저장파일에 적용했습니다.");
    if (apps_cleared) {
        message += QStringLiteral("\n장치의 설정에는 앱 연결이 없어 프로필의 앱 연결이 모두 "
                                  "지워졌습니다.");
    }
    return {true, message};
}

void MainWindow::finish_manual_device_operation_before_exit()
{
    QThread* thread = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(device_state_lock_);
        thread = device_operation_thread_.get();
    }
    if (thread != nullptr && !thread->wait(QDeadlineTimer(DEVICE_OPERATION_EXIT_WAIT_MS))) {
        log(QStringLiteral("장치 작업이 끝나지 않아 기다리지 않고 종료함"));
    }
}

// --- Raw Input on board changes ------------------------------------------------------------------

bool MainWindow::refresh_raw_keyboard_registration(const std::string& reason)
{
    // A board that came or went may have left a registration of another mode (a Win capture, a
    // text field's unblocking) behind; the one for the state now is made again.
    try {
        return controller_->refresh_raw_keyboard_registration(reason);
    } catch (const std::exception& e) {
        trace_line("raw_register refresh_error reason=" + reason + " error=" + e.what());
        return false;
    }
}

unsigned MainWindow::raw_keyboard_flags() const
{
    return controller_->raw_keyboard_input().raw_keyboard_flags();
}

} // namespace qs::ui
