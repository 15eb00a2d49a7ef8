#pragma once

#include "model/app_paths.h"
#include "model/app_settings.h"
#include "model/macro_model.h"
#include "model/macro_store.h"
#include "model/profile_model.h"
#include "model/startup_task.h"
#include "platform/window_messages.h"
#include "ui/inline_macro_editor.h"
#include "ui/update_steps.h"
#include "ui/user_prompts.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QFrame;
class QMenu;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QThread;
class QTimer;
class QVBoxLayout;

namespace qs::device {
class PortEnumerator;
class SerialDevice;
} // namespace qs::device
namespace qs::engine {
class MacroController;
class ForegroundProfileFollower;
} // namespace qs::engine
namespace qs::input {
class TraceLog;
}
namespace qs::model {
class StartupSettingApplier;
}
namespace qs::platform {
class Clock;
}

namespace qs::ui {

class AppNativeEventFilter;
class SettingsDialog;
class KeyboardMapWidget;
class MacroListWidget;
class ReorderableProfileComboBox;

inline constexpr const char* APP_TITLE = "Quillstream";

// What the window is built from. Tests hand in a temporary folder, a port list that finds
// nothing, an editor of their own and prompts that answer without a modal loop.
struct MainWindowOptions {
    model::AppPaths paths;
    // Ports the device link scans; the system's (with QUILLSTREAM_EXTRA_PORTS) when not given.
    std::shared_ptr<device::PortEnumerator> port_enumerator;
    // The inline editor; the painted macro editor canvas when not given.
    InlineMacroEditorFactory editor_factory;
    // Message boxes; the standard ones when not given.
    std::shared_ptr<UserPrompts> prompts;
    // Whether to start the global hooks; by default only where the system has a native backend.
    std::optional<bool> global_hooks;
    // Whether the desktop shows tray icons now; QSystemTrayIcon's answer when not given.
    std::function<bool()> system_tray_available;
    // Registers (true) or unregisters (false) the autostart task, on a background thread;
    // schtasks (or its stand-in off Windows) when not given.
    std::function<model::StartupTaskResult(bool enabled)> startup_task_change;
    // The program was started with "--tray" (by the autostart task): the task is left alone.
    bool started_in_tray = false;
    // The engine's clock, which also times the profile hotkey debounce; the steady clock when
    // not given.
    const platform::Clock* clock = nullptr;
    // The self-update's network and replacer steps (update/), run on worker threads; the real
    // ones, configured from data/advanced.json and the environment, when not given.
    UpdateSteps update_steps;
};

// The application's only top-level window: it owns the board link, the macro engine and the
// macro library, builds the left column and the stage, and hosts the inline macro editor.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int DEFAULT_WIDTH = 1360;
    static constexpr int DEFAULT_HEIGHT = 868;
    static constexpr int MINIMUM_WIDTH = 1220;
    static constexpr int MINIMUM_HEIGHT = 720;
    // Lines the hidden log keeps; older lines are dropped first.
    static constexpr int LOG_MAX_LINES = 2000;
    static constexpr int SETTINGS_BUTTON_RIGHT_GAP = 24;
    static constexpr int SETTINGS_BUTTON_TOP = 22;
    static constexpr int DEVICE_TIMER_MS = 1200;
    static constexpr int UPDATE_CHECK_DELAY_MS = 2500;
    static constexpr int DEVICE_OPERATION_EXIT_WAIT_MS = 6000;
    static constexpr int TRAY_RETRY_MS = 2000;
    // The private window message of the show-existing request (WM_APP + 77).
    static constexpr unsigned WINDOWS_SHOW_EXISTING_MESSAGE = 32845;

    explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- the library (state owned here; the profiles, device and editor code share it) -------
    const std::vector<model::MacroModel>& macros() const { return macros_; }
    const std::vector<model::ProfileModel>& profiles() const { return profiles_; }
    const std::string& active_profile_id() const { return active_profile_id_; }
    const std::optional<std::string>& selected_key() const { return selected_key_; }
    int selected_macro_index() const { return selected_macro_index_; }
    bool pc_config_available() const { return pc_config_available_; }
    const model::AppSettings& app_settings() const { return app_settings_; }
    engine::MacroController& controller() { return *controller_; }
    device::SerialDevice& device() { return *device_; }
    InlineMacroEditor* current_editor_canvas() const { return current_editor_canvas_; }
    std::optional<int> editing_macro_index() const { return editing_macro_index_; }

