#include "ui/main_window.h"

#include "coords/pointer_target_resolver.h"
#include "device/port_enumerator.h"
#include "device/serial_device.h"
#include "engine/foreground_profile_follower.h"
#include "engine/macro_controller.h"
#include "input/trace_log.h"
#include "model/advanced_options.h"
#include "model/atomic_file.h"
#include "model/macro_store.h"
#include "model/startup_setting_applier.h"
#include "platform/instance_api.h"
#include "ui/app_native_event_filter.h"
#include "ui/keyboard_map_widget.h"
#include "ui/macro_editor_canvas.h"
#include "ui/macro_list_widget.h"
#include "ui/reorderable_profile_combo_box.h"
#include "ui/settings_dialog.h"
#include "ui/ui_theme.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace qs::ui {

namespace {

QString to_qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

QString path_text(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

} // namespace

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)),
      prompts_(options_.prompts ? options_.prompts : std::make_shared<MessageBoxPrompts>()),
      store_(options_.paths)
{
    const auto asset_dir = options_.paths.resource_folder() / "assets" / "ui";
    if (UITheme::asset_dir() != asset_dir) {
        UITheme::set_asset_dir(asset_dir);
    }

    // 1. Font, title and size.
    setFont(QFont(QStringLiteral("Malgun Gothic"), 10));
    setWindowTitle(QString::fromLatin1(APP_TITLE));
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);

    // 2. Settings.
    const model::AppSettingsLoad settings_load = model::load_app_settings_checked(options_.paths);
    app_settings_ = settings_load.settings;
    startup_task_held_ = settings_load.unreadable;

    // 3. The board link, then the engine on it; the trace writer starts with it.
    device::SerialDeviceDeps device_deps;
    device_deps.enumerator = options_.port_enumerator;
    device_ = std::make_unique<device::SerialDevice>(std::move(device_deps));
    // Absolute moves go where their window now is, not where it was when they were recorded.
    coords::attach_pointer_target_resolver(*device_);
    input::TraceLog::Options trace_options;
    trace_options.log_dir = options_.paths.app_log_dir();
    trace_options.debug_trace_enabled = app_settings_.debug_logging_enabled;
    trace_ = std::make_unique<input::TraceLog>(std::move(trace_options));
    engine::MacroController::Options controller_options;
    controller_options.trace = trace_.get();
    controller_options.clock = options_.clock;
    std::vector<std::string> advanced_warnings;
    {
        // The safeguards' switches; what is wrong with the file is logged once the log exists.
        const model::AdvancedOptions advanced =
            model::load_advanced_options(options_.paths, &advanced_warnings);
        controller_options.hook_health_watchdog = advanced.hook_health_watchdog;
        controller_options.precise_waits = advanced.precise_waits;
        controller_options.stuck_key_sync = advanced.stuck_key_sync;
    }
    controller_ = std::make_unique<engine::MacroController>(*device_, controller_options);

    // 4. Results of worker threads reach their slots on this thread.
    connect(this, &MainWindow::profile_hotkey_requested, this,
            &MainWindow::switch_profile_by_hotkey);
    connect(this, &MainWindow::device_operation_finished, this,
            &MainWindow::handle_device_operation_finished);
    connect(this, &MainWindow::startup_task_finished, this,
            &MainWindow::handle_startup_task_finished);
    connect(this, &MainWindow::update_check_finished, this,
            &MainWindow::handle_update_check_finished);
    connect(this, &MainWindow::update_download_finished, this,
            &MainWindow::handle_update_download_finished);
    connect(this, &MainWindow::external_show_requested, this,
            &MainWindow::handle_external_show_request, Qt::QueuedConnection);

    // 5. A profile switch the engine accepts on a hook thread reaches the GUI thread as a signal.
    controller_->set_profile_hotkey_callback(
        [this](int profile_index) { emit profile_hotkey_requested(profile_index); });
    // 6.
    registered_profile_hotkeys_.clear();
    profile_hotkey_last_switch_.clear();

    // 7. The library, with ids, before the engine first sees it.
    pc_config_available_ = store_.has_pc_app_data();
    load_library();
    ensure_macro_ids();
    controller_->set_macros(active_profile_macros());

    // 8. Remaining state.
    selected_key_.reset();
    selected_macro_index_ = -1;
    current_editor_canvas_ = nullptr;
    editing_macro_index_.reset();

    // 9. Look.
    apply_purple_window_palette();
    build_ui();
    apply_purple_window_palette();
    apply_purple_title_bar();

    // 10./11.
    setup_tray_icon();
    install_f1_help_block_shortcuts();

    // 12. Engine log lines, from any thread, are appended here on the GUI thread in order.
    connect(this, &MainWindow::log_requested, this, &MainWindow::log, Qt::QueuedConnection);
    controller_->set_log_sink(
        [this](const std::string& line) { emit log_requested(to_qstring(line)); });
    setup_foreground_follower();

    // 13. Start of the trace. A compiled build always runs as the packaged executable.
    const auto exe = platform::executable_path();
    trace_->trace_profile_hotkey("app_start title=" + std::string(APP_TITLE) +
                                 " exe=" + model::path_to_utf8(exe) + " frozen=True");
    log(QStringLiteral("Profile debug trace: ") + path_text(trace_->profile_hotkey_trace_path()));
    for (const auto& line : advanced_warnings) {
        log(QStringLiteral("고급 설정 경고: ") + to_qstring(line));
    }

    // 14. Application-wide hooks.
    if (qApp != nullptr) {
        install_native_event_filter();
        install_local_profile_hotkey_layer();
        input::TraceLog* trace = trace_.get();
        connect(qApp, &QCoreApplication::aboutToQuit, this,
                &MainWindow::finish_manual_device_operation_before_exit);
        connect(qApp, &QCoreApplication::aboutToQuit, this,
                [trace] { trace->shutdown_profile_trace(); });
    }

    // 15.-17.
    register_raw_keyboard_input();
    register_profile_hotkeys();
    refresh_all();

    // 18.-21.
    start_global_hooks();
    start_device_timer();
    ensure_startup_task_async();
    QTimer::singleShot(UPDATE_CHECK_DELAY_MS, this, [this] { check_for_updates(false); });

    if (!load_warnings_.empty()) {
        QTimer::singleShot(0, this, &MainWindow::report_load_warnings);
    }
    if (settings_load.unreadable) {
        QTimer::singleShot(0, this,
                           [this, settings_load] { report_unreadable_settings(settings_load); });
    }
}

