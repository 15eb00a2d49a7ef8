// The update client against a real HTTPS server on 127.0.0.1 (tests/tools/https_update_server.py)
// whose certificate comes from a CA made for this run alone.
#include "update/update_client.h"

#include "support/files.h"
#include "support/temp_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using qs::update::UpdateConnection;
using qs::update::UpdateManifest;

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The low eight
// bits of each generated number become one byte.
std::string random_bytes(std::size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(gen() & 0xFF);
    }
    return out;
}

// Gives the digest as 64 lower-case hex digits, the form the manifests in these tests carry.
std::string sha256_hex(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// One server process and its folder serve the whole suite, while the download folder and the
// connection settings are new for each test. Tests may therefore change the settings freely, but
// files they serve stay there for later tests.
class UpdateHttps : public ::testing::Test {
protected:
    // Starts the server once and learns its port from the first line it prints. If an assertion
    // fails here, port_ stays 0 and each test stops in SetUp.
    static void SetUpTestSuite()
    {
        // The folder must exist first, because its path is one of the server's arguments.
        served_ = new qs::support::TempDir("qs-update-served");
        server_ = new QProcess;
        server_->setProgram("python3");
        server_->setArguments(
            {QString::fromStdString(qs::support::source_file("tools/https_update_server.py")),
             "--dir", QString::fromStdString(served_->path().string())});
        // Error output goes straight to the test's own output, so the pipe read below carries only
        // standard output and the port line is not mixed with messages.
        server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_->start();
        ASSERT_TRUE(server_->waitForStarted(10000)) << "python3 cannot be started";
        std::string line;
        // The line may arrive in pieces, so reading goes on until a newline is seen. It also ends
        // when nothing arrives for 30 s or the process exits, and the next check then reports what
        // was received.
        while (line.find('\n') == std::string::npos && server_->waitForReadyRead(30000)) {
            line += server_->readAll().toStdString();
        }
        // rfind with position 0 matches only at the start of the text, which makes it a prefix
        // test.
        ASSERT_EQ(line.rfind("PORT ", 0), 0u) << "the test server did not start: " << line;
        // Skips the five characters of "PORT "; the conversion stops at the newline, so "PORT
        // 40123\n" gives 40123.
        port_ = std::stoi(line.substr(5));
    }
    static void TearDownTestSuite()
    {
        // Also runs after a failed start, when the pointers may still be null. The process is
        // stopped before its folder is deleted, so it does not lose its files while running.
        if (server_ != nullptr) {
            server_->kill();
            server_->waitForFinished(5000);
        }
        delete server_;
        delete served_;
        server_ = nullptr;
        served_ = nullptr;
    }

    void SetUp() override
    {
        // Catches a server that did not start, since a fatal failure in the suite's set-up does
        // not by itself stop the tests.
        ASSERT_GT(port_, 0);
        // Downloads go to a temporary folder of this test alone, so "nothing left behind" is
        // checked on a folder nobody else writes to.
        temp_ = std::make_unique<qs::support::TempDir>("qs-update-tmp");
        // qgetenv gives an empty value both for an unset and for an empty variable, so whether it
        // was set is remembered separately for TearDown.
        had_tmpdir_ = qEnvironmentVariableIsSet("TMPDIR");
        old_tmpdir_ = qgetenv("TMPDIR");
        // On Unix the temporary folder is looked up through TMPDIR, so downloads started after
        // this line land in the test's own folder.
        qputenv("TMPDIR", QByteArray::fromStdString(temp_->path().string()));
        connection_.ca_file = (served_->path() / "ca.pem").string();
        // Generous time-outs keep a slow machine from failing tests that are not about time; those
        // tests set shorter ones themselves.
        connection_.check_timeout = std::chrono::seconds(20);
        connection_.download_timeout = std::chrono::seconds(20);
    }
    // The variable belongs to the whole process, so it gets its old value back, or is removed if
    // it was not set before.
    void TearDown() override
    {
        if (had_tmpdir_) {
            qputenv("TMPDIR", old_tmpdir_);
        } else {
            qunsetenv("TMPDIR");
        }
    }

    std::string url(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    // A file written here under a name is requested as /files/ plus that name; other path prefixes
    // make the server misbehave in a chosen way.
    void serve(const std::string& name, const std::string& bytes) const
    {
        qs::support::write_bytes(served_->path() / name, bytes);
    }
    // Lists only the top level, which is enough: a private download folder left behind would
    // itself be an entry.
    std::vector<fs::path> left_in_temp() const
    {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(temp_->path())) {
            out.push_back(entry.path());
        }
        return out;
    }
    // Makes an offer without fetching a manifest, so the download can be tested alone and with any
    // digest.
    UpdateManifest offer(const std::string& path, const std::string& sha) const
    {
        return UpdateManifest{"9.9.9", url(path), sha, ""};
    }

    // Static because the suite's set-up and tear-down have no test object to work with.
    static inline qs::support::TempDir* served_ = nullptr;
    static inline QProcess* server_ = nullptr;
    static inline int port_ = 0;
    // Created in SetUp and deleted with the test object, by which time TearDown has already
    // restored TMPDIR.
    std::unique_ptr<qs::support::TempDir> temp_;
    bool had_tmpdir_ = false;
    QByteArray old_tmpdir_;
    UpdateConnection connection_;
};

TEST_F(UpdateHttps, FetchesAndNormalisesTheManifest)
{
    // The body starts with a UTF-8 byte order mark, its version has a leading v and its digest is
    // in upper case. The expectations below show all three normalised.
    serve("version.json", "\xEF\xBB\xBF{\"version\":\"v1.0.10\",\"url\":\"" + url("/files/q.exe") +
                              "\",\"sha256\":\"" + std::string(64, 'F') + "\",\"notes\":\"x\"}");
    connection_.manifest_url = url("/files/version.json");
    QString error;
    const auto manifest = qs::update::fetch_update_manifest(connection_, error);
    ASSERT_TRUE(manifest) << error.toStdString();
    EXPECT_EQ(manifest->version, "1.0.10");
    EXPECT_EQ(manifest->sha256, std::string(64, 'f'));
    EXPECT_EQ(manifest->notes, "x");
}

TEST_F(UpdateHttps, DownloadIsVerifiedAndKeptInAPrivateFolder)
{
    // The size is 1,052,897 bytes, a little over the smallest accepted download of 1,048,576, and
    // not a whole number of MiB.
    const std::string exe = random_bytes(1048576 + 4321, 7);
    serve("good.exe", exe);
    QString error;
    const auto path = qs::update::download_update_exe(offer("/files/good.exe", sha256_hex(exe)),
                                                      connection_, error);
    ASSERT_TRUE(path) << error.toStdString();
    const fs::path file = path->toStdString();
    EXPECT_EQ(file.filename(), "Quillstream.exe.new");
    // The file sits two levels down, in a folder of its own directly under the temporary one, and
    // the next check covers that folder's name prefix.
    EXPECT_EQ(file.parent_path().parent_path(), temp_->path());
    EXPECT_EQ(file.parent_path().filename().string().rfind("quillstream_update_", 0), 0u);
    EXPECT_EQ(qs::support::read_bytes(file), exe);
    const auto perms = fs::status(file.parent_path()).permissions();
    // Masks out the owner's bits: mode 0700 leaves nothing, while 0755 would leave read and
    // execute for group and others and fail.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(UpdateHttps, RejectedDownloadsLeaveNothingBehind)
{
    const std::string exe = random_bytes(1048576 + 10, 8);
    // One byte less than 1,048,576. Its offer carries the correct digest, so only the size can be
    // the reason for refusal.
    const std::string small = random_bytes(1048575, 9);
    serve("real.exe", exe);
    serve("small.exe", small);
    struct Case {
        const char* what;
        UpdateManifest manifest;
        std::int64_t max_bytes;
        std::string error_part;
    };
    // Each row has one thing wrong with it. The usual limit of 1 << 28 is 256 MiB; the endless
    // body gets 3 MiB instead, so that the size limit is reached quickly.
    const Case cases[] = {
        {"wrong digest", offer("/files/real.exe", std::string(64, '0')), 1 << 28,
         qs::update::DOWNLOAD_DIGEST_MISMATCH_TEXT},
        {"one byte under the minimum", offer("/files/small.exe", sha256_hex(small)), 1 << 28,
         qs::update::DOWNLOAD_TOO_SMALL_TEXT},
        {"endless body", offer("/endless", std::string(64, '0')), 3 * 1048576, "최대 크기"},
        {"missing file", offer("/files/none.exe", std::string(64, '0')), 1 << 28, "Not Found"},
        {"plain HTTP",
         UpdateManifest{"9", "http://127.0.0.1:" + std::to_string(port_) + "/files/real.exe",
                        sha256_hex(exe), ""},
         1 << 28, "HTTPS가 아닙니다"},
        {"redirect to HTTP", offer("/redirect-http/real.exe", sha256_hex(exe)), 1 << 28,
         "HTTPS가 아닌 주소로의 이동을 거부했습니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        connection_.max_download_bytes = c.max_bytes;
        QString error;
        EXPECT_FALSE(qs::update::download_update_exe(c.manifest, connection_, error));
        // Only a part of the message is compared, because the full text may carry details such as
        // a number or an address.
        EXPECT_NE(error.toStdString().find(c.error_part), std::string::npos) << error.toStdString();
        // Checked after each row, so a leftover is reported with the case that caused it.
        EXPECT_TRUE(left_in_temp().empty());
    }

    // A redirect that stays on HTTPS is followed.
    connection_.max_download_bytes = 1 << 28;
    QString error;
    // The counterpart of the refused redirect: the same file and digest are accepted when the new
    // address is HTTPS too.
    EXPECT_TRUE(qs::update::download_update_exe(offer("/redirect-https/real.exe", sha256_hex(exe)),
                                                connection_, error))
        << error.toStdString();
}

TEST_F(UpdateHttps, ManifestRequestsThatMustFail)
{
    // More than 262,144 bytes of otherwise valid JSON: reading stops at the limit and what was
    // read is not a manifest.
    std::string huge = "{\"version\":\"2\",\"url\":\"u\",\"sha256\":\"" + std::string(64, 'a') +
                       "\",\"notes\":\"" + std::string(300000, 'n') + "\"}";
    serve("huge.json", huge);
    struct Case {
        const char* what;
        std::string url;
        std::string ca_file;
        std::string error_part;
    };
    // Copied because the loop overwrites the connection's own setting with each row's value.
    const std::string ca = connection_.ca_file;
    // The rows cover two sides: bodies that are too long to be read whole, and connections that
    // must be refused before any body counts, by scheme, certificate or a port without a listener.
    const Case cases[] = {
        {"oversize manifest", url("/files/huge.json"), ca, qs::update::MANIFEST_NOT_OBJECT_TEXT},
        {"endless manifest", url("/endless"), ca, qs::update::MANIFEST_NOT_OBJECT_TEXT},
        {"plain HTTP", "http://127.0.0.1:" + std::to_string(port_) + "/files/huge.json", ca,
         "HTTPS가 아닙니다"},
        {"redirect to HTTP", url("/redirect-http/huge.json"), ca, "거부했습니다"},
        {"certificate from an unknown CA", url("/files/huge.json"), "", ""},
        {"unreadable CA file", url("/files/huge.json"), "/nonexistent/ca.pem", "인증서 파일"},
        {"nobody listening", "https://127.0.0.1:1/quillstream/version.json", ca, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        connection_.manifest_url = c.url;
        connection_.ca_file = c.ca_file;
        QString error;
        EXPECT_FALSE(qs::update::fetch_update_manifest(connection_, error));
        // Each refusal must come with a message, whatever its wording, since the caller has
        // nothing else to show.
        EXPECT_FALSE(error.isEmpty());
        EXPECT_NE(error.toStdString().find(c.error_part), std::string::npos) << error.toStdString();
    }
}

TEST_F(UpdateHttps, StatusIsJudgedBeforeTheBodyHoweverLarge)
{
    // A valid manifest padded with white space past the 262,144 bytes the reader takes: the
    // part it reads is still a valid manifest, so only the status can refuse it.
    std::string padded = "{\"version\":\"9.9.9\",\"url\":\"" + url("/files/q.exe") +
                         "\",\"sha256\":\"" + std::string(64, 'a') + "\"}";
    // White space after the closing brace is legal JSON, so cutting the body inside the padding
    // leaves a complete manifest.
    padded.append(300000, ' ');
    serve("padded.json", padded);

    connection_.manifest_url = url("/files/padded.json");
    QString error;
    // The control request: the same file is accepted with a normal status, so the refusal further
    // down can be put down to the status alone.
    const auto accepted = qs::update::fetch_update_manifest(connection_, error);
    ASSERT_TRUE(accepted) << "the padding alone must not spoil the manifest: "
                          << error.toStdString();
    EXPECT_EQ(accepted->version, "9.9.9");

    connection_.manifest_url = url("/status500/padded.json");
    // Cleared so that text from the earlier request cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(qs::update::fetch_update_manifest(connection_, error));
    EXPECT_NE(error.toStdString().find("HTTP 500"), std::string::npos) << error.toStdString();

    // A download answered with 500 is refused the same way, and leaves nothing behind.
    const std::string exe = random_bytes(1048576 + 77, 11);
    serve("err.exe", exe);
    error.clear();
    // The file is large enough and the digest is right, so only the status is left to refuse it.
    EXPECT_FALSE(qs::update::download_update_exe(offer("/status500/err.exe", sha256_hex(exe)),
                                                 connection_, error));
    EXPECT_NE(error.toStdString().find("HTTP 500"), std::string::npos) << error.toStdString();
    EXPECT_TRUE(left_in_temp().empty());
}

TEST_F(UpdateHttps, ATricklingServerHitsTheOverallDeadline)
{
    // A byte every 0.2 s keeps the idle time-out from ever firing (it is generous here, so a
    // loaded machine cannot fire it either); only the deadline ends the request. The server
    // trickles for a minute, so an end within 30 s can only be the deadline's.
    connection_.check_timeout = std::chrono::seconds(20);
    connection_.download_timeout = std::chrono::seconds(20);
    // This is the limit that ends the request; 1500 ms appears in the message as 1.5 seconds.
    connection_.check_deadline = std::chrono::milliseconds(1500);
    connection_.manifest_url = url("/trickle");
    QString error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(qs::update::fetch_update_manifest(connection_, error));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error.toStdString().find("1.5초 안에"), std::string::npos) << error.toStdString();
    // The lower bound shows that the request was not dropped early for another reason.
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(30));

    // The download's deadline is its base plus the time per MiB of its size (how the size
    // counts is UpdateDeadline's business; when the headers come late on a loaded machine the
    // base alone may already have run out).
    connection_.download_deadline_base = std::chrono::milliseconds(1000);
    // The large amount per MiB makes the total depend on whether the size is known yet, so the
    // message is compared without its number.
    connection_.download_deadline_per_mib = std::chrono::milliseconds(5000);
    error.clear();
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(qs::update::download_update_exe(offer("/trickle", std::string(64, '0')),
                                                 connection_, error));
    took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error.toStdString().find("초 안에 응답을 마치지 않았습니다"), std::string::npos)
        << error.toStdString();
    // Only the base is certain to have passed, so it is the lower bound here.
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_TRUE(left_in_temp().empty());
}

TEST(UpdateDeadline, GrowsWithTheSizeUpToTheLargestDownload)
{
    UpdateConnection c;
    EXPECT_EQ(c.check_deadline, std::chrono::seconds(15));
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct Case {
        std::int64_t bytes;
        milliseconds deadline;
    };
    // A started MiB counts in proportion at one second per MiB: 10.5 MiB adds 10,500 ms to the
    // base of 60,000 and gives 70,500. The size counts up to the download limit of 256 MiB, so the
    // longest deadline is 316 s.
    const Case cases[] = {
        {-1, seconds(60)}, // size not known yet
        {0, seconds(60)},
        {512 * 1024, milliseconds(60500)},
        {1048576, seconds(61)},
        {10 * 1048576 + 512 * 1024, milliseconds(70500)},
        {c.max_download_bytes, seconds(60 + 256)},
        {c.max_download_bytes * 4, seconds(60 + 256)}, // more than may ever arrive
    };
    for (const auto& k : cases) {
        EXPECT_EQ(qs::update::download_deadline(c, k.bytes), k.deadline) << k.bytes;
    }
}

TEST(UpdateLeftovers, OnlyFoldersHoldingNothingButAnUpdateGo)
{
    qs::support::TempDir temp("qs-update-leftovers");
    // Creates a folder holding the named files, each with one byte of content; an empty list
    // creates just the folder.
    const auto make = [&](const std::string& folder, std::vector<std::string> files) {
        fs::create_directories(temp.path() / folder);
        for (const auto& f : files) {
            qs::support::write_bytes(temp.path() / folder / f, "x");
        }
    };
    make("quillstream_update_empty", {});
    make("quillstream_update_failed", {"Quillstream.exe.new", "apply_update.cmd"});
    make("quillstream_update_script", {"apply_update.cmd"});
    // One foreign file is enough to keep the whole folder, including the update file beside it.
    make("quillstream_update_foreign", {"Quillstream.exe.new", "notes.txt"});
    make("quillstream_update_nested", {});
    // A directory that bears the name of an update file. It must not pass for that file, or
    // whatever it holds would be deleted with it.
    make("quillstream_update_nested/apply_update.cmd", {});
    make("other_update_x", {"Quillstream.exe.new"});
    // The prefix alone is not enough either: this is a plain file, and only folders may go.
    qs::support::write_bytes(temp.path() / "quillstream_update_file", "a file, not a folder");

    auto removed = qs::update::remove_update_leftovers(temp.path());
    // Directory iteration has no fixed order, so the result is sorted before it is compared.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<fs::path>{temp.path() / "quillstream_update_empty",
                                              temp.path() / "quillstream_update_failed",
                                              temp.path() / "quillstream_update_script"}));
    for (const char* kept : {"quillstream_update_foreign", "quillstream_update_nested",
                             "other_update_x", "quillstream_update_file"}) {
        EXPECT_TRUE(fs::exists(temp.path() / kept)) << kept;
    }
    // A folder that does not exist gives an empty list and no exception.
    EXPECT_TRUE(qs::update::remove_update_leftovers(temp.path() / "missing").empty());
}

TEST_F(UpdateHttps, AStalledServerHitsTheTimeout)
{
    connection_.manifest_url = url("/stall");
    // Short enough to end the stalled request quickly; the overall deadline keeps its default of
    // 15 s.
    connection_.check_timeout = std::chrono::milliseconds(300);
    QString error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(qs::update::fetch_update_manifest(connection_, error));
    EXPECT_NE(error.toStdString().find("응답하지 않았습니다"), std::string::npos)
        << error.toStdString();
    // The server stalls for a minute; only the time-out can have ended the request this soon.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    // The download has its own time-out, so it is shortened separately, and its folder must be
    // gone after the failure.
    connection_.download_timeout = std::chrono::milliseconds(300);
    EXPECT_FALSE(
        qs::update::download_update_exe(offer("/stall", std::string(64, '0')), connection_, error));
    EXPECT_TRUE(left_in_temp().empty());
}

} // namespace