    // --- widgets ------------------------------------------------------------------------------
    QPushButton* home_btn = nullptr;
    QLabel* status_icon_label = nullptr;
    QLabel* status_label = nullptr;
    ReorderableProfileComboBox* profile_combo = nullptr;
    QPushButton* profile_menu_btn = nullptr;
    QLabel* macro_count_label = nullptr;
    QPushButton* add_macro_btn = nullptr;
    QLineEdit* macro_search = nullptr;
    MacroListWidget* macro_list = nullptr;
    QStackedWidget* stage_stack = nullptr;
    QWidget* keyboard_page = nullptr;
    KeyboardMapWidget* keyboard_map = nullptr;
    QWidget* editor_page = nullptr;
    QVBoxLayout* editor_layout = nullptr;
    QPushButton* settings_button = nullptr;
    QPlainTextEdit* log_edit = nullptr;
    // The notification-area icon and its menu; absent until a tray exists.
    QSystemTrayIcon* tray_icon = nullptr;
    QMenu* tray_menu = nullptr;
    // The open settings dialog, or nothing.
    QPointer<SettingsDialog> settings_dialog;

    // --- layout and style ---------------------------------------------------------------------
    void build_ui();
    static QString main_window_style_sheet();
    QWidget* section_header(const QString& icon_name, const QString& title, bool active = false);
    QFrame* section_separator();
    void set_button_icon(QPushButton* button, const QString& icon_name, bool active = false,
                         int size = 0);
    void apply_purple_window_palette();
    void apply_purple_title_bar();

    // --- library helpers ----------------------------------------------------------------------
    void ensure_macro_ids();
    model::ProfileModel& active_profile();
    const model::MacroModel* macro_by_id(const std::string& id) const;
    std::string mapped_key_for_macro(const std::string& id);
    std::vector<model::MacroModel> active_profile_macros();
    static QString _macro_type_label(const QString& macro_type);

    // --- PC saves -----------------------------------------------------------------------------
    bool persist_pc_raw(const nlohmann::ordered_json& raw);
    bool persist_app_data();
    void save_macros();
    void save_profile_selection();
    // Writes a configuration whose save failed earlier; true when nothing is pending any more.
    bool retry_pending_saves();
    bool pc_save_pending() const { return pending_pc_raw_.has_value(); }

    // --- the board link and its store (main_window_device.cpp) -------------------------------
    // Starts a scan worker unless one runs or (without `force`) the board is connected; true
    // when a scan runs now.
    bool start_auto_connect(bool force = false);
    // A new board is on the link; `released` tells whether letting go of everything it held
    // worked (the probe did that before anything else reached the board).
    void handle_connected_device_changed(bool released);
    void invalidate_device_storage_cache();
    void refresh_device_title();
    void set_device_status(const QString& text, bool connected = false, bool scanning = false);
    // "{port}|{identity}" of the current link, with empty parts when disconnected.
    std::string current_device_storage_key();
    // The PC configuration as the board stores it (no active profile).
    nlohmann::ordered_json current_device_config_raw();
    // Takes a configuration imported from the board into the window: (applied, message).
    std::pair<bool, QString> apply_loaded_device_config(const nlohmann::ordered_json& raw);
    bool device_scan_running() const { return device_scan_running_.load(); }
    bool device_operation_running();
    // The profile the file stores as active: the one the user chose by hand, also while a
    // program in front has switched to its own.
    std::string stored_profile_id() const;
    engine::ForegroundProfileFollower& foreground_follower() { return *foreground_follower_; }
    // What is known of the board's store: for which storage key, and its fingerprint ("" when
    // empty, nothing when unknown).
    std::pair<std::string, std::optional<std::string>> known_device_config();
    // The window title with the board's edition; the tray icon's tooltip shows the same text.
    QString tray_tooltip_text() const { return device_title_text_; }
    QTimer* device_timer() const { return device_timer_; }
    // Kind code ("R", "A", "") and storage support of the connected board as the last device
    // tick saw them; the settings dialog reads these instead of the link, whose lock a storage
    // exchange may hold for seconds.
    QString connected_kind_code() const { return connected_kind_code_; }
    bool connected_storage_ready() const { return connected_storage_ready_; }
    // What the window knows of the link, from the last probe: the GUI thread reads only this and
    // never waits for the link's lock, which a macro's sync exchange holds for seconds.
    struct DeviceLinkSnapshot {
        bool connected = false;
        std::string port;
        std::string identity;
        std::string kind; // "A", "R" or ""
        bool storage = false;
        bool selective = false;
    };
    const DeviceLinkSnapshot& device_link() const { return device_link_; }
    // "{port}|{identity}" of the snapshot.
    std::string device_link_storage_key() const;
    // A probe of the link runs on its worker, or its result waits to be handled.
    bool device_probe_running() const { return device_probe_running_.load(); }