MainWindow::~MainWindow()
{
    quitting_ = true;
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
        // Focus and activation changes while the widgets go must not reach a window without
        // its engine.
        disconnect(qApp, nullptr, this, nullptr);
    }
    // The dialog goes first: as a child it would be deleted after this object's members, and
    // its destroyed() would reach a window that is no longer there.
    delete settings_dialog.data();
    run_orderly_shutdown("window_destroyed");
    // A task change still running ends within its time limit; its report is dropped.
    startup_setting_applier_.reset();
    if (native_event_filter_ && qApp != nullptr) {
        qApp->removeNativeEventFilter(native_event_filter_.get());
    }
    close_inline_macro_editor(true);
    // The workers use the link and this window; each ends within its exchange time-outs.
    if (device_timer_ != nullptr) {
        device_timer_->stop();
    }
    for (auto* thread : {scan_thread_.get(), storage_read_thread_.get(), probe_thread_.get()}) {
        if (thread != nullptr) {
            thread->wait();
        }
    }
    {
        std::unique_lock<std::recursive_mutex> guard(device_state_lock_);
        auto operation = std::move(device_operation_thread_);
        guard.unlock();
        if (operation) {
            operation->wait();
        }
    }
    retry_pending_saves();
    // Runner threads may still log while the engine stops; nothing may reach a window that is
    // going away.
    // No program coming to the front reaches the engine or this window any more.
    foreground_follower_.reset();
    controller_->set_log_sink({});
    controller_->set_profile_hotkey_callback({});
    controller_.reset();
    trace_->shutdown_profile_trace();
    trace_.reset();
    device_.reset();
}

void MainWindow::load_library()
{
    model::AppData data = store_.load_app_data();
    macros_ = std::move(data.macros);
    profiles_ = std::move(data.profiles);
    active_profile_id_ = std::move(data.active_profile_id);
    note_profile_chosen_by_hand();
    load_warnings_ = std::move(data.warnings);
    preserved_files_ = std::move(data.preserved_files);
    save_would_lose_data_ = data.save_would_lose_data;
}

