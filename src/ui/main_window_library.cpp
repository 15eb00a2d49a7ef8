// The macro library of the main window: helpers over macros and profiles, the PC saves, the
// views built from them, and creating, editing and deleting macros from the sidebar.

#include "engine/macro_controller.h"
#include "model/key_names.h"
#include "model/uuid.h"
#include "ui/main_window.h"

#include "ui/macro_list_widget.h"

#include <QSignalBlocker>

#include <algorithm>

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

// --- helpers ----------------------------------------------------------------------------------

void MainWindow::ensure_macro_ids()
{
    for (auto& macro : macros_) {
        if (macro.id.empty()) {
            macro.id = model::new_uuid4();
        }
    }
}

model::ProfileModel& MainWindow::active_profile()
{
    if (profiles_.empty()) {
        profiles_ = model::MacroStore::default_profiles();
    }
    auto it = std::find_if(profiles_.begin(), profiles_.end(), [&](const model::ProfileModel& p) {
        return p.id == active_profile_id_;
    });
    if (it != profiles_.end()) {
        return *it;
    }
    active_profile_id_ = profiles_.front().id;
    return profiles_.front();
}

const model::MacroModel* MainWindow::macro_by_id(const std::string& id) const
{
    auto it = std::find_if(macros_.begin(), macros_.end(),
                           [&](const model::MacroModel& m) { return m.id == id; });
    return it == macros_.end() ? nullptr : &*it;
}

std::string MainWindow::mapped_key_for_macro(const std::string& id)
{
    for (const auto& [key, macro_id] : active_profile().mappings) {
        if (macro_id == id) {
            return key;
        }
    }
    return {};
}

std::vector<model::MacroModel> MainWindow::active_profile_macros()
{
    std::vector<model::MacroModel> armed;
    for (const auto& [key, macro_id] : active_profile().mappings) {
        const model::MacroModel* macro = macro_by_id(macro_id);
        if (macro == nullptr) {
            continue;
        }
        // An independent record through the stored form, as the engine keeps what it is given.
        auto copy = model::MacroModel::from_dict(macro->to_dict());
        model::MacroModel armed_macro = copy ? std::move(*copy) : *macro;
        armed_macro.trigger_key = model::normalize_key(key);
        armed.push_back(std::move(armed_macro));
    }
    return armed;
}

QString MainWindow::_macro_type_label(const QString& macro_type)
{
    return QString::fromStdString(model::macro_type_list_label(macro_type.toStdString()));
}

// --- PC saves -----------------------------------------------------------------------------------

bool MainWindow::persist_pc_raw(const nlohmann::ordered_json& raw)
{
    last_save_declined_ = false;
    // Loading left part of the user's file unread and could not keep a copy of it: writing now
    // would replace that part with nothing, so only the user may decide to.
    if (save_would_lose_data_ && !data_loss_save_agreed_) {
        const bool agreed = prompts_->question(
            this, QStringLiteral("저장 확인"),
            QStringLiteral("매크로 파일의 일부를 읽지 못했고 원래 파일의 사본도 만들지 못했어.\n"
                           "지금 저장하면 읽지 못한 내용이 파일에서 사라져.\n\n%1\n\n"
                           "그래도 저장할까?")
                .arg(path_text(options_.paths.data_file())));
        if (!agreed) {
            last_save_declined_ = true;
            last_pc_save_succeeded_ = false;
            log(QStringLiteral("PC 저장 보류: 읽지 못한 내용을 지키려고 저장하지 않음"));
            return false;
        }
        data_loss_save_agreed_ = true;
    }
    std::string error;
    if (!model::MacroStore::write_json_atomic(options_.paths.data_file(), raw, &error)) {
        last_pc_save_succeeded_ = false;
        log(QStringLiteral("PC 저장 실패: ") + to_qstring(error));
        return false;
    }
    last_pc_save_succeeded_ = true;
    pc_config_available_ = true;
    pc_save_failure_warned_ = false;
    return true;
}

bool MainWindow::persist_app_data()
{
    active_profile();
    const nlohmann::ordered_json raw =
        model::MacroStore::app_data_to_raw(macros_, profiles_, stored_profile_id());
    if (persist_pc_raw(raw)) {
        pending_pc_raw_.reset();
        return true;
    }
    pending_pc_raw_ = raw;
    return false;
}

void MainWindow::save_macros()
{
    const bool saved = persist_app_data();
    refresh_all();
    if (saved) {
        log(QStringLiteral("매크로 저장 완료 (PC)"));
        return;
    }
    if (!last_save_declined_ && !pc_save_failure_warned_) {
        pc_save_failure_warned_ = true;
        prompts_->warning(this, QStringLiteral("PC 저장 실패"),
                          QStringLiteral("PC 설정 파일을 저장하지 못했습니다."));
    }
}