    // --- shell: tray, closing, session end, settings (main_window_shell.cpp) ------------------
    UserPrompts& prompts() { return *prompts_; }
    bool quitting() const { return quitting_; }
    bool windows_session_ending() const { return windows_session_ending_; }
    // The board has been released, the hooks removed and pending data saved.
    bool shutdown_completed() const { return shutdown_completed_; }
    // A trace line of the diagnostic trace (from the GUI thread).
    void trace_line(const std::string& message);
    // The help message: answered here so that help never opens; (handled) result.
    std::optional<std::intptr_t> handle_native_help_message(const QString& source);

    // --- the window's own profile-hotkey layers (main_window_hotkeys.cpp) -----------------------
    static bool qt_key_is_win(int qt_key);
    // Key_F1 … Key_F12 give 0 … 11, any other key -1.
    static int qt_profile_index_from_key(int qt_key);
    // A key, shortcut-override or help event seen by the window or the application-wide filter;
    // true when it is consumed (accepted and stopped).
    bool handle_local_profile_hotkey_event(QEvent* event);
    // F1 … F12 reaching the window: with Win held it switches profiles (through the engine's
    // request path, with its rate limits), and the key's trailing repeats and release are
    // swallowed while it stays down; F1 alone is consumed so that it never becomes help. Unlike
    // the engine's handling of the same keys, Win counts as held when only the window's own
    // layers saw its press (the hook may not run, or may have let Win pass).
    bool handle_window_profile_function_key(int vk_code, bool pressed);
    bool local_profile_hotkey_followup_active(int profile_index);
    // Win is held as the window layers, the hook or the system see it.
    bool own_app_profile_modifier_down() const;
    bool qt_win_key_down() const { return qt_win_key_down_; }
    // The window or the application lost the activation: the board lets go of Win and of the
    // keys typed under it, and the Win-hold state is cleared (the releases will not come here).
    void release_win_hold_on_focus_loss(const std::string& source);

    // --- the system's hotkeys and the window's native messages (main_window_hotkeys.cpp) -------
    // Win+F1 … Win+F12 are registered on the window as hotkey ids 19792 … 19803.
    static constexpr int PROFILE_HOTKEY_ID_BASE = 19792;
    static constexpr int PROFILE_HOTKEY_COUNT = 12;
    const std::set<int>& registered_profile_hotkeys() const { return registered_profile_hotkeys_; }
    // WM_INPUT: handed to the engine's Raw Input; the default processing still runs afterwards.
    void handle_native_raw_input(std::intptr_t lparam);
    // WM_HOTKEY: true when the id is one of the profile hotkeys (which then switches).
    bool handle_native_profile_hotkey(std::uintptr_t hotkey_id);
    // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP of the window: true when consumed.
    bool handle_native_key_message(const platform::WindowMessage& message);
    bool handle_native_local_profile_key(int vk_code, bool pressed, const std::string& source,
                                         int scan_code, std::uint32_t hook_flags);
    // A profile hotkey that came from the system: Win counts as used for a profile, and the
    // switch goes through the engine's rate-limited request.
    void switch_local_profile_hotkey(int profile_index);
    void handle_focus_state_event(const QString& source, QEvent* event);
    void handle_application_state_changed(Qt::ApplicationState state);
    void handle_focus_widget_changed(QWidget* old, QWidget* now);
    // An update check or download runs; read and written on the GUI thread only.
    bool update_operation_running() const { return update_operation_running_; }
    bool persist_app_settings();
    model::StartupSettingApplier* startup_setting_applier() const
    {
        return startup_setting_applier_.get();
    }