void MainWindow::report_load_warnings()
{
    QString details;
    for (const auto& line : load_warnings_) {
        details += QStringLiteral("- ") + to_qstring(line) + QLatin1Char('\n');
    }
    QString text =
        QStringLiteral("매크로 파일을 전부 읽지 못했어. 읽은 것만 불러왔어.\n\n") + details;
    if (!preserved_files_.empty()) {
        text += QStringLiteral("\n원래 파일은 따로 보관했어:\n");
        for (const auto& path : preserved_files_) {
            text += path_text(path) + QLatin1Char('\n');
        }
    }
    if (save_would_lose_data_) {
        text += QStringLiteral("\n원래 파일의 사본을 만들지 못했어. 저장하기 전에 다시 물어볼게.");
    }
    log(QStringLiteral("매크로 파일 경고: ") + QString::number(load_warnings_.size()) +
        QStringLiteral("건"));
    for (const auto& line : load_warnings_) {
        log(QStringLiteral("  ") + to_qstring(line));
    }
    prompts_->warning(this, QStringLiteral("경고"), text.trimmed());
}

void MainWindow::report_unreadable_settings(const model::AppSettingsLoad& loaded)
{
    trace_line("settings_unreadable startup_task=held");
    QString text = QStringLiteral("설정 파일을 읽지 못해 기본 설정으로 시작했어.\n- ") +
                   to_qstring(loaded.problem) + QLatin1Char('\n');
    if (loaded.kept) {
        text += QStringLiteral("\n원래 파일은 따로 보관했어:\n") + path_text(*loaded.kept) +
                QLatin1Char('\n');
    } else if (!loaded.keep_error.empty()) {
        text += QStringLiteral("\n원래 파일의 사본을 만들지 못했어: ") +
                to_qstring(loaded.keep_error) + QLatin1Char('\n');
    }
    text += QStringLiteral("\nWindows 자동 실행 작업은 설정을 다시 저장할 때까지 바꾸지 않아.");
    log(QStringLiteral("설정 파일 경고: ") + to_qstring(loaded.problem) +
        (loaded.kept ? QStringLiteral(" (보관: ") + path_text(*loaded.kept) + QLatin1Char(')')
                     : QString()) +
        QStringLiteral("; 자동 실행 작업은 설정을 저장할 때까지 그대로 둠"));
    prompts_->warning(this, QStringLiteral("경고"), text.trimmed());
}

void MainWindow::start_global_hooks()
{
#ifdef Q_OS_WIN
    const bool native_hooks = true;
#else
    const bool native_hooks = false;
#endif
    const bool global_hooks = options_.global_hooks.value_or(native_hooks);
    // Recording in the editor listens where the hooks do; without them, to the window itself.
    MacroEditorCanvas::set_default_global_recording_input(global_hooks);
    if (!global_hooks) {
        log(QStringLiteral("전역 키 감지 없음: 이 시스템에는 전역 키보드/마우스 후크가 없어 "
                           "트리거 키로 매크로를 실행할 수 없어."));
        return;
    }
    try {
        controller_->start_listener();
        global_hooks_started_ = true;
    } catch (const std::exception& e) {
        prompts_->warning(this, QStringLiteral("경고"),
                          QStringLiteral("전역 키 감지 시작 실패\n") + QString::fromUtf8(e.what()) +
                              QStringLiteral("\n관리자 권한으로 실행해봐."));
    }
}

// --- the window handle and Raw Input ------------------------------------------------------------

platform::NativeWindow MainWindow::native_window_handle()
{
#ifdef Q_OS_WIN
    // Asking for the id creates the native window now if it does not exist yet.
    return reinterpret_cast<platform::NativeWindow>(winId());
#else
    // Elsewhere the id is the toolkit's own (an X11 window, or none offscreen), which the input
    // backends there neither know nor need.
    return nullptr;
#endif
}

void MainWindow::register_raw_keyboard_input()
{
    const platform::NativeWindow handle = native_window_handle();
    if (handle == nullptr) {
        trace_line("raw_register skipped no_native_window");
        return;
    }
    bool ok = false;
    try {
        ok = controller_->register_raw_keyboard_input(handle);
    } catch (const std::exception& e) {
        trace_line(std::string("raw_register error=") + e.what());
    }
    if (!ok) {
        log(QStringLiteral("Raw Input 키보드 등록 실패: 보드 입력과 실제 키보드를 구분하지 "
                           "못할 수 있어."));
    }
}

