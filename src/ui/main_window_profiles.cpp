// Profiles, key mappings and the macro list of the main window: the profile box and its menu,
// switching (also by Win+F1 … Win+F12), mapping macros to keys, and the searchable list.

#include "engine/macro_controller.h"
#include "model/key_names.h"
#include "model/uuid.h"
#include "ui/keyboard_map_widget.h"
#include "ui/macro_list_widget.h"
#include "ui/macro_search.h"
#include "ui/main_window.h"
#include "ui/reorderable_profile_combo_box.h"
#include "ui/ui_theme.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

namespace qs::ui {

namespace {

// A repeated Win+F request for the same profile within this time is one press.
constexpr double PROFILE_HOTKEY_DEBOUNCE_SECONDS = 0.18;
// The query the macro list was last built for.
constexpr const char* BUILT_QUERY_PROPERTY = "builtQuery";

QString to_qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

// Hands the search field's events to the window and rebuilds the list once, one event-loop
// turn later, however many events arrived in between.
class SearchInputRelay final : public QObject {
public:
    SearchInputRelay(QObject* parent, std::function<void(QEvent*)> handler,
                     std::function<void()> refresh)
        : QObject(parent), handler_(std::move(handler))
    {
        timer_.setSingleShot(true);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, std::move(refresh));
    }
    void schedule_refresh() { timer_.start(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        handler_(event);
        return false;
    }

private:
    std::function<void(QEvent*)> handler_;
    QTimer timer_;
};

} // namespace

// --- views ------------------------------------------------------------------------------------

void MainWindow::refresh_all()
{
    update_foreground_follower();
    refresh_profile_combo();
    refresh_macro_list();
    const std::vector<model::MacroModel> armed = active_profile_macros();
    if (keyboard_map != nullptr) {
        keyboard_map->update_mapping(armed, selected_key_);
    }
    controller_->set_macros(armed);
}

void MainWindow::refresh_profile_combo()
{
    if (profile_combo == nullptr) {
        return;
    }
    const std::string active_id = active_profile().id;
    std::vector<ReorderableProfileComboBox::Entry> entries;
    entries.reserve(profiles_.size());
    for (const auto& profile : profiles_) {
        entries.push_back({to_qstring(profile.id), to_qstring(profile.name)});
    }
    profile_combo->set_profiles(entries, to_qstring(active_id));
}

QString MainWindow::macro_search_query() const
{
    QString text = macro_search != nullptr ? macro_search->text() : QString();
    if (!macro_search_preedit_.isEmpty() && !text.endsWith(macro_search_preedit_)) {
        text += macro_search_preedit_;
    }
    return text.trimmed();
}

void MainWindow::refresh_macro_list()
{
    if (macro_list == nullptr) {
        return;
    }
    struct Row {
        int index;
        QString name;
        QString label;
        QString type_label;
        QString type;
        QString sort_name;
    };
    // The first key of each mapped macro in the active profile.
    std::unordered_map<std::string, const std::string*> first_key;
    for (const auto& [key, macro_id] : active_profile().mappings) {
        first_key.emplace(macro_id, &key);
    }
    const QString query = macro_search_query();
    std::vector<Row> rows;
    rows.reserve(macros_.size());
    for (std::size_t i = 0; i < macros_.size(); ++i) {
        const auto& macro = macros_[i];
        const auto found = first_key.find(macro.id);
        const std::string key = found != first_key.end() ? *found->second : std::string();
        const QString label =
            key.empty()
                ? QString()
                : to_qstring(model::display_trigger_with_modifier(key, macro.trigger_modifier));
        const QString type_word = to_qstring(std::string(macro.macro_type.text()));
        const QString type_label = _macro_type_label(type_word);
        const QString name = to_qstring(macro.name);
        if (!query.isEmpty()) {
            const QString target = name + QLatin1Char(' ') + type_label + QLatin1Char(' ') +
                                   to_qstring(key) + QLatin1Char(' ') + label;
            if (!search_text_matches(query, target)) {
                continue;
            }
        }
        rows.push_back({static_cast<int>(i), name, label, type_label, type_word,
                        name.trimmed().toCaseFolded()});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const bool a_mapped = !a.label.isEmpty();
        const bool b_mapped = !b.label.isEmpty();
        if (a_mapped != b_mapped) {
            return a_mapped;
        }
        if (const int c = a.sort_name.compare(b.sort_name); c != 0) {
            return c < 0;
        }
        return a.index < b.index;
    });