    // --- profiles, mappings and the macro list (main_window_profiles.cpp) ----------------------
    void refresh_all();
    void refresh_profile_combo();
    void refresh_macro_list();
    // The search field's text with the input method's unfinished composition, trimmed.
    QString macro_search_query() const;
    const QString& macro_search_preedit() const { return macro_search_preedit_; }
    // The profile menu and a key's mapping menu, built for show_profile_menu and
    // show_mapping_menu (and for tests, which trigger their actions). The caller owns them; the
    // mapping menu is nothing for a key without a macro.
    QMenu* build_profile_menu();
    // The follower of the program in front: created with the engine, watching from the start.
    void setup_foreground_follower();
    // Hands the profiles' program names and the user's choice to the follower.
    void update_foreground_follower();
    // A profile chosen by hand (the box, Win+F, a new profile): it is the one to keep.
    void note_profile_chosen_by_hand();
    QMenu* build_mapping_menu(const QString& key_name);
    void select_macro_index(int macro_index);
    // Macro index of the list's current row, or nothing.
    std::optional<int> current_macro_index() const;

public slots:
    void position_settings_button();
    void handle_stage_page_changed(int index);
    void go_home();
    // Opens the editor on `macro`; `row` is its index in the library, nothing for a new macro.
    void open_macro_editor(const model::MacroModel& macro, std::optional<int> row);
    void save_inline_macro_editor();
    void close_inline_macro_editor(bool discard = true);
    void add_macro();
    void edit_macro();
    void delete_macro_at(int row);
    void install_f1_help_block_shortcuts();
    void block_f1_help_shortcut();
    void log(const QString& text);

