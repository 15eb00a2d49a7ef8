// The autostart task's definition read back by an XML parser, as Task Scheduler reads it: paths
// and accounts with &, <, quotes and Hangul must give a well-formed document with the values
// intact.

#include "model/startup_task.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

namespace {

struct ParsedTask {
    QStringList elements;                 // every element, in document order
    std::map<QString, QStringList> texts; // text of each leaf element, by name
    QString version;
    QString namespace_uri;
    QString principal_id;
    QString actions_context;
    QString declared_encoding;
};

ParsedTask parse(const std::string& bytes)
{
    ParsedTask out;
    QXmlStreamReader reader(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    QString current_text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartDocument()) {
            out.declared_encoding = reader.documentEncoding().toString();
        } else if (reader.isStartElement()) {
            const QString name = reader.name().toString();
            out.elements << name;
            current_text.clear();
            if (name == QLatin1String("Task")) {
                out.version = reader.attributes().value(QStringLiteral("version")).toString();
                out.namespace_uri = reader.namespaceUri().toString();
            } else if (name == QLatin1String("Principal")) {
                out.principal_id = reader.attributes().value(QStringLiteral("id")).toString();
            } else if (name == QLatin1String("Actions")) {
                out.actions_context =
                    reader.attributes().value(QStringLiteral("Context")).toString();
            }
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            current_text += reader.text().toString();
        } else if (reader.isEndElement()) {
            if (!current_text.isEmpty()) {
                out.texts[reader.name().toString()] << current_text;
            }
            current_text.clear();
        }
    }
    EXPECT_FALSE(reader.hasError())
        << reader.errorString().toStdString() << " at line " << reader.lineNumber();
    return out;
}

TEST(StartupTaskXmlDocument, SpecialCharactersGiveAWellFormedTaskWithTheValuesIntact)
{
    const struct {
        const char* name;
        std::string account;
        std::string folder;
    } cases[] = {
        {"plain", "OFFICE\\kim", "C:\\Tools\\Quillstream"},
        {"ampersand", "R&D\\kim", "C:\\Tom & Jerry\\Q"},
        {"angle brackets", "kim", "C:\\a<b>c\\<script>"},
        {"quotes", "O'Neil", "C:\\\"quoted\" 'single'"},
        {"hangul", "회사\\홍길동", "C:\\Users\\홍길동\\바탕 화면\\퀼스트림"},
        {"entity lookalike", "kim", "C:\\&amp;\\&lt;x&gt;"},
        {"all at once", "A&B<C>\\'\"한\"", "D:\\&<>\"'한글 & <더>"},
    };
    const QStringList expected_order = {"Task",
                                        "RegistrationInfo",
                                        "Author",
                                        "Description",
                                        "Triggers",
                                        "LogonTrigger",
                                        "Enabled",
                                        "UserId",
                                        "Delay",
                                        "Principals",
                                        "Principal",
                                        "UserId",
                                        "LogonType",
                                        "RunLevel",
                                        "Settings",
                                        "MultipleInstancesPolicy",
                                        "DisallowStartIfOnBatteries",
                                        "StopIfGoingOnBatteries",
                                        "AllowHardTerminate",
                                        "StartWhenAvailable",
                                        "RunOnlyIfNetworkAvailable",
                                        "IdleSettings",
                                        "StopOnIdleEnd",
                                        "RestartOnIdle",
                                        "AllowStartOnDemand",
                                        "Enabled",
                                        "Hidden",
                                        "RunOnlyIfIdle",
                                        "WakeToRun",
                                        "ExecutionTimeLimit",
                                        "Priority",
                                        "Actions",
                                        "Exec",
                                        "Command",
                                        "Arguments",
                                        "WorkingDirectory"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string command = c.folder + "\\quillstream.exe";
        const std::string bytes = qs::model::utf16le_with_bom(
            qs::model::startup_task_xml({c.account, command, c.folder}));
        const ParsedTask task = parse(bytes);
        EXPECT_EQ(task.elements, expected_order);
        EXPECT_EQ(task.declared_encoding, QStringLiteral("UTF-16"));
        EXPECT_EQ(task.version, QStringLiteral("1.4"));
        EXPECT_EQ(task.namespace_uri,
                  QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task"));
        EXPECT_EQ(task.principal_id, QStringLiteral("Author"));
        EXPECT_EQ(task.actions_context, QStringLiteral("Author"));
        const QString account = QString::fromStdString(c.account);
        EXPECT_EQ(task.texts.at("Author"), QStringList{account});
        EXPECT_EQ(task.texts.at("UserId"), (QStringList{account, account}));
        EXPECT_EQ(task.texts.at("Command"), QStringList{QString::fromStdString(command)});
        EXPECT_EQ(task.texts.at("WorkingDirectory"), QStringList{QString::fromStdString(c.folder)});
        EXPECT_EQ(task.texts.at("Arguments"), QStringList{QStringLiteral("--tray")});
    }
}

} // namespace