    {
        const QSignalBlocker blocker(macro_list);
        macro_list->setUpdatesEnabled(false);
        macro_list->clear();
        for (const Row& row : rows) {
            auto* item = new QListWidgetItem(row.name);
            item->setData(MACRO_INDEX_ROLE, row.index);
            item->setData(MACRO_KEY_LABEL_ROLE, row.label);
            item->setData(MACRO_TYPE_ROLE, row.type);
            const QString shown_label = row.label.isEmpty() ? QStringLiteral("미지정") : row.label;
            item->setToolTip(shown_label + QStringLiteral(" / ") + row.type_label);
            item->setData(Qt::AccessibleTextRole, row.name + QLatin1Char(' ') + shown_label);
            macro_list->addItem(item);
        }
        macro_list->setUpdatesEnabled(true);
    }
    macro_list->setProperty(BUILT_QUERY_PROPERTY, query);
    if (macro_count_label != nullptr) {
        const QString count = QString::number(macros_.size());
        macro_count_label->setText(count);
        // A screen reader reads the name, not the badge: the number goes with it.
        macro_count_label->setAccessibleName(QStringLiteral("매크로 수 ") + count);
        macro_count_label->setAccessibleDescription(QStringLiteral("매크로 %1개").arg(count));
    }
    if (selected_macro_index_ >= 0) {
        select_macro_index(selected_macro_index_);
    }
}

// --- the search field -------------------------------------------------------------------------

void MainWindow::watch_macro_search_input()
{
    auto* relay = new SearchInputRelay(
        macro_search, [this](QEvent* event) { handle_macro_search_event(event); },
        [this] {
            // A key that changed neither the text nor the composition changes no row.
            if (macro_list != nullptr &&
                macro_list->property(BUILT_QUERY_PROPERTY).toString() != macro_search_query()) {
                refresh_macro_list();
            }
        });
    relay->setObjectName(QStringLiteral("macroSearchRelay"));
    macro_search->installEventFilter(relay);
}

void MainWindow::handle_macro_search_event(QEvent* event)
{
    auto* relay = macro_search->findChild<SearchInputRelay*>(QStringLiteral("macroSearchRelay"),
                                                             Qt::FindDirectChildrenOnly);
    switch (event->type()) {
    case QEvent::InputMethod:
        // Korean is searched while a syllable is still being composed.
        macro_search_preedit_ = static_cast<QInputMethodEvent*>(event)->preeditString();
        [[fallthrough]];
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (relay != nullptr) {
            relay->schedule_refresh();
        }
        break;
    case QEvent::FocusOut:
        // The input method drops an unfinished composition when the field loses the focus.
        if (!macro_search_preedit_.isEmpty()) {
            macro_search_preedit_.clear();
            refresh_macro_list();
        }
        break;
    default:
        break;
    }
}

// --- selection --------------------------------------------------------------------------------

void MainWindow::on_key_selected(const QString& key_name)
{
    selected_key_ = model::normalize_key(key_name.toStdString());
    if (keyboard_map != nullptr) {
        keyboard_map->update_mapping(active_profile_macros(), selected_key_);
    }
}

void MainWindow::on_macro_selected(int)
{
    const auto index = current_macro_index();
    selected_macro_index_ = index.value_or(-1);
    if (!index) {
        return;
    }
    selected_key_ = mapped_key_for_macro(macros_[*index].id);
    if (keyboard_map != nullptr) {
        keyboard_map->update_mapping(active_profile_macros(), selected_key_);
    }
}

// --- switching --------------------------------------------------------------------------------

void MainWindow::on_profile_changed(int index)
{
    if (index < 0 || profile_combo == nullptr) {
        return;
    }
    // Clicking the reorder arrows never switches the profile, whatever the list did.
    if (profile_combo->arrow_guard_active()) {
        profile_combo->restore_guarded_profile();
        return;
    }
    const std::string id = profile_combo->itemData(index, ReorderableProfileComboBox::ID_ROLE)
                               .toString()
                               .toStdString();
    if (id.empty() || id == active_profile_id_) {
        return;
    }
    active_profile_id_ = id;
    note_profile_chosen_by_hand();
    selected_key_.reset();
    save_profile_selection();
}