    void on_key_selected(const QString& key_name);
    void on_macro_selected(int row);
    void on_profile_changed(int index);
    void on_profile_order_changed(const QStringList& ordered_ids, const QString& active_profile_id);
    void show_profile_menu();
    void add_profile();
    void duplicate_profile();
    void rename_profile();
    void delete_profile();
    void show_mapping_menu(const QString& key_name, const QPoint& global_pos);
    void reset_mapping_to_default(const QString& key_name);
    void map_macro_to_key(int row, const QString& key_name);
    void open_settings_dialog();
    void switch_profile_by_hotkey(int profile_index);
    // An automatic switch to the profile linked to the program in front (not saved).
    void apply_app_profile(const QString& profile_id, const QString& app_name);
    // "앱 연결…": the active profile's program names.
    void edit_profile_apps();
    void handle_device_operation_finished(const QVariantMap& result);
    // The device timer's slot: notices a lost or a new board, starts scans.
    void auto_connect_tick();
    // "save" (export to the board), "load" (import from it) or "reset" (clear its store), run
    // on a worker; false when it was refused or could not start.
    bool start_device_settings_operation(const QString& operation);
    // Waits (at most DEVICE_OPERATION_EXIT_WAIT_MS) for a running storage operation.
    void finish_manual_device_operation_before_exit();
    void handle_startup_task_finished(bool enabled, bool succeeded, const QString& detail);
    void handle_update_check_finished(const QVariant& manifest, const QString& error, bool manual);
    void handle_update_download_finished(const QString& path, const QString& error);
    // Makes the window visible, restored if it was minimised, and brings it to the front.
    void show_from_tray();
    void handle_tray_icon_activated(QSystemTrayIcon::ActivationReason reason);
    // The tray's "종료": a real exit.
    void quit_from_tray();
    void handle_external_show_request();
    // Lets the show message through the window's privilege filter; once at start.
    void allow_external_show_message();
    // Windows asks whether the session may end / ends it / another program cancelled it.
    void prepare_windows_shutdown();
    void handle_windows_end_session();
    void cancel_windows_shutdown();
    // The system asks the program to end (SIGTERM, SIGINT, the session manager): the same
    // orderly exit as the tray's "종료".
    void handle_termination_request(const QString& source);
    void handle_settings_dialog_destroyed();
    void set_windows_startup_enabled(bool enabled);
    void set_debug_logging_enabled(bool enabled);
    void apply_windows_startup_setting_async(bool enabled);
    // Checks the update server on a worker thread; manual from the settings button, silent
    // (errors and "nothing new" not shown) 2.5 s after start.
    void check_for_updates(bool manual);
    // Asks nothing: downloads, verifies and (on success) hands over to the replacer.
    void download_and_install_update(const update::UpdateManifest& manifest);
    void set_update_operation_running(bool running);
    void start_update_thread(const char* name, std::function<void()> work);
    void stop_update_thread();
    // The options' steps, the update layer's where none were given.
    const UpdateSteps& update_steps();

signals:
    void profile_hotkey_requested(int profile_index);
    void app_profile_requested(const QString& profile_id, const QString& app_name);
    void device_operation_finished(const QVariantMap& result);
    void startup_task_finished(bool enabled, bool succeeded, const QString& detail);
    void update_check_finished(const QVariant& manifest, const QString& error, bool manual);
    void update_download_finished(const QString& path, const QString& error);
    // Emitted from any thread when another start of the program asks this one to show itself;
    // the queued connection carries it to the GUI thread.
    void external_show_requested();
    // One line for the log, from any thread; queued to log().
    void log_requested(const QString& text);
    // From the scan worker when it ends, whatever it found.
    void device_scan_finished();
    // From the worker that reads the store of a newly connected board: "key", "found", "raw"
    // (JSON text), "error".
    void device_storage_read_finished(const QVariantMap& result);
    // The store read on connection has been handled on the GUI thread.
    void device_storage_sync_finished();
    // From the worker that looked at the link for a device tick: "connected", "lost", "port",
    // "identity", "kind", "storage", "selective", and for a board not seen before "fresh" and
    // "released".
    void device_probe_finished(const QVariantMap& result);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setup_tray_icon();
    void install_native_event_filter();
    // The window filters every event of the application (F1, Win+F keys) and follows focus and
    // activation.
    void install_local_profile_hotkey_layer();
    void trace_hotkey(const std::string& message);
    // Releases what the board holds for the current Win hold (the keys typed under it, then Win).
    void release_board_win_hold();
    void register_raw_keyboard_input();
    // The window's Win32 handle where the input backend is the system's own; nullptr elsewhere.
    platform::NativeWindow native_window_handle();
    void register_profile_hotkeys();
    void start_global_hooks();
    void start_device_timer();
    // The search field's input-method composition and focus (main_window_profiles.cpp).
    void watch_macro_search_input();
    void handle_macro_search_event(QEvent* event);
    void handle_device_storage_read(const QVariantMap& result);
    void start_device_probe();
    void handle_device_probe(const QVariantMap& result);
    // No board on the link: the state is cleared and a scan started.
    void handle_device_link_down();
    // Restores the library from a board configuration when the PC has none.
    void restore_from_device_config(const nlohmann::ordered_json& stored, const std::string& port);
    QVariantMap run_device_operation(const std::string& operation, const std::string& key,
                                     const nlohmann::ordered_json& snapshot,
                                     const std::string& snapshot_fingerprint,
                                     const std::string& previous_active_id);
    // A storage exchange or the connection read runs: the link's lock may be held for seconds.
    bool device_link_busy();
    // A board came or went: the Raw Input registration is made again as it should be now.
    bool refresh_raw_keyboard_registration(const std::string& reason);
    unsigned raw_keyboard_flags() const;
    void suspend_os_profile_hotkey_layer();
    void resume_os_profile_hotkey_layer();
    void unregister_os_profile_hotkeys();
    void unregister_profile_hotkeys();
    void set_f1_help_block_shortcuts_enabled(bool enabled);
    // The selective pipeline is in force: the window's key messages follow its rules (board
    // echoes reach the widgets, Win and trigger keys are owned by the engine) and Qt's key
    // events are left alone.
    bool selective_native_key_layer_active() const;
    bool handle_selective_native_key(int vk_code, bool pressed, const std::string& source,
                                     int scan_code, std::uint32_t hook_flags);
    void refresh_settings_device_section();
    void ensure_startup_task_async();
    // Releases the board, removes the hooks, saves what is pending and waits for the storage
    // worker; every step guarded on its own. Runs once, whichever exit comes first.
    void run_orderly_shutdown(const char* reason);
    void install_session_end_handling();
    void report_load_warnings();
    void report_unreadable_settings(const model::AppSettingsLoad& loaded);
    void load_library();
    QString current_profile_id_text() const;

