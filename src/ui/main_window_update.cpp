// The self-update as the window runs it: the silent check after start and the manual one from
// the settings, the offer, the download on a worker thread, and the hand-over to the replacer.
#include "ui/main_window.h"

#include "model/app_version.h"
#include "platform/process_info.h"
#include "ui/settings_dialog.h"
#include "update/update_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace qs::ui {

namespace {

QString current_version_text()
{
    return QString::fromLatin1(model::APP_VERSION);
}

} // namespace

void MainWindow::set_update_operation_running(bool running)
{
    update_operation_running_ = running;
    if (settings_dialog) {
        settings_dialog->refresh_update_section();
    }
}

void MainWindow::start_update_thread(const char* name, std::function<void()> work)
{
    QThread* thread = QThread::create([name, work = std::move(work)] {
        platform::set_current_thread_name(name);
        work();
    });
    thread->setObjectName(QString::fromLatin1(name));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    update_thread_ = thread;
    thread->start();
}

void MainWindow::stop_update_thread()
{
    if (!update_thread_) {
        return;
    }
    // The request watches for this and ends within a tenth of a second; its result, queued to a
    // window that is going, is dropped.
    update_thread_->requestInterruption();
    update_thread_->wait();
}

const UpdateSteps& MainWindow::update_steps()
{
    if (!update_steps_.fetch_manifest || !update_steps_.download ||
        !update_steps_.launch_replacer || !update_steps_.clean_leftovers) {
        const UpdateSteps defaults = default_update_steps(options_.paths, [this](const QString& w) {
            QMetaObject::invokeMethod(
                this, [this, w] { log(w); }, Qt::QueuedConnection);
        });
        const UpdateSteps& given = options_.update_steps;
        update_steps_.fetch_manifest =
            given.fetch_manifest ? given.fetch_manifest : defaults.fetch_manifest;
        update_steps_.download = given.download ? given.download : defaults.download;
        update_steps_.launch_replacer =
            given.launch_replacer ? given.launch_replacer : defaults.launch_replacer;
        update_steps_.clean_leftovers =
            given.clean_leftovers ? given.clean_leftovers : defaults.clean_leftovers;
    }
    return update_steps_;
}

void MainWindow::check_for_updates(bool manual)
{
    if (update_operation_running_ || shutdown_completed_) {
        if (manual && !shutdown_completed_) {
            prompts_->information(this, QStringLiteral("업데이트"),
                                  QStringLiteral("업데이트를 확인하고 있습니다."));
        }
        return;
    }
    set_update_operation_running(true);
    trace_line(std::string("update_check manual=") + (manual ? "True" : "False"));
    auto fetch = update_steps().fetch_manifest;
    // The check after start also clears what an earlier run left behind; no update of this
    // run has started yet, so nothing it removes is in use.
    auto clean = manual ? std::function<std::vector<QString>()>() : update_steps().clean_leftovers;
    start_update_thread("update-check", [this, fetch, clean, manual] {
        if (clean) {
            for (const QString& path : clean()) {
                QMetaObject::invokeMethod(
                    this,
                    [this, path] {
                        log(QStringLiteral("지난 실행이 남긴 임시 파일을 지웠습니다: ") + path);
                    },
                    Qt::QueuedConnection);
            }
        }
        QString error;
        const auto manifest = fetch(error);
        QVariant carried;
        if (manifest) {
            carried = QVariant::fromValue(*manifest);
        } else if (error.isEmpty()) {
            error = QStringLiteral("업데이트 정보를 읽지 못했습니다.");
        }
        emit update_check_finished(carried, manifest ? QString() : error, manual);
    });
}

void MainWindow::handle_update_check_finished(const QVariant& manifest, const QString& error,
                                              bool manual)
{
    set_update_operation_running(false);
    if (shutdown_completed_) {
        return;
    }
    if (!manifest.canConvert<update::UpdateManifest>() || !error.isEmpty()) {
        trace_line("update_check_failed manual=" + std::string(manual ? "True" : "False") +
                   " error=" + error.toStdString());
        if (manual) {
            prompts_->warning(this, QStringLiteral("업데이트 확인 실패"),
                              QStringLiteral("NAS의 업데이트 정보를 확인하지 못했습니다.\n\n") +
                                  error);
        }
        return;
    }
    const auto offer = manifest.value<update::UpdateManifest>();
    if (!update::is_newer_version(offer.version, model::APP_VERSION)) {
        if (manual) {
            prompts_->information(
                this, QStringLiteral("업데이트"),
                QStringLiteral("현재 v%1이 최신 버전입니다.").arg(current_version_text()));
        }
        return;
    }
    QString text = QStringLiteral("새 버전 v%1을 다운로드할까요?\n\n현재 버전: v%2")
                       .arg(QString::fromStdString(offer.version), current_version_text());
    if (!offer.notes.empty()) {
        text += QStringLiteral("\n\n업데이트 내용:\n") + QString::fromStdString(offer.notes);
    }
    if (prompts_->question(this, QStringLiteral("새 업데이트"), text)) {
        download_and_install_update(offer);
    }
}

void MainWindow::download_and_install_update(const update::UpdateManifest& manifest)
{
    if (update_operation_running_ || shutdown_completed_) {
        return;
    }
    set_update_operation_running(true);
    trace_line("update_download version=" + manifest.version);
    auto download = update_steps().download;
    start_update_thread("update-download", [this, download, manifest] {
        QString error;
        const auto path = download(manifest, error);
        if (!path && error.isEmpty()) {
            error = QStringLiteral("다운로드에 실패했습니다.");
        }
        emit update_download_finished(path.value_or(QString()), path ? QString() : error);
    });
}

void MainWindow::handle_update_download_finished(const QString& path, const QString& error)
{
    set_update_operation_running(false);
    if (!error.isEmpty() || path.isEmpty()) {
        trace_line("update_download_failed error=" + error.toStdString());
        prompts_->warning(this, QStringLiteral("업데이트 실패"),
                          QStringLiteral("새 버전을 다운로드하지 못했습니다.\n\n") + error);
        return;
    }
    QString launch_error;
    if (!update_steps().launch_replacer(path, launch_error)) {
        // The download and its folder go: nothing of a refused update stays behind.
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        trace_line("update_replacer_failed error=" + launch_error.toStdString());
        prompts_->warning(this, QStringLiteral("업데이트 실패"),
                          QStringLiteral("새 버전 교체를 시작하지 못했습니다.\n\n") + launch_error);
        return;
    }
    trace_line("update_replacer_started");
    prompts_->information(this, QStringLiteral("업데이트 준비 완료"),
                          QStringLiteral("새 버전 다운로드가 완료되었습니다.\n프로그램을 종료하고 "
                                         "자동으로 다시 실행합니다."));
    quit_from_tray();
}

} // namespace qs::ui