void MainWindow::switch_profile_by_hotkey(int profile_index)
{
    controller_->settle_profile_hotkey_state(profile_index);
    if (device_operation_running()) {
        log(QStringLiteral("장치 작업 중에는 프로필 전환을 잠시 보류합니다."));
        return;
    }
    const double now = controller_->core().now();
    const auto last = profile_hotkey_last_switch_.find(profile_index);
    if (last != profile_hotkey_last_switch_.end() &&
        now - last->second < PROFILE_HOTKEY_DEBOUNCE_SECONDS) {
        return;
    }
    profile_hotkey_last_switch_[profile_index] = now;

    const int n = profile_index + 1;
    if (profile_index < 0 || profile_index >= static_cast<int>(profiles_.size())) {
        log(QStringLiteral("Win+F%1: 해당 순서의 프로필이 없음").arg(n));
        return;
    }
    const model::ProfileModel& target = profiles_[profile_index];
    const QString name = to_qstring(target.name);
    if (target.id == active_profile().id) {
        // Asking by hand for the profile in force makes it the user's choice all the same.
        if (app_profile_active_) {
            note_profile_chosen_by_hand();
            save_profile_selection();
        }
        log(QStringLiteral("프로필 유지: %1").arg(name));
        return;
    }
    active_profile_id_ = target.id;
    note_profile_chosen_by_hand();
    selected_key_.reset();
    save_profile_selection();
    log(QStringLiteral("프로필 전환: Win+F%1 → %2").arg(n).arg(name));
}

void MainWindow::on_profile_order_changed(const QStringList& ordered_ids,
                                          const QString& active_profile_id)
{
    std::vector<std::string> ids;
    for (const QString& id : ordered_ids) {
        if (!id.isEmpty()) {
            ids.push_back(id.toStdString());
        }
    }
    std::set<std::string> wanted(ids.begin(), ids.end());
    std::set<std::string> present;
    for (const auto& profile : profiles_) {
        present.insert(profile.id);
    }
    if (ids.size() != profiles_.size() || wanted != present) {
        refresh_profile_combo();
        return;
    }
    bool unchanged = true;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        unchanged = unchanged && profiles_[i].id == ids[i];
    }
    if (unchanged) {
        return;
    }
    std::vector<model::ProfileModel> reordered;
    reordered.reserve(profiles_.size());
    for (const auto& id : ids) {
        const auto it = std::find_if(profiles_.begin(), profiles_.end(),
                                     [&](const model::ProfileModel& p) { return p.id == id; });
        reordered.push_back(std::move(*it));
    }
    profiles_ = std::move(reordered);
    const std::string active = active_profile_id.toStdString();
    if (present.count(active) != 0) {
        active_profile_id_ = active;
    }
    save_macros();
    log(QStringLiteral("프로필 순서 저장"));
}

// --- the profile menu -------------------------------------------------------------------------

QMenu* MainWindow::build_profile_menu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("profileMenu"));
    connect(menu->addAction(QStringLiteral("새 프로필")), &QAction::triggered, this,
            &MainWindow::add_profile);
    connect(menu->addAction(QStringLiteral("프로필 복제")), &QAction::triggered, this,
            &MainWindow::duplicate_profile);
    connect(menu->addAction(QStringLiteral("이름 변경")), &QAction::triggered, this,
            &MainWindow::rename_profile);
    connect(menu->addAction(QStringLiteral("삭제")), &QAction::triggered, this,
            &MainWindow::delete_profile);
    menu->addSeparator();
    QAction* apps = menu->addAction(QStringLiteral("앱 연결…"));
    apps->setObjectName(QStringLiteral("profileAppsAction"));
    connect(apps, &QAction::triggered, this, &MainWindow::edit_profile_apps);
    return menu;
}

void MainWindow::show_profile_menu()
{
    QMenu* menu = build_profile_menu();
    const QPoint at = profile_menu_btn != nullptr
                          ? profile_menu_btn->mapToGlobal(profile_menu_btn->rect().bottomLeft())
                          : QCursor::pos();
    menu->exec(at);
    menu->deleteLater();
}

void MainWindow::add_profile()
{
    const auto answer =
        prompts_->text_input(this, QStringLiteral("새 프로필"), QStringLiteral("프로필 이름"),
                             QStringLiteral("새 프로필"));
    if (!answer || answer->trimmed().isEmpty()) {
        return;
    }
    model::ProfileModel profile;
    profile.id = model::new_uuid4();
    profile.name = answer->trimmed().toStdString();
    active_profile_id_ = profile.id;
    profiles_.push_back(std::move(profile));
    note_profile_chosen_by_hand();
    save_macros();
}

void MainWindow::duplicate_profile()
{
    const model::ProfileModel& source = active_profile();
    model::ProfileModel copy = source; // its own mapping table
    copy.id = model::new_uuid4();
    copy.name = source.name + " - 복제";
    // A program belongs to one profile: the copy follows none until the user links one.
    copy.apps.clear();
    const QString source_name = to_qstring(source.name);
    const QString new_name = to_qstring(copy.name);
    active_profile_id_ = copy.id;
    profiles_.push_back(std::move(copy));
    note_profile_chosen_by_hand();
    selected_key_.reset();
    save_macros();
    log(QStringLiteral("프로필 복제: %1 → %2").arg(source_name, new_name));
}

