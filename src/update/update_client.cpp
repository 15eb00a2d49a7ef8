#include "update/update_client.h"

#include "model/atomic_file.h"
#include "update/update_replacer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace qs::update {

namespace {

constexpr qint64 READ_CHUNK_BYTES = 1048576;
constexpr int MAX_REDIRECTS = 5;

QString https_required_text(const QUrl& url)
{
    return QStringLiteral("업데이트 주소가 HTTPS가 아닙니다: %1").arg(url.toDisplayString());
}

QString seconds_text(std::chrono::milliseconds time)
{
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'g', 3);
}

// How long one request may take.
struct RequestLimits {
    // Longest time without any progress.
    std::chrono::milliseconds idle;
    // Longest time for the whole request, given the body's size as far as it is known (its
    // Content-Length, or the bytes received so far when that is more; -1 before either).
    std::function<std::chrono::milliseconds(qint64 size)> deadline;
};

// The refusal for a response's status: only 2xx carries a body worth reading. A redirect is
// followed (or refused) by the redirect handling before any body is read.
QString status_refusal(QNetworkReply* reply)
{
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid()) {
        return {};
    }
    const int status = code.toInt();
    if (status >= 200 && status <= 299) {
        return {};
    }
    const QString reason =
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    return reason.isEmpty() ? QStringLiteral("업데이트 서버가 HTTP %1로 응답했습니다.").arg(status)
                            : QStringLiteral("업데이트 서버가 HTTP %1 (%2)로 응답했습니다.")
                                  .arg(status)
                                  .arg(reason);
}

bool is_redirect(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status <= 399 && reply->hasRawHeader(QByteArrayLiteral("Location"));
}

// One GET whose body goes to `consume` as it arrives. `consume` answers false (with `error`
// set) to end the request early: a full manifest or an oversized download. The status is
// judged as soon as the headers arrive, before any of the body is read.
bool https_get(const QUrl& url, const UpdateConnection& connection, const RequestLimits& limits,
               const std::function<bool(const QByteArray&, QString&)>& consume, QString& error)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        error = https_required_text(url);
        return false;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!connection.ca_file.empty()) {
        const auto extra =
            QSslCertificate::fromPath(QString::fromStdString(connection.ca_file), QSsl::Pem,
                                      QSslCertificate::PatternSyntax::FixedString);
        if (extra.isEmpty()) {
            error = QStringLiteral("업데이트 인증서 파일을 읽을 수 없습니다: %1")
                        .arg(QString::fromStdString(connection.ca_file));
            return false;
        }
        tls.addCaCertificates(extra);
    }

    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(UPDATE_USER_AGENT));
    request.setRawHeader("Cache-Control", "no-cache");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS);

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = network.get(request);
    reply->setReadBufferSize(READ_CHUNK_BYTES);

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(limits.idle);
    QTimer deadline;
    deadline.setSingleShot(true);
    std::chrono::milliseconds allowed{0};
    qint64 received = 0;
    QString failure;
    bool stopped = false;
    const auto fail = [&](const QString& why) {
        if (failure.isEmpty() && !stopped) {
            failure = why;
        }
        reply->abort();
    };
    // The deadline counts from the start of the request; a size learnt later moves it.
    const auto arm_deadline = [&] {
        qint64 size = received > 0 ? received : -1;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            size = std::max(size, length.toLongLong());
        }
        allowed = limits.deadline(size);
        const auto spent = std::chrono::milliseconds(clock.elapsed());
        deadline.start(std::max(std::chrono::milliseconds(0), allowed - spent));
    };
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        fail(QStringLiteral("업데이트 서버가 %1초 동안 응답하지 않았습니다.")
                 .arg(seconds_text(limits.idle)));
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        fail(QStringLiteral("업데이트 서버가 %1초 안에 응답을 마치지 않았습니다.")
                 .arg(seconds_text(allowed)));
    });
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        idle.start();
        if (target.scheme() != QLatin1String("https")) {
            fail(QStringLiteral("HTTPS가 아닌 주소로의 이동을 거부했습니다: %1")
                     .arg(target.toDisplayString()));
            return;
        }
        emit reply->redirectAllowed();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        idle.start();
        if (is_redirect(reply)) {
            return;
        }
        if (const QString refusal = status_refusal(reply); !refusal.isEmpty()) {
            // Nothing of this body is read; the request ends once the reply has finished
            // taking in its headers (an abort from inside this signal upsets its bookkeeping).
            if (failure.isEmpty()) {
                failure = refusal;
            }
            QMetaObject::invokeMethod(
                &loop,
                [reply] {
                    // A reply Qt has marked failed already ends on its own.
                    if (!reply->isFinished() && reply->error() == QNetworkReply::NoError) {
                        reply->abort();
                    }
                },
                Qt::QueuedConnection);
            return;
        }
        arm_deadline();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        if (is_redirect(reply)) {
            // The body of a redirect is nobody's business; Qt follows the redirect.
            reply->skip(reply->bytesAvailable());
            return;
        }
        if (const QString refusal = status_refusal(reply); !refusal.isEmpty()) {
            // Refused when the headers came; none of this body is looked at.
            if (failure.isEmpty()) {
                failure = refusal;
            }
            reply->skip(reply->bytesAvailable());
            return;
        }
        while (!stopped && failure.isEmpty() && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(READ_CHUNK_BYTES);
            received += chunk.size();
            QString why;
            if (!consume(chunk, why)) {
                if (why.isEmpty()) {
                    stopped = true;
                    reply->abort();
                } else {
                    fail(why);
                }
            }
        }
        if (!stopped && failure.isEmpty()) {
            arm_deadline();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A program that is closing asks its worker thread to stop; the request ends soon after.
    QTimer interruption;
    interruption.setInterval(100);
    QObject::connect(&interruption, &QTimer::timeout, &loop, [&] {
        if (QThread::currentThread()->isInterruptionRequested()) {
            fail(QStringLiteral("업데이트 작업이 취소되었습니다."));
        }
    });
    interruption.start();
    idle.start();
    arm_deadline();
    if (!reply->isFinished()) {
        loop.exec();
    }
    idle.stop();
    deadline.stop();

    if (!failure.isEmpty()) {
        error = failure;
    } else if (stopped) {
        // The consumer had all it wanted (its status was judged before it saw a byte).
    } else if (const QString refusal = status_refusal(reply); !refusal.isEmpty()) {
        error = refusal;
    } else if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
    }
    // The reply belongs to `network`, which ends with this call.
    return error.isEmpty();
}

} // namespace