// --- widget tree ----------------------------------------------------------------------------

void MainWindow::build_ui()
{
    setStyleSheet(main_window_style_sheet());
    const int icon_small = UITheme::metric(QStringLiteral("iconSmall"));

    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("appRoot"));
    root->setAutoFillBackground(true);
    root->setAttribute(Qt::WA_StyledBackground, true);
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);
    setCentralWidget(root);

    auto* page = new QWidget(root);
    page->setObjectName(QStringLiteral("appPage"));
    page->setAttribute(Qt::WA_StyledBackground, true);
    auto* page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    root_layout->addWidget(page, 1);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    page_layout->addLayout(body, 1);

    // Left column and its panel.
    auto* left = new QWidget(page);
    left->setObjectName(QStringLiteral("leftColumn"));
    left->setAttribute(Qt::WA_StyledBackground, true);
    left->setFixedWidth(UITheme::metric(QStringLiteral("sidebarWidth")));
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(24, 16, 24, 14);
    left_layout->setSpacing(0);
    body->addWidget(left);

    auto* panel = new QFrame(left);
    panel->setObjectName(QStringLiteral("sidePanel"));
    auto* panel_layout = new QVBoxLayout(panel);
    panel_layout->setContentsMargins(16, 16, 16, 14);
    panel_layout->setSpacing(10);
    left_layout->addWidget(panel, 1);

    // Home row.
    auto* home_row = new QHBoxLayout;
    home_row->setContentsMargins(0, 0, 0, 4);
    home_btn = new QPushButton(panel);
    home_btn->setObjectName(QStringLiteral("homeIconButton"));
    home_btn->setFixedSize(46, 46);
    set_button_icon(home_btn, QStringLiteral("home"), false, 44);
    home_btn->setToolTip(QStringLiteral("홈"));
    home_btn->setAccessibleName(home_btn->toolTip());
    home_btn->setCursor(Qt::PointingHandCursor);
    connect(home_btn, &QPushButton::clicked, this, &MainWindow::go_home);
    home_row->addWidget(home_btn);
    home_row->addStretch(1);
    status_icon_label = new QLabel(panel);
    status_icon_label->setObjectName(QStringLiteral("deviceStatusIcon"));
    status_icon_label->setFixedSize(icon_small, icon_small);
    status_icon_label->setAlignment(Qt::AlignCenter);
    status_icon_label->setPixmap(ui_pixmap(QStringLiteral("connected"), icon_small));
    home_row->addWidget(status_icon_label);
    status_label = new QLabel(QStringLiteral("장치없음"), panel);
    status_label->setObjectName(QStringLiteral("deviceStatus"));
    status_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    home_row->addWidget(status_label);
    panel_layout->addLayout(home_row);

    // Profiles.
    panel_layout->addSpacing(8);
    panel_layout->addWidget(section_header(QStringLiteral("profile"), QStringLiteral("프로필")));
    auto* profile_row = new QHBoxLayout;
    profile_row->setContentsMargins(0, 0, 0, 0);
    profile_row->setSpacing(6);
    profile_combo = new ReorderableProfileComboBox(panel);
    profile_combo->setObjectName(QStringLiteral("profileCombo"));
    profile_combo->setFixedHeight(40);
    profile_combo->setAccessibleName(QStringLiteral("프로필"));
    connect(profile_combo, &QComboBox::currentIndexChanged, this, &MainWindow::on_profile_changed);
    connect(profile_combo, &ReorderableProfileComboBox::order_changed, this,
            &MainWindow::on_profile_order_changed);
    profile_row->addWidget(profile_combo, 1);
    profile_menu_btn = new QPushButton(panel);
    profile_menu_btn->setObjectName(QStringLiteral("smallIconButton"));
    profile_menu_btn->setFixedSize(40, 40);
    set_button_icon(profile_menu_btn, QStringLiteral("more"));
    profile_menu_btn->setToolTip(QStringLiteral("프로필 메뉴"));
    profile_menu_btn->setAccessibleName(profile_menu_btn->toolTip());
    connect(profile_menu_btn, &QPushButton::clicked, this, &MainWindow::show_profile_menu);
    profile_row->addWidget(profile_menu_btn);
    panel_layout->addLayout(profile_row);

    panel_layout->addSpacing(4);
    panel_layout->addWidget(section_separator());
    panel_layout->addSpacing(12);

    // Macros.
    auto* macro_header = new QHBoxLayout;
    macro_header->setContentsMargins(0, 0, 0, 0);
    macro_header->addWidget(section_header(QStringLiteral("macro_mark"), QStringLiteral("매크로")),
                            1);
    macro_header->addStretch(1);
    macro_count_label = new QLabel(QStringLiteral("0"), panel);
    macro_count_label->setObjectName(QStringLiteral("countLabel"));
    macro_count_label->setAccessibleName(QStringLiteral("매크로 수 0"));
    macro_header->addWidget(macro_count_label);
    panel_layout->addLayout(macro_header);

    panel_layout->addSpacing(4);
    add_macro_btn = new QPushButton(QStringLiteral("새 매크로"), panel);
    add_macro_btn->setObjectName(QStringLiteral("newMacroButton"));
    add_macro_btn->setFixedHeight(44);
    add_macro_btn->setAccessibleName(add_macro_btn->text());
    add_macro_btn->setCursor(Qt::PointingHandCursor);
    set_button_icon(add_macro_btn, QStringLiteral("add_light"));
    connect(add_macro_btn, &QPushButton::clicked, this, &MainWindow::add_macro);
    panel_layout->addWidget(add_macro_btn);

    macro_search = new QLineEdit(panel);
    macro_search->setObjectName(QStringLiteral("macroSearch"));
    macro_search->setPlaceholderText(QStringLiteral("검색"));
    macro_search->setAccessibleName(macro_search->placeholderText());
    macro_search->setFixedHeight(40);
    QAction* search_icon =
        macro_search->addAction(ui_icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    search_icon->setText(macro_search->placeholderText());
    connect(macro_search, &QLineEdit::textChanged, this, [this] { refresh_macro_list(); });
    watch_macro_search_input();
    panel_layout->addWidget(macro_search);

    macro_list = new MacroListWidget(panel);
    macro_list->setObjectName(QStringLiteral("macroList"));
    macro_list->setAccessibleName(QStringLiteral("매크로 목록"));
    macro_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    macro_list->setTextElideMode(Qt::ElideRight);
    connect(macro_list, &QListWidget::currentRowChanged, this, &MainWindow::on_macro_selected);
    connect(macro_list, &QListWidget::itemDoubleClicked, this, [this] { edit_macro(); });
    connect(macro_list, &MacroListWidget::delete_requested, this, &MainWindow::delete_macro_at);
    panel_layout->addWidget(macro_list, 1);

    // Stage with its two pages.
    stage_stack = new QStackedWidget(page);
    stage_stack->setObjectName(QStringLiteral("keyboardStage"));
    stage_stack->setFrameShape(QFrame::NoFrame);
    body->addWidget(stage_stack, 1);

    keyboard_page = new QWidget(stage_stack);
    keyboard_page->setObjectName(QStringLiteral("keyboardStage"));
    keyboard_page->setAttribute(Qt::WA_StyledBackground, true);
    auto* keyboard_layout = new QVBoxLayout(keyboard_page);
    keyboard_layout->setContentsMargins(18, 18, 18, 0);
    keyboard_layout->setSpacing(0);
    keyboard_map = new KeyboardMapWidget(keyboard_page);
    keyboard_map->setObjectName(QStringLiteral("keyboardMap"));
    keyboard_map->setAccessibleName(QStringLiteral("키보드 맵"));
    connect(keyboard_map, &KeyboardMapWidget::key_selected, this, &MainWindow::on_key_selected);
    connect(keyboard_map, &KeyboardMapWidget::macro_dropped, this, &MainWindow::map_macro_to_key);
    connect(keyboard_map, &KeyboardMapWidget::mapping_menu_requested, this,
            &MainWindow::show_mapping_menu);
    keyboard_layout->addWidget(keyboard_map, 1);
    stage_stack->addWidget(keyboard_page);

    editor_page = new QWidget(stage_stack);
    editor_page->setObjectName(QStringLiteral("keyboardStage"));
    editor_page->setProperty("stagePage", QStringLiteral("editor"));
    editor_page->setAttribute(Qt::WA_StyledBackground, true);
    editor_layout = new QVBoxLayout(editor_page);
    editor_layout->setContentsMargins(0, 0, 0, 0);
    editor_layout->setSpacing(0);
    stage_stack->addWidget(editor_page);
    stage_stack->setCurrentWidget(keyboard_page);

    // The settings button floats above both pages.
    settings_button = new QPushButton(stage_stack);
    settings_button->setObjectName(QStringLiteral("settingsButton"));
    settings_button->setFixedSize(44, 44);
    set_button_icon(settings_button, QStringLiteral("settings"), false, 28);
    settings_button->setToolTip(QStringLiteral("설정"));
    settings_button->setAccessibleName(settings_button->toolTip());
    settings_button->setCursor(Qt::PointingHandCursor);
    connect(settings_button, &QPushButton::clicked, this, &MainWindow::open_settings_dialog);
    connect(stage_stack, &QStackedWidget::currentChanged, this,
            &MainWindow::handle_stage_page_changed);
    stage_stack->installEventFilter(this);

    // The log is kept, not shown.
    log_edit = new QPlainTextEdit(root);
    log_edit->setObjectName(QStringLiteral("logView"));
    log_edit->setReadOnly(true);
    log_edit->setMaximumBlockCount(LOG_MAX_LINES);
    log_edit->setAccessibleName(QStringLiteral("로그"));
    log_edit->hide();

    // The style sheet's minimum heights are polished in after construction; the fixed heights
    // of the profile box and the search field are the ones that count.
    profile_combo->ensurePolished();
    profile_combo->setFixedHeight(40);
    macro_search->ensurePolished();
    macro_search->setFixedHeight(40);

    QTimer::singleShot(0, this, &MainWindow::position_settings_button);
}