void MainWindow::save_profile_selection()
{
    persist_app_data();
    refresh_all();
}

bool MainWindow::retry_pending_saves()
{
    if (!pending_pc_raw_) {
        return true;
    }
    // A save the user declined (it would overwrite data loading could not read) stays declined.
    if (save_would_lose_data_ && !data_loss_save_agreed_) {
        return false;
    }
    if (!persist_pc_raw(*pending_pc_raw_)) {
        return false;
    }
    pending_pc_raw_.reset();
    log(QStringLiteral("매크로 저장 완료 (PC, 재시도)"));
    return true;
}

// --- views --------------------------------------------------------------------------------------

void MainWindow::select_macro_index(int macro_index)
{
    if (macro_list == nullptr) {
        return;
    }
    // A selection made by the program shows the macro; it is not the user picking a macro, so
    // the selected key stays as the operation that called this left it.
    const QSignalBlocker blocker(macro_list);
    selected_macro_index_ = -1;
    macro_list->setCurrentRow(-1);
    for (int row = 0; row < macro_list->count(); ++row) {
        if (macro_list->item(row)->data(Qt::UserRole).toInt() == macro_index) {
            macro_list->setCurrentRow(row);
            selected_macro_index_ = macro_index;
            return;
        }
    }
}

std::optional<int> MainWindow::current_macro_index() const
{
    if (macro_list == nullptr || macro_list->currentItem() == nullptr) {
        return std::nullopt;
    }
    bool ok = false;
    const int index = macro_list->currentItem()->data(Qt::UserRole).toInt(&ok);
    if (!ok || index < 0 || index >= static_cast<int>(macros_.size())) {
        return std::nullopt;
    }
    return index;
}

// --- macros from the sidebar ------------------------------------------------------------------

void MainWindow::add_macro()
{
    model::MacroModel macro;
    macro.name = "새 매크로";
    macro.id = model::new_uuid4();
    macro.trigger_key = selected_key_.value_or(std::string());
    open_macro_editor(macro, std::nullopt);
}

void MainWindow::edit_macro()
{
    const auto index = current_macro_index();
    if (!index) {
        prompts_->information(this, QStringLiteral("안내"),
                              QStringLiteral("편집할 매크로를 선택해."));
        return;
    }
    model::MacroModel copy = macros_[*index];
    copy.trigger_key = mapped_key_for_macro(copy.id);
    open_macro_editor(copy, *index);
}

void MainWindow::delete_macro_at(int row)
{
    if (row < 0 || row >= static_cast<int>(macros_.size())) {
        return;
    }
    const std::string name = macros_[row].name;
    const std::string id = macros_[row].id;
    if (!prompts_->question(this, QStringLiteral("삭제"),
                            QStringLiteral("'%1' 매크로를 삭제할까?").arg(to_qstring(name)))) {
        return;
    }
    // The question box runs an event loop: the library may have changed while it was open.
    const auto it = std::find_if(macros_.begin(), macros_.end(),
                                 [&](const model::MacroModel& m) { return m.id == id; });
    if (it == macros_.end()) {
        return;
    }
    row = static_cast<int>(it - macros_.begin());
    macros_.erase(it);

    const std::string active_id = active_profile().id;
    const std::string selected =
        selected_key_ ? model::normalize_key(*selected_key_) : std::string();
    bool selection_removed = false;
    for (auto& profile : profiles_) {
        auto& mappings = profile.mappings;
        for (auto m = mappings.begin(); m != mappings.end();) {
            if (m->second != id) {
                ++m;
                continue;
            }
            if (profile.id == active_id && !selected.empty() &&
                model::normalize_key(m->first) == selected) {
                selection_removed = true;
            }
            m = mappings.erase(m);
        }
    }
    if (selection_removed) {
        selected_key_.reset();
    }
    if (editing_macro_index_) {
        // Keep the open editor's index pointing at the macro it was opened on.
        const model::MacroModel* edited = macro_by_id(editing_macro_id_);
        editing_macro_index_ =
            edited ? std::optional<int>(static_cast<int>(edited - macros_.data())) : std::nullopt;
    }
    selected_macro_index_ = -1;
    save_macros();
    if (!macros_.empty()) {
        select_macro_index(std::min(row, static_cast<int>(macros_.size()) - 1));
    }
    log(QStringLiteral("'%1' 매크로 삭제").arg(to_qstring(name)));
}

} // namespace qs::ui