    MainWindowOptions options_;
    std::shared_ptr<UserPrompts> prompts_;
    model::MacroStore store_;
    model::AppSettings app_settings_;
    // The settings file could not be read at start: the defaults in app_settings_ are not the
    // user's choice, so the autostart task stays as it is until the settings are saved.
    bool startup_task_held_ = false;
    std::unique_ptr<device::SerialDevice> device_;
    std::unique_ptr<input::TraceLog> trace_;
    std::unique_ptr<engine::MacroController> controller_;
    // Switches to the profile linked to the program in front; see main_window_app_profiles.
    std::unique_ptr<engine::ForegroundProfileFollower> foreground_follower_;
    // An automatic switch is in force: the file keeps manual_profile_id_, the user's own choice.
    bool app_profile_active_ = false;
    std::string manual_profile_id_;

    std::vector<model::MacroModel> macros_;
    std::vector<model::ProfileModel> profiles_;
    std::string active_profile_id_;
    bool pc_config_available_ = false;
    std::optional<std::string> selected_key_;
    int selected_macro_index_ = -1;

    InlineMacroEditor* current_editor_canvas_ = nullptr;
    std::optional<int> editing_macro_index_;
    // Id of the macro the editor was opened on ("" for a new one): a save replaces that macro
    // wherever it now stands, never whatever moved to its old position.
    std::string editing_macro_id_;

    std::set<int> registered_profile_hotkeys_;
    std::vector<QPointer<QShortcut>> f1_help_block_shortcuts_;
    std::map<int, double> profile_hotkey_last_switch_;
    QString macro_search_preedit_;
    bool qt_win_key_down_ = false;

    // Device and PC save state.
    std::atomic<bool> device_scan_running_{false};
    std::string connected_port_seen_;
    std::string connected_identity_seen_;
    std::string device_storage_loaded_key_;
    bool pc_save_failure_warned_ = false;
    bool last_pc_save_succeeded_ = true;
    std::optional<nlohmann::ordered_json> pending_pc_raw_;
    std::recursive_mutex device_state_lock_;
    QTimer* device_timer_ = nullptr;
    std::unique_ptr<QThread> scan_thread_;
    std::unique_ptr<QThread> storage_read_thread_;
    std::unique_ptr<QThread> probe_thread_;
    std::atomic<bool> device_probe_running_{false};
    DeviceLinkSnapshot device_link_;
    std::atomic<bool> storage_read_running_{false};
    // Guarded by device_state_lock_.
    std::string last_device_config_key_;
    std::optional<std::string> last_device_config_fingerprint_;
    bool device_operation_running_ = false;
    std::unique_ptr<QThread> device_operation_thread_;
    QString device_title_text_ = QString::fromLatin1(APP_TITLE);
    bool windows_session_ending_ = false;

    // What loading could not take over: shown once at start; a save that would overwrite
    // unread data waits for the user's consent.
    std::vector<std::string> load_warnings_;
    std::vector<std::filesystem::path> preserved_files_;
    bool save_would_lose_data_ = false;
    bool data_loss_save_agreed_ = false;
    // The last save was refused by the user (not failed), so no failure box follows.
    bool last_save_declined_ = false;

    bool global_hooks_started_ = false;
    bool quitting_ = false;
    bool update_operation_running_ = false;
    // The check or download under way; asked to stop and waited for when the window goes.
    QPointer<QThread> update_thread_;
    UpdateSteps update_steps_;
    bool shutdown_completed_ = false;
    QString connected_kind_code_;
    bool connected_storage_ready_ = false;
    QTimer* tray_retry_timer_ = nullptr;
    std::unique_ptr<AppNativeEventFilter> native_event_filter_;
    std::unique_ptr<model::StartupSettingApplier> startup_setting_applier_;
};

} // namespace qs::ui