void MainWindow::rename_profile()
{
    // The dialog runs an event loop: the profile is found again by its id afterwards.
    const std::string id = active_profile().id;
    const auto answer =
        prompts_->text_input(this, QStringLiteral("프로필 이름 변경"),
                             QStringLiteral("프로필 이름"), to_qstring(active_profile().name));
    if (!answer || answer->trimmed().isEmpty()) {
        return;
    }
    const auto it = std::find_if(profiles_.begin(), profiles_.end(),
                                 [&](const model::ProfileModel& p) { return p.id == id; });
    if (it == profiles_.end()) {
        return;
    }
    it->name = answer->trimmed().toStdString();
    save_macros();
}

void MainWindow::delete_profile()
{
    if (profiles_.size() <= 1) {
        prompts_->information(this, QStringLiteral("안내"),
                              QStringLiteral("마지막 프로필은 삭제할 수 없어."));
        return;
    }
    const std::string id = active_profile().id;
    const QString name = to_qstring(active_profile().name);
    if (!prompts_->question(this, QStringLiteral("삭제"),
                            QStringLiteral("'%1' 프로필을 삭제할까?").arg(name))) {
        return;
    }
    // The question box runs an event loop: remove the profile that was asked about.
    const auto it = std::find_if(profiles_.begin(), profiles_.end(),
                                 [&](const model::ProfileModel& p) { return p.id == id; });
    if (it == profiles_.end() || profiles_.size() <= 1) {
        return;
    }
    profiles_.erase(it);
    active_profile_id_ = profiles_.front().id;
    note_profile_chosen_by_hand();
    selected_key_.reset();
    save_macros();
}

// --- mappings ---------------------------------------------------------------------------------

void MainWindow::map_macro_to_key(int row, const QString& key_name)
{
    if (row < 0 || row >= static_cast<int>(macros_.size())) {
        return;
    }
    const std::string key = model::normalize_key(key_name.toStdString());
    if (key.empty()) {
        return;
    }
    const model::MacroModel& macro = macros_[row];
    auto& mappings = active_profile().mappings;
    std::erase_if(mappings, [&](const auto& mapping) {
        return model::normalize_key(mapping.first) == key || mapping.second == macro.id;
    });
    active_profile().set_mapping(key, macro.id);
    selected_key_ = key;
    selected_macro_index_ = row;
    const QString name = to_qstring(macro.name);
    const QString display =
        to_qstring(model::display_trigger_with_modifier(key, macro.trigger_modifier));
    save_macros();
    select_macro_index(row);
    log(QStringLiteral("'%1' 매크로를 %2 키에 매핑").arg(name, display));
}

QMenu* MainWindow::build_mapping_menu(const QString& key_name)
{
    const std::string key = model::normalize_key(key_name.toStdString());
    const std::string* macro_id = active_profile().mapped_macro_id(key);
    const model::MacroModel* macro = macro_id != nullptr ? macro_by_id(*macro_id) : nullptr;
    if (macro == nullptr) {
        return nullptr;
    }
    const std::string display =
        macro->trigger_modifier.empty()
            ? model::display_trigger_key(key)
            : model::display_trigger_with_modifier(key, macro->trigger_modifier);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mappingMenu"));
    QAction* title =
        menu->addAction(to_qstring(display) + QStringLiteral("  ") + to_qstring(macro->name));
    title->setEnabled(false);
    menu->addSeparator();
    const QString target = to_qstring(key);
    connect(menu->addAction(QStringLiteral("기본값 사용")), &QAction::triggered, this,
            [this, target] { reset_mapping_to_default(target); });
    return menu;
}

void MainWindow::show_mapping_menu(const QString& key_name, const QPoint& global_pos)
{
    QMenu* menu = build_mapping_menu(key_name);
    if (menu == nullptr) {
        return;
    }
    menu->exec(global_pos);
    menu->deleteLater();
}

void MainWindow::reset_mapping_to_default(const QString& key_name)
{
    const std::string key = model::normalize_key(key_name.toStdString());
    if (key.empty() || !active_profile().remove_mapping(key)) {
        return;
    }
    if (selected_key_ && model::normalize_key(*selected_key_) == key) {
        selected_key_.reset();
    }
    save_macros();
    log(QStringLiteral("%1 맵핑을 기본값으로 되돌림")
            .arg(to_qstring(model::display_trigger_key(key))));
}

} // namespace qs::ui