std::vector<std::filesystem::path> remove_update_leftovers(const std::filesystem::path& temp_dir)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> removed;
    std::error_code ec;
    fs::directory_iterator it(temp_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path folder = it->path();
        std::error_code entry_ec;
        // Names as UTF-8: the narrow form of a path throws on Windows for characters outside
        // the code page, and any name may lie in the temporary folder.
        if (!model::path_to_utf8(folder.filename()).starts_with(DOWNLOAD_FOLDER_PREFIX) ||
            !it->is_directory(entry_ec) || it->is_symlink(entry_ec)) {
            continue;
        }
        bool ours = true;
        fs::directory_iterator inner(folder, entry_ec);
        for (; !entry_ec && inner != fs::directory_iterator(); inner.increment(entry_ec)) {
            const fs::path name = inner->path().filename();
            if ((name != DOWNLOAD_FILE_NAME && name != REPLACER_SCRIPT_NAME) ||
                !inner->is_regular_file(entry_ec)) {
                ours = false;
                break;
            }
        }
        if (!ours || entry_ec) {
            continue;
        }
        if (fs::remove_all(folder, entry_ec) != static_cast<std::uintmax_t>(-1) && !entry_ec) {
            removed.push_back(folder);
        }
    }
    return removed;
}

std::optional<UpdateManifest> fetch_update_manifest(const UpdateConnection& connection,
                                                    QString& error)
{
    QByteArray body;
    const auto keep = [&body](const QByteArray& chunk, QString&) {
        const qsizetype room = static_cast<qsizetype>(UPDATE_MANIFEST_MAX_BYTES) - body.size();
        body.append(chunk.left(room));
        // Reading stops once the limit is reached; what was read is judged as it stands.
        return body.size() < static_cast<qsizetype>(UPDATE_MANIFEST_MAX_BYTES);
    };
    RequestLimits limits{connection.check_timeout,
                         [&connection](qint64) { return connection.check_deadline; }};
    if (!https_get(QUrl(QString::fromStdString(connection.manifest_url)), connection, limits, keep,
                   error)) {
        return std::nullopt;
    }
    std::string why;
    auto manifest = parse_update_manifest(std::string_view(body.constData(), body.size()), why);
    if (!manifest) {
        error = QString::fromStdString(why);
    }
    return manifest;
}

std::optional<QString> download_update_exe(const UpdateManifest& manifest,
                                           const UpdateConnection& connection, QString& error)
{
    // QTemporaryDir makes the folder readable by this user alone (mode 0700; on Windows the
    // user's own temporary folder) and removes it again unless the download succeeds.
    QTemporaryDir folder(QDir::tempPath() + QLatin1Char('/') +
                         QLatin1String(DOWNLOAD_FOLDER_PREFIX) + QStringLiteral("XXXXXX"));
    if (!folder.isValid()) {
        error = QStringLiteral("임시 폴더를 만들 수 없습니다: %1").arg(folder.errorString());
        return std::nullopt;
    }
    const QString target = folder.filePath(QString::fromLatin1(DOWNLOAD_FILE_NAME));
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = QStringLiteral("임시 파일을 만들 수 없습니다: %1").arg(file.errorString());
        return std::nullopt;
    }
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 received = 0;
    const auto store = [&](const QByteArray& chunk, QString& why) {
        received += chunk.size();
        if (received > connection.max_download_bytes) {
            why = QStringLiteral("다운로드한 파일이 최대 크기(%1바이트)를 넘습니다.")
                      .arg(connection.max_download_bytes);
            return false;
        }
        digest.addData(chunk);
        if (file.write(chunk) != chunk.size()) {
            why = QStringLiteral("다운로드한 파일을 쓸 수 없습니다: %1").arg(file.errorString());
            return false;
        }
        return true;
    };
    const QUrl url(QString::fromStdString(manifest.url));
    RequestLimits limits{connection.download_timeout, [&connection](qint64 size) {
                             return download_deadline(connection, size);
                         }};
    const bool fetched = https_get(url, connection, limits, store, error);
    const bool written = file.flush();
    file.close();
    if (!fetched) {
        return std::nullopt;
    }
    if (!written) {
        error = QStringLiteral("다운로드한 파일을 쓸 수 없습니다: %1").arg(file.errorString());
        return std::nullopt;
    }
    if (received < UPDATE_MIN_DOWNLOAD_BYTES) {
        error = QString::fromUtf8(DOWNLOAD_TOO_SMALL_TEXT);
        return std::nullopt;
    }
    if (QString::fromLatin1(digest.result().toHex()) != QString::fromStdString(manifest.sha256)) {
        error = QString::fromUtf8(DOWNLOAD_DIGEST_MISMATCH_TEXT);
        return std::nullopt;
    }
    folder.setAutoRemove(false);
    return target;
}

} // namespace qs::update