QWidget* MainWindow::section_header(const QString& icon_name, const QString& title, bool active)
{
    const int size = UITheme::metric(QStringLiteral("iconNormal"));
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("sectionHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(header);
    icon->setObjectName(QStringLiteral("sectionIcon"));
    icon->setFixedSize(size, size);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(ui_pixmap(icon_name, size, active));
    auto* label = new QLabel(title, header);
    label->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(icon);
    layout->addWidget(label, 1);
    return header;
}

QFrame* MainWindow::section_separator()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(UITheme::color(QStringLiteral("borderSoft"))));
    return line;
}

void MainWindow::set_button_icon(QPushButton* button, const QString& icon_name, bool active,
                                 int size)
{
    if (size <= 0) {
        size = UITheme::metric(QStringLiteral("iconSmall"));
    }
    button->setIcon(ui_icon(icon_name, active));
    button->setIconSize(QSize(size, size));
}

// --- stage and navigation -------------------------------------------------------------------

void MainWindow::position_settings_button()
{
    if (stage_stack == nullptr || settings_button == nullptr) {
        return;
    }
    const int x =
        std::max(8, stage_stack->width() - settings_button->width() - SETTINGS_BUTTON_RIGHT_GAP);
    settings_button->move(x, SETTINGS_BUTTON_TOP);
    settings_button->show();
    settings_button->raise();
}

void MainWindow::handle_stage_page_changed(int)
{
    // The style sheet's minimum heights are polished in after construction; the fixed heights
    // of the profile box and the search field are the ones that count.
    profile_combo->ensurePolished();
    profile_combo->setFixedHeight(40);
    macro_search->ensurePolished();
    macro_search->setFixedHeight(40);

    QTimer::singleShot(0, this, &MainWindow::position_settings_button);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == stage_stack &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        position_settings_button();
    }
    // The window is the filter of the whole application: F1 and Win+F keys are looked at
    // before any widget can turn them into help or text.
    if (handle_local_profile_hotkey_event(event)) {
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::go_home()
{
    close_inline_macro_editor(true);
    if (stage_stack != nullptr) {
        stage_stack->setCurrentWidget(keyboard_page);
    }
}

void MainWindow::log(const QString& text)
{
    if (log_edit == nullptr) {
        return;
    }
    log_edit->appendPlainText(text);
}

} // namespace qs::ui
